/*
 * Serves the program's embedded files for page requests. A request target is cleaned,
 * percent-decoded and tried against a fixed list of candidate paths in the hash-indexed table, and
 * the first entry that decompresses with Brotli becomes the body. For HTML, nonce placeholders
 * become random numbers, and the configured policy is parsed, extended with those nonces and the
 * table's script hashes, then joined again. Every response, the 500 included, names the page
 * origin in Access-Control-Allow-Origin.
 */
#include "desktop/app/embedded_pages.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.h"
#include "desktop/app/percent_decode.h"

namespace tavo {
namespace {

constexpr std::size_t kWindow = 4096;

// Returns the whole decoded stream, or nothing when the decoder cannot be created, reports an
// error, stops before the stream ends, or leaves input unread.
std::optional<std::string> decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  out.reserve(data.size());
  std::array<std::uint8_t, kWindow> window;
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    // Feed the input through a fixed window as well, as the decoder expects.
    const std::size_t chunk = std::min(kWindow, data.size() - offset);
    std::size_t avail_in = chunk;
    const std::uint8_t* next_in = data.data() + offset;
    // Drains output through the window until the decoder stops asking for room; each pass appends
    // only the window.size() - avail_out bytes actually written.
    do {
      std::size_t avail_out = window.size();
      std::uint8_t* next_out = window.data();
      result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(window.data()), window.size() - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += chunk - avail_in;
    // Stops on success, on error, or once all input has been offered; a stream still wanting input
    // then fails the check below.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || offset >= data.size()) break;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream are as wrong as a short one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || offset != data.size()) return std::nullopt;
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Goes by the served file's extension only, so "/x" or any unknown extension becomes
// application/octet-stream.
std::string content_type(std::string_view path) {
  if (ends_with(path, ".html")) return "text/html";
  if (ends_with(path, ".js")) return "text/javascript";
  if (ends_with(path, ".css")) return "text/css";
  return "application/octet-stream";
}

// Replaces each `token` in `page` by a fresh random number and collects them.
std::vector<std::string> replace_nonces(std::string& page, std::string_view token) {
  std::vector<std::string> nonces;
  // Searching resumes just past the inserted number; two tokens give two numbers in page order,
  // and a page without the token gives an empty vector.
  for (std::size_t at = page.find(token); at != std::string::npos; at = page.find(token, at)) {
    std::uint64_t n = 0;
    // Each nonce is the decimal text of 64 random bits, so at most 20 digits.
    randombytes_buf(&n, sizeof n);
    nonces.push_back(std::to_string(n));
    page.replace(at, token.size(), nonces.back());
    at += nonces.back().size();
  }
  return nonces;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits at ';' and then at ASCII whitespace: "script-src 'self' x; img-src y" gives script-src
// with two sources and img-src with one. Parts with no words are dropped; repeated names stay
// separate directives.
std::vector<Directive> split_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto semi = policy.find(';');
    std::string_view part = policy.substr(0, semi);
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    Directive d;
    while (!part.empty()) {
      const auto start = part.find_first_not_of(" \t\n\r\f");
      if (start == std::string_view::npos) break;
      part.remove_prefix(start);
      const auto end = part.find_first_of(" \t\n\r\f");
      std::string word(part.substr(0, end));
      part = end == std::string_view::npos ? std::string_view{} : part.substr(end);
      if (d.name.empty()) d.name = std::move(word);
      else d.sources.push_back(std::move(word));
    }
    if (!d.name.empty()) out.push_back(std::move(d));
  }
  return out;
}

// Works on the first directive with this name, appending one at the end if absent: "'self'" unless
// already listed, then "'nonce-N'" per nonce, then the hashes, after any existing sources. With
// nothing to add the policy is untouched.
void extend(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& nonces,
            const std::vector<std::string_view>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back({std::string(name), {}});
    it = directives.end() - 1;
  }
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
    it->sources.push_back("'self'");
  for (const auto& n : nonces) it->sources.push_back("'nonce-" + n + "'");
  for (auto h : hashes) it->sources.emplace_back(h);
}

}  // namespace

std::optional<std::string_view> PageResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return std::nullopt;
}

std::optional<std::string> embedded_file(const EmbeddedTable& table, std::string_view path) {
  if (table.slots.empty()) return std::nullopt;
  // One probe: the seeded hash modulo the slot count picks a slot; a negative or out-of-range slot
  // means no file, and the path comparison rejects another file that hashes to the same slot.
  const auto slot = table.slots[embedded_path_hash(path, table.seed) % table.slots.size()];
  if (slot < 0 || static_cast<std::size_t>(slot) >= table.files.size()) return std::nullopt;
  const EmbeddedFile& file = table.files[static_cast<std::size_t>(slot)];
  if (file.path != path) return std::nullopt;
  return decompress(file.data);
}

std::vector<std::string_view> page_hashes(const EmbeddedTable& table, std::string_view page) {
  // Table-wide script hashes first, then the extra hashes of each entry for exactly this page;
  // duplicates are kept.
  std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
  for (const auto& p : table.pages)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

std::string page_policy(std::string_view policy, const std::vector<std::string>& script_nonces,
                        const std::vector<std::string_view>& script_hashes,
                        const std::vector<std::string>& style_nonces,
                        const std::vector<std::string_view>& style_hashes) {
  auto directives = split_policy(policy);
  extend(directives, "script-src", script_nonces, script_hashes);
  extend(directives, "style-src", style_nonces, style_hashes);
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += ' ' + s;
  }
  return out;
}

PageResponse answer_page_request(const EmbeddedTable& table, std::string_view policy,
                                 std::string_view page_origin, std::string_view target) {
  // Query and fragment are cut at the first '?' or '#', then one trailing slash, so "/settings/"
  // resolves like "/settings".
  std::string_view raw = target.substr(0, target.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  // "/" and "" both end up as "index.html".
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // For "/settings" the tries are "/settings", "/settings.html", "/settings/index.html", then
  // "/index.html"; an entry that fails to decompress counts as missing.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    auto body = embedded_file(table, candidate);
    if (!body) continue;
    PageResponse r;
    // The type follows the candidate served, so a missing script answered with the index page goes
    // out as text/html.
    r.headers.emplace_back("Content-Type", content_type(candidate));
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
    // Only HTML gets a policy, and only when one is configured; style hashes are passed empty, so
    // style-src grows only for style tokens.
    if (ends_with(candidate, ".html") && !policy.empty()) {
      const auto script_nonces = replace_nonces(*body, kScriptNonceToken);
      const auto style_nonces = replace_nonces(*body, kStyleNonceToken);
      r.headers.emplace_back("Content-Security-Policy",
                             page_policy(policy, script_nonces, page_hashes(table, candidate), style_nonces, {}));
    }
    r.body = std::move(*body);
    return r;
  }
  // Reached only when even "/index.html" is absent or does not decompress.
  PageResponse r;
  r.status = 500;
  r.headers.emplace_back("Content-Type", "text/plain");
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  r.body = "asset not found: " + path;
  return r;
}

}  // namespace tavo
