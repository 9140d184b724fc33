#pragma once
// Serving the program's own pages from the embedded table: the lookup with
// its fallbacks, Brotli decompression (nothing is cached; each request
// decompresses again), the content type, and for a page the content
// security policy extended by the script hashes.
//
// Pure apart from the random numbers that replace nonce tokens; every
// function may be called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/state/embedded_table.h"

namespace tavo {

// Placeholders a page may carry where a script or style needs a nonce; each
// occurrence is replaced by a fresh random number that the policy allows.
inline constexpr std::string_view kScriptNonceToken = "__TAVO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__TAVO_STYLE_NONCE__";

struct PageResponse {
  int status = 200;
  // Header names and values in the order they are sent; "Content-Type"
  // first.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header (names compared exactly), if present.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The uncompressed file at `path` ("/index.html"), or nothing when the table
// has no such path or its data does not decompress.
std::optional<std::string> embedded_file(const EmbeddedTable& table, std::string_view path);

// The script hashes followed by the page's own extra hashes.
std::vector<std::string_view> page_hashes(const EmbeddedTable& table, std::string_view page);

// `policy` ("name sources; name sources") with script-src (created when
// missing) given "'self'", then "'nonce-N'" for each script nonce, then the
// script hashes; style-src the same when there are style nonces or hashes.
std::string page_policy(std::string_view policy, const std::vector<std::string>& script_nonces,
                        const std::vector<std::string_view>& script_hashes,
                        const std::vector<std::string>& style_nonces,
                        const std::vector<std::string_view>& style_hashes);

// The answer to a request of the page origin for `target` (the request's
// path, possibly with a query and a fragment, which are ignored).
// `page_origin` goes into "Access-Control-Allow-Origin".
PageResponse answer_page_request(const EmbeddedTable& table, std::string_view policy,
                                 std::string_view page_origin, std::string_view target);

}  // namespace tavo
