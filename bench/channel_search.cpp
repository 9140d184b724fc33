// `search` over 10,000 clips: the search itself, and the round trip over the
// command channel (a WebSocket client here, through the stand-in shell's
// checks, the main loop and the dispatcher, as a page's call goes).
// tests/web/bench_search.mjs measures the same round trip from a page. With
// --seed-home=DIR [--seed-clips=N] this program only writes a history of
// 10,000 (or N) clips for the stand-in program under DIR (its HOME) and ends.
// The search alone is also measured over 100,000 clips, the history the
// panel page's benchmark types into.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "core/engine.h"
#include "desktop/state/app_state.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/platform/standin/standin_shell.h"
#include "core/search/search.h"
#include "desktop/app/setup.h"
#include "desktop/platform/standin/standin_platform.h"

namespace {

using namespace tavo;

// Clip count for the channel and ten-thousand search benchmarks, and the default number of clips
// written in seed mode.
constexpr int kClips = 10'000;
constexpr int kManyClips = 100'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

// Builds a text of 3 to 60 words drawn from the list, separated by single spaces with none at
// either end; the list mixes plain ASCII words, accented words and a link.
std::string make_text(std::mt19937_64& rng) {
  static const char* kWords[] = {"the",   "clipboard", "history", "keeps", "what",  "you",  "copy", "and",
                                 "finds", "it",        "again",   "quickly", "café", "über", "report", "https://x.example/a"};
  std::uniform_int_distribution<std::size_t> words(3, 60);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string out;
  for (std::size_t n = words(rng); n > 0; --n) {
    if (!out.empty()) out += ' ';
    out += kWords[pick(rng)];
  }
  return out;
}

// Writes `count` clip rows straight into the table through one reused statement inside a single
// BEGIN/COMMIT, so the engine's in-memory list does not see them until the history is loaded
// again. Text, source app and bundle are sealed with the database's vault keys, and the hash is
// keyed the same way. The fixed seed gives the same texts on every call.
bool insert_clips(Engine& engine, int count) {
  const VaultKeys& k = engine.database.keys;
  Connection& db = engine.database.connection;
  if (!db.execute_batch("BEGIN")) return false;
  auto stmt = db.prepare_uncached(
      "INSERT INTO clips (text, hash, source_app, source_bundle, created_at, used_at, pinned, expires_at, "
      "burn_after_paste, collection_id, image_width, image_height, image_bytes, files, html, rtf) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  if (!stmt) return false;
  std::mt19937_64 rng(42);
  for (int i = 0; i < count; ++i) {
    // The " #i" suffix makes each text distinct even when the drawn words repeat; clip 7, for
    // example, ends in " #7".
    const std::string text = make_text(rng) + " #" + std::to_string(i);
    const Bytes sealed = seal(k, FieldKind::ClipText, text);
    const Hash32 hash = text_hash(k, text);
    const Bytes app = seal(k, FieldKind::ClipSourceApp, std::string_view("Notes"));
    const Bytes bundle = seal(k, FieldKind::ClipSourceBundle, std::string_view("com.apple.Notes"));
    // Clip 0 is stamped at kNow and each later clip one minute earlier, so the history runs back
    // from kNow in insertion order.
    const std::int64_t at = kNow - std::int64_t{i} * 60'000;
    stmt->reset();
    stmt->bind_blob(1, ByteView(sealed))
        .bind_blob(2, ByteView(hash))
        .bind_blob(3, ByteView(app))
        .bind_blob(4, ByteView(bundle))
        .bind(5, at)
        .bind(6, at);
    if (!stmt->run()) return false;
  }
  return db.execute_batch("COMMIT").has_value();
}

int seed_home(const char* home, int count) {
  ::setenv("HOME", home, 1);
  StandinOptions options;
  options.manual_clock = false;
  auto standin = make_standin_platform(options);
  auto first = setup_folders_and_history(standin.platform, SetupOptions{.process_hooks = false});
  if (!first) {
    std::fprintf(stderr, "seed: %s\n", first.error().message.c_str());
    return 1;
  }
  if (!first->history.saved || !insert_clips(first->history.engine, count)) {
    std::fprintf(stderr, "seed: the history could not be written\n");
    return 1;
  }
  return 0;
}

// Opens an in-memory database with keys derived from a fixed root, loads it while empty to get an
// engine, fills its rows, then loads it again. The second load is what puts the inserted clips
// into the engine's clip list.
Engine fresh_engine(int count) {
  std::array<std::uint8_t, 32> root{};
  root.fill(9);
  auto connection = Connection::open(":memory:");
  auto database = prepare_database(std::move(*connection), derive_vault_keys(root));
  auto empty = load_history(std::move(*database), default_settings());
  insert_clips(*empty, count);
  return std::move(*load_history(std::move(empty->database), default_settings()));
}

// Built on first use and never freed, so the ten thousand clips are inserted once and shared by
// every run of the search benchmarks. Seed mode never calls this.
Engine& memory_engine() {
  static Engine* engine = new Engine(fresh_engine(kClips));
  return *engine;
}

Engine& many_engine() {
  static Engine* engine = new Engine(fresh_engine(kManyClips));
  return *engine;
}

// The program's command path on the stand-in, with a panel window and a
// WebSocket client that said hello as the panel page does.
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

struct Channel {
  Channel() {
    StandinOptions options;
    options.manual_clock = false;
    standin = make_standin_platform(options);
    windows = std::make_shared<StandinWindowService>(standin.recorder, standin.main_loop, "http://tavo.localhost/");
    standin.platform.windows = windows;
    shell = std::make_unique<StandinShell>(
        StandinShellOptions{standin.recorder, standin.main_loop, windows, -1, false});
    AppStateInit init{.history_engine = fresh_engine(kClips)};
    state = std::make_shared<AppState>(std::move(init));
    // Every permission check passes, so the measured round trip never stops at a refusal.
    shell->set_permission_check([](std::string_view, std::string_view) { return std::expected<void, std::string>(); });
    shell->set_invoke_handler([this](Request& r) { return invoke_handler(CommandApp{state, standin.platform}, r); });
    const auto port = shell->start_serving().value();
    main = std::thread([this] { standin.main_loop->run(); });
    (void)standin.main_loop->post([this] { (void)windows->create(WindowSpec{.label = "popup", .page = "index.html"}); });
    while (!windows->token_of("popup")) std::this_thread::yield();
    ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    // Turns off Nagle's algorithm so each small request goes out at once instead of waiting to be
    // batched with later writes.
    ws.next_layer().set_option(net::ip::tcp::no_delay(true));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& r) { r.set(beast::http::field::origin, "http://tavo.localhost"); }));
    ws.handshake("tavo.localhost", "/__channel");
    const nlohmann::json hello = {{"hello", {{"key", shell->invoke_key()}, {"window", *windows->token_of("popup")}}}};
    ws.write(net::buffer(hello.dump()));
  }
  // Asks the main loop to exit and joins its thread; that thread uses `this`, so it has to end
  // before the members go away.
  ~Channel() {
    (void)standin.main_loop->request_exit(0);
    main.join();
  }

  // One blocking request and answer: writes the message, reads exactly one whole WebSocket
  // message, and returns the answer's size in bytes.
  std::size_t call(const std::string& message) {
    ws.write(net::buffer(message));
    buffer.clear();
    ws.read(buffer);
    return buffer.size();
  }

  StandinPlatform standin;
  std::shared_ptr<StandinWindowService> windows;
  std::unique_ptr<StandinShell> shell;
  std::shared_ptr<AppState> state;
  std::thread main;
  // Declared before `ws`, because members are built in declaration order and the stream is
  // constructed from this context.
  net::io_context ioc;
  websocket::stream<net::ip::tcp::socket> ws{ioc};
  beast::flat_buffer buffer;
};

void BM_ChannelRoundTrip(benchmark::State& state, std::string_view query) {
  // Built once and never deleted, so both captures share one connection and neither pays for the
  // setup.
  static Channel* channel = new Channel();  // lives until the process ends
  const std::string message =
      nlohmann::json{{"id", 1}, {"cmd", "search"}, {"args", {{"query", query}, {"scope", {{"kind", "all"}}}}}}.dump();
  std::size_t bytes = 0;
  // Only the last answer's size is kept; every iteration sends the same query to the same history.
  for (auto _ : state) bytes = channel->call(message);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_ChannelRoundTrip, empty_query, std::string_view(""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChannelRoundTrip, two_words, std::string_view("clipboard report"))
    ->Unit(benchmark::kMillisecond);

void BM_SearchTenThousand(benchmark::State& state, std::string_view query) {
  Engine& engine = memory_engine();
  const search::Scope all{};
  for (auto _ : state) {
    // Passes kNow as the current time, the same base the clip timestamps count back from.
    auto rows = search::search_clips(engine, query, all, kNow);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK_CAPTURE(BM_SearchTenThousand, empty_query, std::string_view(""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTenThousand, two_words, std::string_view("clipboard report"))
    ->Unit(benchmark::kMillisecond);

// The queries the panel page's benchmark types, whole.
void BM_SearchHundredThousand(benchmark::State& state, std::string_view query) {
  Engine& engine = many_engine();
  const search::Scope all{};
  for (auto _ : state) {
    auto rows = search::search_clips(engine, query, all, kNow);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK_CAPTURE(BM_SearchHundredThousand, empty_query, std::string_view(""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHundredThousand, one_letter, std::string_view("c"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHundredThousand, one_word, std::string_view("clipboard"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHundredThousand, two_words, std::string_view("clipboard report"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kSeed = "--seed-home=";
  constexpr std::string_view kSeedClips = "--seed-clips=";
  // Seed mode is chosen only when the first argument starts with --seed-home=; the benchmark
  // library never sees those arguments.
  if (argc >= 2 && std::string_view(argv[1]).starts_with(kSeed)) {
    int count = kClips;
    // atoi turns "--seed-clips=500" into 500 and a non-number into 0, which the check below
    // rejects.
    if (argc == 3 && std::string_view(argv[2]).starts_with(kSeedClips)) count = std::atoi(argv[2] + kSeedClips.size());
    if (argc > 3 || count <= 0) {
      std::fprintf(stderr, "usage: --seed-home=DIR [--seed-clips=N]\n");
      return 2;
    }
    return seed_home(argv[1] + kSeed.size(), count);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
