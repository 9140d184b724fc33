#pragma once
// The client of the maker's service: the update policy, the usage report
// and its deletion go through it; the updater's manifest and package do
// not (installer.h).
//
// Two process-wide values feed it, each set once by the setup sequence
// before any thread or command can make a request: the service's base
// address (the beta address for the beta and local editions) and the
// running version's text. A ServiceClient is built for one operation from
// them and shared with nothing else.
//
// Every request carries "x-tavo-version" (the version text) and
// "x-tavo-platform" ("macos"), waits at most 10 s for the connection and
// 30 s for the whole exchange, and answers a ServiceError on failure:
// "network" when no answer came, "unknown" when the answer was of no use,
// or the service's own code from its error answer.
//
// Thread safety: the process-wide values are set once and only read after;
// every function may be called from any thread. Requests block their
// thread (they run as tasks on the task runtime).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/updates/http_client.h"

namespace tavo {

inline constexpr std::string_view kBetaIdentifier = "ch.delmora.tavobeta";
inline constexpr std::string_view kLocalIdentifier = "ch.delmora.tavolocal";
inline constexpr std::int64_t kServiceConnectTimeoutMs = 10'000;
inline constexpr std::int64_t kServiceTotalTimeoutMs = 30'000;
// What a service answer may weigh; a longer body counts as unreadable.
inline constexpr std::size_t kServiceMaxBody = 1 << 20;

// The beta address for the beta and local editions, the production address
// for every other identifier.
std::string_view service_url_for(std::string_view identifier);

// Sets the process-wide values; only the first call of each counts and
// answers true.
bool set_service_base_url(std::string url);
bool set_app_version_text(std::string version);
// The base address (the production one while none was set) and the
// version text ("" while none was set).
std::string service_base_url();
std::string app_version_text();

struct ServiceError {
  std::string code;  // "network", "unknown" or the service's own code
  bool operator==(const ServiceError&) const = default;
};

struct ServiceClient {
  std::string base_url;              // without trailing "/"
  std::vector<std::string> headers;  // the default headers, "name: value"
  HttpTimeouts timeouts;
};

// Trailing slashes come off the base; the version header is left out when
// the text holds a control character other than the tab (or DEL).
ServiceClient service_client(std::string_view base_url, std::string_view version_text);

// POSTs `body` as compact JSON with keys in byte order at every level to
// base_url + path. The parsed answer of a 2xx status (null when the body is
// empty, unreadable or not JSON), or the error: "network", the text under
// "error" of an error answer's object, else "unknown".
std::expected<nlohmann::ordered_json, ServiceError> post_json(const ServiceClient& client, std::string_view path,
                                                              const nlohmann::json& body);

// GETs base_url + path_and_query with the client's headers and time-outs.
// The answer, whatever its status; "network" when none came.
std::expected<HttpResponse, ServiceError> service_get(const ServiceClient& client, std::string_view path_and_query);

// {"code": code}: how a failing command hands the error to its page.
nlohmann::ordered_json service_error_json(const ServiceError& error);

}  // namespace tavo
