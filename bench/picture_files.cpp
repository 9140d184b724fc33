// Cost of storing one large captured picture: the thumbnail of a
// 12-megapixel PNG (4000 x 3000, RGBA, photo-like content), and the sealed
// writes of the picture and its thumbnail through their temporary names.
//
// Reported per benchmark: wall time (real time) and memory as
//   peak_heap       the most heap bytes in use at once during one operation,
//                   above what was in use before it (every malloc of the
//                   process is counted here, libspng's and zlib's included);
//   png_bytes       size of the source PNG.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "desktop/capture/picture_files.h"
#include "desktop/capture/testing/test_png.h"
#include "desktop/capture/thumbnail.h"

// --- heap accounting: the process's malloc family, counted ------------------
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};

void count_alloc(void* p) {
  if (p == nullptr) return;
  const auto now = g_in_use.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void count_free(void* p) {
  if (p != nullptr) g_in_use.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  void* p = __libc_malloc(n);
  count_alloc(p);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  void* p = __libc_calloc(n, size);
  count_alloc(p);
  return p;
}
void* realloc(void* old, std::size_t n) {
  count_free(old);
  void* p = __libc_realloc(old, n);
  if (p != nullptr) {
    count_alloc(p);
  } else if (old != nullptr && n != 0) {
    count_alloc(old);  // the old block stays
  }
  return p;
}
void free(void* p) {
  count_free(p);
  __libc_free(p);
}
void* memalign(std::size_t align, std::size_t n) {
  void* p = __libc_memalign(align, n);
  count_alloc(p);
  return p;
}
void* aligned_alloc(std::size_t align, std::size_t n) { return memalign(align, n); }
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  void* p = memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using namespace tavo;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

// Smooth gradients with sensor-like noise: compresses about as badly as a
// photograph or a screenshot of one.
const Bytes& source_png() {
  static const Bytes png = [] {
    std::mt19937 noise(42);
    return test_png::rgba(kWidth, kHeight, [&](std::uint32_t x, std::uint32_t y) {
      const auto n = static_cast<std::uint8_t>(noise() & 15);
      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>((x / 16 + n) & 255),
                                         static_cast<std::uint8_t>((y / 12 + n) & 255),
                                         static_cast<std::uint8_t>(((x + y) / 28 + n) & 255), 255};
    });
  }();
  return png;
}

// Runs `op` per iteration and reports the memory counters.
template <class Op>
void measure(benchmark::State& state, Op op) {
  const Bytes& png = source_png();
  std::int64_t peak_heap = 0;
  for (auto _ : state) {
    const std::int64_t before = g_in_use.load();
    g_peak.store(before);
    op(png);
    peak_heap = std::max(peak_heap, g_peak.load() - before);
  }
  state.counters["peak_heap"] = benchmark::Counter(static_cast<double>(peak_heap), benchmark::Counter::kDefaults,
                                                   benchmark::Counter::kIs1024);
  state.counters["png_bytes"] = benchmark::Counter(static_cast<double>(png.size()), benchmark::Counter::kDefaults,
                                                   benchmark::Counter::kIs1024);
}

VaultKeys bench_keys() {
  std::array<std::uint8_t, 32> root{};
  root.fill(7);
  return derive_vault_keys(root);
}

std::filesystem::path fresh_dir() {
  const auto dir = std::filesystem::temp_directory_path() / ("tavo-bench-pictures-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

void BM_Thumbnail12MP(benchmark::State& state) {
  source_png();
  measure(state, [](const Bytes& png) {
    auto thumb = make_thumbnail(png);
    if (!thumb) std::abort();
    benchmark::DoNotOptimize(thumb);
  });
}
BENCHMARK(BM_Thumbnail12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealedWrite12MP(benchmark::State& state) {
  const Bytes thumb = *make_thumbnail(source_png());
  const VaultKeys keys = bench_keys();
  const auto dir = fresh_dir();
  Hash32 hash{};
  measure(state, [&](const Bytes& png) {
    hash[0]++;  // a new picture each time: nothing is skipped as present
    if (!save_picture_files(dir, keys, hash, png, ByteView(thumb))) std::abort();
  });
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SealedWrite12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the watcher does for one copied picture.
void BM_ThumbnailAndSealedWrite12MP(benchmark::State& state) {
  const VaultKeys keys = bench_keys();
  const auto dir = fresh_dir();
  Hash32 hash{};
  measure(state, [&](const Bytes& png) {
    hash[0]++;
    auto thumb = make_thumbnail(png);
    if (!thumb) std::abort();
    if (!save_picture_files(dir, keys, hash, png, ByteView(*thumb))) std::abort();
  });
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ThumbnailAndSealedWrite12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
