#pragma once
// The table of page files compiled into the program: every page, script and
// stylesheet of web/, Brotli-compressed, found by exact path through a
// perfect hash built with the table, plus the script hashes that every
// page's content security policy lists. tools/embed_pages generates the one
// definition of `embedded_page_table()`; the hash below is shared by that
// generator and the lookup, so both must agree byte for byte.
//
// Everything here is immutable and may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavo {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/keys-8qiPrHCY.js"
  std::span<const std::uint8_t> data;  // Brotli-compressed content
};

struct EmbeddedPageHashes {
  std::string_view page;  // "/index.html"
  std::span<const std::string_view> hashes;  // the page's own extra hashes
};

struct EmbeddedTable {
  std::span<const EmbeddedFile> files;
  // Perfect hash: slot = embedded_path_hash(path, seed) % slots.size();
  // a slot holds an index into `files`, or -1.
  std::span<const std::int32_t> slots;
  std::uint64_t seed = 0;
  // "'sha256-…'" of each script, in path order.
  std::span<const std::string_view> script_hashes;
  std::span<const EmbeddedPageHashes> pages;
};

// FNV-1a over the path, started from the seed.
constexpr std::uint64_t embedded_path_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (char c : path) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 29;
  return h;
}

// The generated table of the program's own pages.
const EmbeddedTable& embedded_page_table();

}  // namespace tavo
