/*
 * Turns the update manifest's JSON text into an UpdateManifest for one target. The version must be
 * a non-empty semantic version, and the notes may be missing or null. url and signature come from
 * platforms[target] when "platforms" is present, otherwise from the top-level object.
 */
#include "desktop/updates/manifest.h"

#include <fmt/format.h>

#include "desktop/state/semver.h"
#include "desktop/platform/strict_json.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;

// Missing, non-string and empty members all give the same "has no <name>" text.
std::expected<std::string, std::string> text_member(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(fmt::format("the update manifest has no {}", name));
  }
  return it->get<std::string>();
}

}  // namespace

std::expected<UpdateManifest, std::string> parse_manifest(std::string_view text, std::string_view target) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::unexpected("the update manifest is not valid JSON: " + parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));

  UpdateManifest manifest;
  auto version = text_member(root, "version");
  if (!version) return std::unexpected(version.error());
  if (!parse_semver(*version)) {
    return std::unexpected(std::string("the update manifest's version is not a semantic version"));
  }
  manifest.version = std::move(*version);
  // An absent or null "notes" leaves notes empty; any other non-string value is refused.
  if (const auto notes = root.find("notes"); notes != root.end() && !notes->is_null()) {
    if (!notes->is_string()) return std::unexpected(std::string("the update manifest's notes are not a text"));
    manifest.notes = notes->get<std::string>();
  }

  // When "platforms" is absent, url and signature are read beside "version". When it is present,
  // top-level url and signature are ignored.
  const Json* entry = &root;
  if (const auto platforms = root.find("platforms"); platforms != root.end()) {
    if (!platforms->is_object()) return std::unexpected(std::string("the update manifest's platforms are not an object"));
    // A target entry that exists but is not an object is refused the same way as a missing one.
    const auto it = platforms->find(target);
    if (it == platforms->end() || !it->is_object()) {
      return std::unexpected(fmt::format("the update manifest has no package for {}", target));
    }
    entry = &*it;
  }
  auto url = text_member(*entry, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = text_member(*entry, "signature");
  if (!signature) return std::unexpected(signature.error());
  manifest.url = std::move(*url);
  manifest.signature = std::move(*signature);
  return manifest;
}

}  // namespace tavo
