#pragma once
// The usage report's way to the maker's service: post a JSON body to a path
// of the service and get the service's JSON answer back, or the reason none
// came. Start-up connects the seam to the service client (which adds the
// version and platform headers, sorts the body's keys and bounds the
// request in time); tests connect it to a fake service.
//
// An unset seam means the program has no client: every request fails as
// if no answer had arrived ("network").
//
// Thread safety: a PostJson may be called from any thread, also from
// several at once; it blocks the calling task until the request ends.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavo {

// Why a request to the service failed.
struct UsageServiceError {
  // "network" when no answer arrived, "unknown" when the answer was not
  // usable (and for local failures reported the same way), or the service's
  // own code ("too_often", "usage_blocked", "usage_refused", …) as it sent it.
  std::string code;
  bool operator==(const UsageServiceError&) const = default;
};

inline constexpr std::string_view kNetworkCode = "network";
inline constexpr std::string_view kUnknownCode = "unknown";

using PostJson = std::function<std::expected<nlohmann::ordered_json, UsageServiceError>(
    std::string_view path, const nlohmann::ordered_json& body)>;

// How a failed request is answered to the pages: {"code": code}.
inline nlohmann::ordered_json usage_error_json(const UsageServiceError& error) {
  return nlohmann::ordered_json{{"code", error.code}};
}

}  // namespace tavo
