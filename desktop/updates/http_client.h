#pragma once
// One HTTP(S) request on libcurl, as the service client, the manifest check
// and the package download make them: explicit time-outs, a cap on what an
// answer may hand over, and the answer's pieces either kept in memory or
// handed on as they arrive.
//
// Only the http and https schemes are spoken, redirects included (at most
// ten are followed); proxies come from the environment as curl reads them.
//
// Thread safety: http_send may be called from any thread; each call uses an
// easy handle of its own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct HttpTimeouts {
  std::int64_t connect_ms = 0;  // 0: curl's own
  std::int64_t total_ms = 0;    // the whole request, from connecting to the last body byte; 0: none
  // Fails the request when fewer than one byte arrives within this many
  // seconds (whole seconds: curl's granularity); 0: no such check.
  std::int64_t stall_secs = 0;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "name: value"; an empty value is sent empty
  std::string body;                  // sent with POST
  HttpTimeouts timeouts;
  // Answers with a longer body keep none of it (body_complete false).
  std::size_t max_body = 1 << 20;
  // When set, the body is handed on piece by piece instead of being kept:
  // the piece and the total length the answer announced. Only pieces of an
  // answer with a status of 200 to 299 are handed on. Returning false ends
  // the transfer (body_complete false).
  std::function<bool(std::string_view piece, std::optional<std::uint64_t> total)> on_piece;
};

struct HttpResponse {
  long status = 0;
  std::string reason;          // the status line's phrase, as the server wrote it
  std::string body;            // empty when on_piece took it
  bool body_complete = false;  // the whole body arrived (and fitted max_body)
  std::string body_error;      // why not, when it did not
};

// The answer once a status line arrived, whatever happened to the body; an
// error text (curl's own description) when none did: no connection, a name,
// TLS or protocol failure, a time-out, a connection closed early.
std::expected<HttpResponse, std::string> http_send(const HttpRequest& request);

// "404 Not Found": the code and the standard reason phrase of the code (the
// server's phrase, or nothing, for a code without one).
std::string status_text(long status, std::string_view server_reason);

}  // namespace tavo
