#pragma once
// The update manifest the update server publishes at the updater's address:
// one JSON object naming the newest version, its release notes and, per
// target, the package's address and its signature.
//
//   {"version": "1.4.0", "notes": "…", "pub_date": "…",
//    "platforms": {"darwin-x86_64": {"url": "https://…", "signature": "…"}}}
//
// A server that answers for the one target it was asked about (the address
// carries it) may put "url" and "signature" beside "version" instead of the
// "platforms" object. The signature is the Base64 of a minisign signature
// file (minisign.h).
//
// Pure; any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  bool operator==(const UpdateManifest&) const = default;
};

// `target` is "darwin-x86_64" and the like. Errors name what is wrong.
std::expected<UpdateManifest, std::string> parse_manifest(std::string_view text, std::string_view target);

}  // namespace tavo
