/*
 * Sends one HTTP(S) request through a libcurl easy handle and turns the outcome into an
 * HttpResponse or an error text. http_send configures the handle and points both callbacks at one
 * Transfer on its stack: on_header keeps the phrase of the latest status line, while on_write
 * either hands body pieces to request.on_piece or appends them under max_body. After
 * curl_easy_perform returns, the status code decides between an error (no status line at all) and
 * a response whose body is kept only when curl finished with CURLE_OK. status_text renders a code
 * with a standard phrase, falling back to the server's.
 */
#include "desktop/updates/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace tavo {
namespace {

// curl_global_init is not safe to race with other curl calls; do it once.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by both callbacks through their user pointers for the length of one
// curl_easy_perform; request and curl are borrowed from http_send, and too_large or stopped
// records why on_write refused a piece so the failure text can say so.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  bool too_large = false;
  bool stopped = false;
};

// Strips trailing CR, LF and spaces, so "Not Found\r\n" becomes "Not Found".
std::string_view trim_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// Called once per header line; returning the full length tells curl the line was taken, since any
// other count aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Every answer (a redirect's, an interim one's) starts with its status
  // line; the last one seen belongs to the answer whose body follows.
  if (line.starts_with("HTTP/")) {
    // Cleared first so a status line without a phrase, as in "HTTP/2 200", does not inherit a
    // redirect's phrase; for "HTTP/1.1 404 Not Found\r\n" the first space leads to "404 Not
    // Found\r\n" and the next one to "Not Found".
    t->response.reason.clear();
    const std::size_t code_at = line.find(' ');
    if (code_at != std::string_view::npos) {
      const std::string_view rest = line.substr(code_at + 1);
      const std::size_t reason_at = rest.find(' ');
      if (reason_at != std::string_view::npos) t->response.reason = std::string(trim_line_end(rest.substr(reason_at + 1)));
    }
  }
  return size * count;
}

// Returning 0 instead of the piece length makes curl abort with a write error, which http_send
// then explains through too_large or stopped.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // With on_piece set nothing is kept and max_body is not applied; any limit is the caller's.
  if (t->request->on_piece) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // The body of a refusal is of no use to a streaming caller.
    if (code < 200 || code > 299) {
      t->stopped = true;
      return 0;
    }
    // A length curl could not learn reads as -1 and becomes an empty total.
    curl_off_t announced = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const std::optional<std::uint64_t> total =
        announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced)) : std::nullopt;
    if (!t->request->on_piece(std::string_view(data, length), total)) {
      t->stopped = true;
      return 0;
    }
    return length;
  }
  // Compared as room left rather than body size plus length, which cannot overflow because the
  // body never exceeds max_body; with max_body 1048576 and 1048000 kept, a 1000-byte piece exceeds
  // the 576 left and ends the transfer.
  if (length > t->request->max_body - t->response.body.size()) {
    t->too_large = true;
    return 0;
  }
  t->response.body.append(data, length);
  return length;
}

// curl drops a header written "name:" with nothing after it; "name;" is
// its form for a header with an empty value.
std::string curl_header_form(std::string_view header) {
  // For "X-Empty:" or "X-Empty:  " only blanks follow the colon, giving "X-Empty;"; "X-A: b" and a
  // line without a colon pass unchanged.
  const std::size_t colon = header.find(':');
  if (colon == std::string_view::npos) return std::string(header);
  if (header.find_first_not_of(" \t", colon + 1) != std::string_view::npos) return std::string(header);
  return std::string(header.substr(0, colon)) + ";";
}

// Owns the easy handle and the header list so each return of http_send frees both; curl is null
// when creation failed, which http_send checks before any use.
struct EasyHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

}  // namespace

std::expected<HttpResponse, std::string> http_send(const HttpRequest& request) {
  init_curl();
  EasyHandle easy;
  if (easy.curl == nullptr) return std::unexpected(std::string("the HTTP client could not be created"));
  CURL* curl = easy.curl;

  // Must outlive curl_easy_perform, as both callbacks receive its address.
  Transfer transfer;
  transfer.request = &request;
  transfer.curl = curl;
  // curl writes its detailed failure text here; zeroed so an empty first byte means it wrote
  // nothing and curl_easy_strerror is used instead.
  char error[CURL_ERROR_SIZE] = {};

  for (const std::string& header : request.headers) {
    easy.headers = curl_slist_append(easy.headers, curl_header_form(header).c_str());
  }
  // No "Expect: 100-continue" round trip before a body.
  easy.headers = curl_slist_append(easy.headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Keeps curl from using signals for its time-outs, which matters because calls may come from any
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Restricting redirect protocols as well stops a Location header from leading to another scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // A value of zero or below leaves curl's default, so connect_ms 0 keeps curl's own limit and
  // total_ms 0 means no limit.
  if (request.timeouts.connect_ms > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect_ms));
  }
  if (request.timeouts.total_ms > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total_ms));
  }
  if (request.timeouts.stall_secs > 0) {
    // An average below one byte per second over stall_secs seconds aborts the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeouts.stall_secs));
  }
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl reads the body from request.body's buffer without copying it, so the request must stay
    // unchanged until perform returns; the explicit size also allows an empty body.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode result = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  const std::string cause = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result));
  // A code of 0 means no status line arrived, the only case reported as an error rather than a
  // response.
  if (code == 0) return std::unexpected(cause);

  HttpResponse response = std::move(transfer.response);
  response.status = code;
  // A body survives only a transfer curl finished; any failure after the status line empties it
  // and leaves body_complete false, with too_large checked before stopped and curl's own text
  // last.
  if (result == CURLE_OK) {
    response.body_complete = true;
  } else {
    response.body.clear();
    response.body_error = transfer.too_large ? fmt::format("the answer is larger than {} bytes", request.max_body)
                          : transfer.stopped ? std::string("the transfer was stopped")
                                             : cause;
  }
  return response;
}

// Table phrases win over the server's: (503, "Unavailable") gives "503 Service Unavailable", (299,
// "Custom") gives "299 Custom", and (418, "") gives just "418".
std::string status_text(long status, std::string_view server_reason) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {200, "OK"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  std::string_view reason = server_reason;
  for (const auto& [known, phrase] : kReasons) {
    if (known == status) reason = phrase;
  }
  return reason.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, reason);
}

}  // namespace tavo
