// Cost of unpacking an update package and judging its links, for an
// ordinary large bundle and for packages made to be expensive: deep
// folders, many links with long targets, links through links. Each is
// decided (unpacked or refused) in time that grows about as its size.
//
// Reported per benchmark: wall time (real time) of unpacking and judging
// the package once, with `package_bytes` (gzip-compressed, as downloaded),
// `entries` and `refused` (1 when the package is refused).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/updates/bundle_swap.h"
#include "desktop/updates/testing/update_fixtures.h"

namespace {

namespace fs = std::filesystem;
using tavo::test_support::PackageEntry;

std::string repeated(const std::string& part, int times) {
  std::string out;
  for (int at = 0; at < times; ++at) out += part;
  return out;
}

// One file `depth` folders deep and `links` links to it at the top.
std::vector<PackageEntry> deep_file_and_links(int depth, int links) {
  const std::string file = "Tavo.app/" + repeated("d/", depth) + "f";
  std::vector<PackageEntry> entries{{.path = file, .data = "x"}};
  for (int at = 0; at < links; ++at) {
    entries.push_back(
        {.path = "Tavo.app/l" + std::to_string(at), .kind = PackageEntry::kSymlink, .target = file.substr(9)});
  }
  return entries;
}

// `files` files side by side, `depth` folders deep.
std::vector<PackageEntry> deep_files(int depth, int files) {
  std::vector<PackageEntry> entries;
  const std::string folder = "Tavo.app/" + repeated("d/", depth);
  for (int at = 0; at < files; ++at) entries.push_back({.path = folder + std::to_string(at), .data = "x"});
  return entries;
}

// `links` links whose targets of `length` characters go down a folder and
// back up again, and end at a file.
std::vector<PackageEntry> long_targets(int links, int length) {
  std::vector<PackageEntry> entries{{.path = "Tavo.app/d/f", .data = "x"}};
  const std::string target = repeated("d/../", (length - 3) / 5) + "d/f";
  for (int at = 0; at < links; ++at) {
    entries.push_back({.path = "Tavo.app/l" + std::to_string(at), .kind = PackageEntry::kSymlink, .target = target});
  }
  return entries;
}

// `depth` folders, each an entry of its own, one inside the other.
std::vector<PackageEntry> nested_folders(int depth) {
  std::vector<PackageEntry> entries;
  std::string path = "Tavo.app";
  for (int at = 0; at < depth; ++at) {
    path += "/d";
    entries.push_back({.path = path, .kind = PackageEntry::kFolder, .mode = 0755});
  }
  return entries;
}

// A bundle of `files` files in folders of 100, and `links` links between
// them, as frameworks have.
std::vector<PackageEntry> large_bundle(int files, int links) {
  std::vector<PackageEntry> entries;
  for (int at = 0; at < files; ++at) {
    entries.push_back({.path = "Tavo.app/Contents/Resources/r" + std::to_string(at / 100) + "/f" + std::to_string(at),
                       .data = "resource " + std::to_string(at)});
  }
  for (int at = 0; at < links; ++at) {
    entries.push_back({.path = "Tavo.app/Contents/Frameworks/K" + std::to_string(at) + ".framework/Current",
                       .kind = PackageEntry::kSymlink,
                       .target = "../../Resources/r" + std::to_string(at % (files / 100)) + "/f" + std::to_string(at)});
  }
  return entries;
}

void unpack_and_judge(benchmark::State& state, const std::vector<PackageEntry>& entries) {
  tavo::test_support::TempDir dir;
  const fs::path package = dir.path() / "package.tar.gz";
  const std::string bytes = tavo::test_support::make_package(entries);
  std::ofstream(package, std::ios::binary) << bytes;
  bool refused = false;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path into = dir.path() / "unpacked";
    fs::remove_all(into);
    fs::create_directory(into);
    state.ResumeTiming();
    auto unpacked = tavo::unpack_package(package, into);
    refused = !unpacked || !tavo::unpacked_bundle(*unpacked);
    benchmark::DoNotOptimize(refused);
  }
  state.counters["package_bytes"] = static_cast<double>(bytes.size());
  state.counters["entries"] = static_cast<double>(entries.size());
  state.counters["refused"] = refused ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    std::vector<PackageEntry> entries;
  } packages[] = {
      {"file_1000_deep_3000_links", deep_file_and_links(1000, 3000)},
      {"file_500_deep_3000_links", deep_file_and_links(500, 3000)},
      {"files_1000_at_depth_500", deep_files(500, 1000)},
      {"links_32_targets_3000", long_targets(32, 3000)},
      {"links_1000_targets_3000", long_targets(1000, 3000)},
      {"links_1000_targets_1024", long_targets(1000, 1024)},
      {"folders_500_nested", nested_folders(500)},
      {"folders_2000_nested", nested_folders(2000)},
      {"folders_4000_nested", nested_folders(4000)},
      {"bundle_50000_files_2000_links", large_bundle(50000, 2000)},
  };
  for (const auto& p : packages) {
    benchmark::RegisterBenchmark(p.name, unpack_and_judge, p.entries)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
