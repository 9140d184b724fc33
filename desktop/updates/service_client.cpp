/*
 * Keeps the process-wide service base URL and version text, each of which can be set once, and
 * builds requests to the service. service_client trims the base URL and prepares the headers and
 * timeouts. post_json sends a JSON body and turns the answer into a value or an error code.
 * service_get returns the raw response and leaves the caller to judge the status.
 */
#include "desktop/updates/service_client.h"

#include <mutex>
#include <optional>
#include <utility>

#include "desktop/state/build_settings.h"
#include "desktop/platform/strict_json.h"

namespace tavo {
namespace {

// One mutex guards both values; an empty optional means the value was not set.
struct ProcessValues {
  std::mutex mutex;
  std::optional<std::string> base_url;
  std::optional<std::string> version;
};

// The function-local static is created on first use, and the language makes that creation happen
// once even with several threads.
ProcessValues& process_values() {
  static ProcessValues values;
  return values;
}

// Control bytes other than tab, and DEL, are refused; bytes of 128 and above pass. A version text
// that fails this check is left out of the headers.
bool header_safe(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\t') || byte == 127) return false;
  }
  return true;
}

}  // namespace

std::string_view service_url_for(std::string_view identifier) {
  // The beta and local identifiers use the beta service; every other identifier uses production.
  if (identifier == kBetaIdentifier || identifier == kLocalIdentifier) return service_beta_url();
  return service_production_url();
}

bool set_service_base_url(std::string url) {
  ProcessValues& values = process_values();
  std::lock_guard lock(values.mutex);
  // Only the first call sets the value; later calls return false and keep the first value.
  if (values.base_url) return false;
  values.base_url = std::move(url);
  return true;
}

bool set_app_version_text(std::string version) {
  ProcessValues& values = process_values();
  std::lock_guard lock(values.mutex);
  if (values.version) return false;
  values.version = std::move(version);
  return true;
}

std::string service_base_url() {
  ProcessValues& values = process_values();
  std::lock_guard lock(values.mutex);
  // Until a base URL is set, production is used.
  return values.base_url ? *values.base_url : std::string(service_production_url());
}

std::string app_version_text() {
  ProcessValues& values = process_values();
  std::lock_guard lock(values.mutex);
  // An unset version gives an empty string.
  return values.version.value_or(std::string());
}

ServiceClient service_client(std::string_view base_url, std::string_view version_text) {
  ServiceClient client;
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  // Trailing slashes are stripped so that joining with a path starting with "/" gives a single
  // slash; a base ending in "//" loses both.
  client.base_url = std::string(base_url);
  if (header_safe(version_text)) client.headers.push_back("x-tavo-version: " + std::string(version_text));
  client.headers.emplace_back("x-tavo-platform: macos");
  client.timeouts = HttpTimeouts{kServiceConnectTimeoutMs, kServiceTotalTimeoutMs, 0};
  return client;
}

std::expected<nlohmann::ordered_json, ServiceError> post_json(const ServiceClient& client, std::string_view path,
                                                              const nlohmann::json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.base_url + std::string(path);
  request.headers = client.headers;
  request.headers.emplace_back("content-type: application/json");
  // nlohmann::json keeps object members sorted by key: the byte order the
  // service expects, at every level.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeouts = client.timeouts;
  request.max_body = kServiceMaxBody;

  auto answer = http_send(request);
  // Any transport failure becomes the code "network".
  if (!answer) return std::unexpected(ServiceError{"network"});
  // Read with bounded nesting: the answer is the network's.
  nlohmann::ordered_json parsed = nullptr;
  // A body that was cut short is not parsed and stays null.
  if (answer->body_complete) {
    if (auto value = parse_strict_json(answer->body)) parsed = std::move(*value);
  }
  // A 2xx answer with a body that does not parse returns null, not an error.
  if (answer->status >= 200 && answer->status <= 299) return parsed;
  // A failing status with a string "error" member returns that text as the code; anything else
  // gives "unknown".
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string()) return std::unexpected(ServiceError{error->get<std::string>()});
  }
  return std::unexpected(ServiceError{"unknown"});
}

std::expected<HttpResponse, ServiceError> service_get(const ServiceClient& client, std::string_view path_and_query) {
  HttpRequest request;
  request.url = client.base_url + std::string(path_and_query);
  request.headers = client.headers;
  request.timeouts = client.timeouts;
  request.max_body = kServiceMaxBody;
  auto answer = http_send(request);
  // The status is not looked at here, so a 500 answer still comes back as a value.
  if (!answer) return std::unexpected(ServiceError{"network"});
  return std::move(*answer);
}

// Gives {"code": …} with the error's code.
nlohmann::ordered_json service_error_json(const ServiceError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = error.code;
  return out;
}

}  // namespace tavo
