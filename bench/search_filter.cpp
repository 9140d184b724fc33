// Reads one clip text per line from standard input into an in-memory
// history, runs one query and prints the titles of the rows, best first
// (at most 300, as the panel gets them): the shape of a fuzzy finder's
// filter mode, so the two can be timed side by side on one corpus.
//
//   bench_search_filter [--time] [--digests] QUERY... < lines
//   bench_search_filter --generate N [MAX_CHARS] > lines
//
// --time reports the loading and search times on standard error (the
// search's also in CPU time).
// --digests makes each clip's digest as the history does when it loads
// (timed apart), so that the search may rule clips out unread. Several
// queries are run one after the other on the same records; the rows of
// the last are printed.
// --generate writes a clipboard-like corpus of N lines (line breaks inside
// texts become blanks), each cut to MAX_CHARS bytes (default 200).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>
#include <string>
#include <string_view>

#include "bench/search_corpus.h"
#include "core/engine.h"
#include "core/search/digest.h"
#include "core/search/search.h"
#include "core/vault.h"

namespace {

int generate(std::size_t lines, std::size_t max_chars) {
  tavo::bench::CorpusGenerator gen;
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string t = gen.next_text();
    for (char& ch : t) {
      if (ch == '\n' || ch == '\r') ch = ' ';
    }
    if (t.size() > max_chars) {
      std::size_t end = max_chars;
      while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
      t.resize(end);
    }
    out += t;
    out += '\n';
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of this thread in milliseconds: steadier than wall time on a
// busy machine.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  bool timing = false;
  bool digests = false;
  std::vector<const char*> queries;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc) {
      const std::size_t max_chars = i + 2 < argc ? std::stoul(argv[i + 2]) : 200;
      return generate(std::stoul(argv[i + 1]), max_chars);
    }
    if (std::strcmp(argv[i], "--time") == 0) timing = true;
    else if (std::strcmp(argv[i], "--digests") == 0) digests = true;
    else queries.push_back(argv[i]);
  }
  if (queries.empty()) {
    std::fprintf(stderr, "usage: %s [--time] QUERY < lines\n       %s --generate N [MAX_CHARS]\n", argv[0], argv[0]);
    return 2;
  }

  const auto t0 = std::chrono::steady_clock::now();
  auto engine = tavo::open_history(":memory:", tavo::fresh_keys(), tavo::default_settings());
  if (!engine) {
    std::fprintf(stderr, "cannot open an in-memory history: %s\n", engine.error().message().c_str());
    return 1;
  }
  // Standard input whole, then one clip per line; the first line is the
  // newest, as in a loaded history.
  // A file is mapped with its pages in place (its lines are copied into
  // the clips anyway, so a second copy of the whole input would only cost
  // fresh memory); a pipe is read whole.
  std::string piped;
  std::string_view input;
  {
    struct stat st {};
    void* mapped = MAP_FAILED;
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      mapped = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, 0, 0);
    }
    if (mapped != MAP_FAILED) {
      input = std::string_view(static_cast<const char*>(mapped), static_cast<std::size_t>(st.st_size));
    } else {
      char buffer[1 << 16];
      std::size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) piped.append(buffer, got);
      input = piped;
    }
  }
  std::vector<tavo::Clip>& clips = engine->clips;
  clips.reserve(static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1);
  std::int64_t used_at = 1'700'000'000'000;
  for (std::size_t pos = 0; pos < input.size();) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    tavo::Clip& clip = clips.emplace_back();
    clip.id = static_cast<std::int64_t>(clips.size());
    clip.text.assign(input.substr(pos, end - pos));
    clip.used_at = clip.created_at = used_at--;
    pos = end + 1;
  }
  const double load_ms = since(t0);
  if (timing) std::fprintf(stderr, "%zu lines loaded in %.1f ms\n", engine->clips.size(), load_ms);
  if (digests) {
    const auto td = std::chrono::steady_clock::now();
    for (tavo::Clip& clip : clips) tavo::search::refresh_digest(clip);
    if (timing) std::fprintf(stderr, "digests made in %.1f ms\n", since(td));
  }

  std::vector<tavo::search::ClipView> rows;
  for (const char* query : queries) {
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpu_ms();
    rows = tavo::search::search_clips(*engine, query, tavo::search::Scope::all(), 1'800'000'000'000);
    if (timing) {
      std::fprintf(stderr, "search \"%s\" in %.2f ms (%.2f ms CPU), %zu rows\n", query, since(t1), cpu_ms() - c1,
                   rows.size());
    }
  }

  std::string out;
  for (const auto& row : rows) {
    out += row.title;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
