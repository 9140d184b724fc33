// Start-up cost of a large history: opening and loading 100,000 sealed clips
// (texts of 20 to 2,000 characters, a few pictures and file lists; and a
// history of short texts of 53 characters alone, where the records' own
// size shows against the texts).
//
// Reported per run: wall time (real time), and memory as
//   peak_rss_delta   high-water mark of the resident set during the load,
//                    minus the resident set before it (Linux VmHWM, reset
//                    through /proc/self/clear_refs);
//   heap_retained    bytes still allocated once the engine is built
//                    (glibc mallinfo2), i.e. what the history costs to keep;
//   plaintext        bytes of every opened text, name and path;
//   record_bytes     the size of one clip record;
// and the two ratios against the plaintext size. The file is read from the
// warm page cache (it was just written).
//
// BM_FreshMemory then times what this machine takes to allocate and first
// write as many bytes as each history kept, in blocks of the mean clip's
// size: the part of a load that goes to the operating system handing out
// fresh pages (every load pays it, as the memory is returned to the system
// before each run, as at a start). It runs apart: memory just returned to
// the system is handed out again faster, which would flatter the load.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"

namespace {

using namespace tavo;

constexpr int kClips = 100'000;
constexpr int kPictures = 100;
constexpr int kFileLists = 200;

enum class Texts { kVaried, kShort };

struct Fixture {
  std::filesystem::path dir;
  std::string path;
  VaultKeys keys;
  std::uint64_t plaintext = 0;
};

std::string make_text(std::mt19937_64& rng, std::size_t chars) {
  static const char* kWords[] = {"the", "clipboard", "history", "keeps", "what", "you", "copy", "and",
                                 "finds", "it", "again", "quickly", "café", "über", "naïve", "東京", "🙂"};
  std::string out;
  std::size_t n = 0;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  // Mostly ASCII words; one text in ten draws from the whole list.
  const bool wide = rng() % 10 == 0;
  while (n < chars) {
    const char* w = kWords[wide ? pick(rng) : pick(rng) % 12];
    std::size_t pos = 0;
    const std::string_view word(w);
    while (pos < word.size() && n < chars) {
      const unsigned char b = static_cast<unsigned char>(word[pos]);
      const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      out.append(word.substr(pos, len));
      pos += len;
      ++n;
    }
    if (n < chars) {
      out.push_back(' ');
      ++n;
    }
  }
  return out;
}

std::vector<std::filesystem::path> g_fixture_dirs;  // removed at exit

Fixture make_fixture(Texts texts);

const Fixture& fixture(Texts texts) {
  if (texts == Texts::kShort) {
    static const Fixture f = make_fixture(Texts::kShort);
    return f;
  }
  static const Fixture f = make_fixture(Texts::kVaried);
  return f;
}

Fixture make_fixture(Texts texts) {
  {
    Fixture f;
    char tmpl[] = "/tmp/tavo-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    f.dir = tmpl;
    g_fixture_dirs.push_back(f.dir);
    f.path = (f.dir / "tavo.db").string();
    std::array<std::uint8_t, 32> root{};
    root.fill(7);
    f.keys = derive_vault_keys(root);

    auto engine = open_history(f.path, f.keys, default_settings());
    if (!engine) std::abort();
    Connection& c = engine->database.connection;
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<std::size_t> length(20, 2000);
    auto tx = Transaction::begin(c);
    if (!tx) std::abort();
    for (int i = 0; i < 3; ++i) {
      auto s = c.prepare("INSERT INTO collections (name, color, position) VALUES (?1, '#336699', ?2)");
      const std::string name = "Collection " + std::to_string(i);
      f.plaintext += name.size();
      if (!s->bind_blob(1, seal(f.keys, FieldKind::CollectionName, std::string_view(name))).bind(2, std::int64_t{i}).run()) {
        std::abort();
      }
    }
    for (int i = 0; i < kClips; ++i) {
      std::string text;
      std::vector<std::string> files;
      std::optional<ImageMeta> image;
      if (texts == Texts::kShort) {
        // 53 characters, numbered so that no two share a hash.
        text = std::to_string(i) + " " + make_text(rng, 52 - std::to_string(i).size());
      } else if (i % (kClips / kPictures) == 1) {
        image = ImageMeta{.hash = plain_hash(as_bytes(std::to_string(i))), .width = 800, .height = 600, .bytes = 90000};
      } else if (i % (kClips / kFileLists) == 2) {
        files = {"/Users/someone/Documents/report-" + std::to_string(i) + ".pdf", "/Users/someone/Desktop/notes.txt"};
      } else {
        // Numbered, so that no two texts share a hash.
        text = std::to_string(i) + " " + make_text(rng, length(rng) - 7);
      }
      const std::string app = texts == Texts::kShort ? "" : "TextEdit";
      const std::string bundle = texts == Texts::kShort ? "" : "com.apple.TextEdit";
      f.plaintext += text.size() + app.size() + bundle.size();
      for (const auto& p : files) f.plaintext += p.size();
      const Hash32 hash = image ? image->hash : !files.empty() ? files_hash(f.keys, files) : text_hash(f.keys, text);
      std::optional<Bytes> sealed_files;
      if (!files.empty()) sealed_files = seal(f.keys, FieldKind::ClipFiles, std::string_view(nlohmann::json(files).dump()));
      auto s = c.prepare(
          "INSERT INTO clips (text, hash, source_app, source_bundle, created_at, used_at, pinned, collection_id,"
          " image_width, image_height, image_bytes, files) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
      std::optional<std::int64_t> w, h, b;
      if (image) w = image->width, h = image->height, b = image->bytes;
      s->bind_blob(1, seal(f.keys, FieldKind::ClipText, std::string_view(text)))
          .bind_blob(2, ByteView(hash))
          .bind_blob(3, app.empty() ? std::nullopt : std::optional<Bytes>(seal(f.keys, FieldKind::ClipSourceApp, std::string_view(app))))
          .bind_blob(4, bundle.empty() ? std::nullopt : std::optional<Bytes>(seal(f.keys, FieldKind::ClipSourceBundle, std::string_view(bundle))))
          .bind(5, std::int64_t{1'700'000'000'000} + i)
          .bind_bool(6, i % 500 == 0)
          .bind(7, i % 1000 == 0 ? std::optional<std::int64_t>(1 + i % 3) : std::nullopt)
          .bind(8, w)
          .bind(9, h)
          .bind(10, b)
          .bind_blob(11, sealed_files);
      if (!s->run()) std::abort();
    }
    if (!tx->commit()) std::abort();
    return f;
  }
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

bool reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What each history kept after its last load: bytes, and clips.
std::size_t g_retained[2] = {0, 0};
std::size_t g_clips[2] = {0, 0};

void BM_OpenAndLoadHistory(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<Texts>(state.range(0)));
  double peak_delta = 0;
  double retained = 0;
  std::size_t clips = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const long rss_before = status_kib("VmRSS");
    const bool reset = reset_peak_rss();
    const std::size_t heap_before = heap_in_use();
    state.ResumeTiming();

    auto engine = open_history(f.path, f.keys, default_settings());

    state.PauseTiming();
    if (!engine) {
      state.SkipWithError(engine.error().message().c_str());
      break;
    }
    clips = engine->clips.size();
    if (clips != kClips || engine->database.unreadable != 0) {
      state.SkipWithError("the history did not load whole");
      break;
    }
    const long hwm = status_kib("VmHWM");
    peak_delta = reset ? static_cast<double>(hwm - rss_before) * 1024.0 : -1;
    retained = static_cast<double>(heap_in_use() - heap_before);
    engine = std::unexpected(HistoryError::of(HistoryError::Kind::NotFound));  // release before the next run
    state.ResumeTiming();
  }
  const double plain = static_cast<double>(f.plaintext);
  g_retained[state.range(0)] = retained > 0 ? static_cast<std::size_t>(retained) : 0;
  g_clips[state.range(0)] = clips;
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["plaintext_MB"] = plain / 1e6;
  state.counters["record_bytes"] = static_cast<double>(sizeof(Clip));
  state.counters["peak_rss_delta_MB"] = peak_delta / 1e6;
  state.counters["heap_retained_MB"] = retained / 1e6;
  state.counters["peak_per_plain"] = peak_delta / plain;
  state.counters["retained_per_plain"] = retained / plain;
}

}  // namespace

// Argument 0: varied texts; 1: short texts alone.
BENCHMARK(BM_OpenAndLoadHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Argument as above; after the loads, whose sizes it takes.
void BM_FreshMemory(benchmark::State& state) {
  const std::size_t total = g_retained[state.range(0)];
  const std::size_t clips = g_clips[state.range(0)];
  if (total == 0 || clips == 0) {
    state.SkipWithError("run after BM_OpenAndLoadHistory with the same argument");
    return;
  }
  const std::size_t block = std::max<std::size_t>(total / clips, 16);
  std::vector<char*> blocks;
  blocks.reserve(total / block + 1);
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    for (std::size_t done = 0; done < total; done += block) {
      char* p = static_cast<char*>(std::malloc(block));
      if (p == nullptr) std::abort();
      std::memset(p, 1, block);
      blocks.push_back(p);
    }
    state.PauseTiming();
    for (char* p : blocks) std::free(p);
    blocks.clear();
    state.ResumeTiming();
  }
  state.counters["bytes_MB"] = static_cast<double>(total) / 1e6;
}
BENCHMARK(BM_FreshMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // TAVO_BENCH_KEEP=1 keeps the generated history for a closer look.
  const char* keep = std::getenv("TAVO_BENCH_KEEP");
  for (const auto& dir : g_fixture_dirs) {
    if (keep != nullptr && std::string_view(keep) == "1") {
      std::fprintf(stderr, "history kept in %s\n", dir.c_str());
    } else {
      std::filesystem::remove_all(dir);
    }
  }
  return 0;
}
