/*
 * Answers the pages' read-only questions about the system and its applications by asking the
 * platform's Workspace afresh on each call. Each handler gets the workspace through workspace_of,
 * builds an ordered JSON reply and answers once through the request's responder. Application names
 * are the workspace's display name with a trailing ".app" cut off, or else the bundle identifier.
 * paste_sources first copies the user's paste-source choices under the configuration lock, then
 * walks the guard's source catalogue and appends the user's additions.
 */
#include "desktop/commands/environment_commands.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/guard/sources.h"
#include "core/panic.h"
#include "core/text.h"
#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"

namespace tavo {

namespace {

using Json = nlohmann::ordered_json;

// The first system version with the glass material.
constexpr std::int64_t kGlassMajorVersion = 26;
// Cut only from the end of a display name; a name that is exactly ".app" becomes an empty string,
// as the describe_apps test expects.
constexpr std::string_view kAppSuffix = ".app";

Workspace& workspace_of(const CommandApp& app) {
  // A missing workspace panics rather than failing the request, so no handler ever answers without
  // one.
  if (!app.platform.workspace) panic("an application look-up ran without the workspace");
  return *app.platform.workspace;
}

Json app_view(std::string bundle, std::string name) {
  return Json{{"bundle", std::move(bundle)}, {"name", std::move(name)}};
}

// The Finder's name for the application at `path`, less a final ".app".
std::optional<std::string> display_name_at(Workspace& workspace, const std::filesystem::path& path) {
  auto name = workspace.display_name(path);
  if (!name) return std::nullopt;
  // For "Mail.app" the size 8 drops by 4, leaving "Mail"; a name without the suffix is kept whole.
  if (name->ends_with(kAppSuffix)) name->resize(name->size() - kAppSuffix.size());
  return name;
}

}  // namespace

std::optional<std::string> app_display_name(Workspace& workspace, std::string_view bundle) {
  const auto path = workspace.app_path(bundle);
  if (!path) return std::nullopt;
  return display_name_at(workspace, *path);
}

void handle_appearance_env(const CommandApp& app, Request request) {
  Workspace& workspace = workspace_of(app);
  // Only the major version counts: 26.0.0 gives glass, while 25.9.9 does not.
  const bool glass = workspace.os_version().major >= kGlassMajorVersion;
  const bool reduce = workspace.reduce_transparency();
  request.responder.ok(Json{{"glass", glass}, {"reduce_transparency", reduce}});
}

void handle_running_apps(const CommandApp& app, Request request) {
  struct Kept {
    std::string key;  // the name in full lower case; empty without a name
    std::optional<std::string> name;
    std::string bundle;
  };
  std::vector<Kept> kept;
  for (RunningApp& running : workspace_of(app).running_apps()) {
    // Accessory and prohibited applications are dropped, and so are those without a bundle
    // identifier.
    if (running.policy != ActivationPolicy::Regular || !running.bundle) continue;
    // An unnamed application gets an empty key, which sorts before every non-empty name.
    std::string key = running.name ? text::full_lower(*running.name) : std::string();
    kept.push_back({std::move(key), std::move(running.name), std::move(*running.bundle)});
  }
  // Byte order of UTF-8 is code point order; a prefix sorts first.
  std::ranges::stable_sort(kept, std::less<>{}, &Kept::key);
  // The sort above is stable, so entries whose lower-cased names are equal keep the system's
  // order, as with "Alpha", "alpha", "Alpha" in the test.
  Json out = Json::array();
  for (Kept& k : kept) {
    // The name is read before the bundle is moved away on the next line; an unnamed application is
    // shown by its bundle.
    std::string name = k.name ? std::move(*k.name) : k.bundle;
    out.push_back(app_view(std::move(k.bundle), std::move(name)));
  }
  request.responder.ok(out);
}

void handle_describe_apps(const CommandApp& app, Request request) {
  auto bundles = text_list_arg(request, "bundles");
  // A missing or malformed "bundles" fails the whole request; no partial list is sent.
  if (!bundles) return request.responder.fail(bundles.error());
  Workspace& workspace = workspace_of(app);
  Json out = Json::array();
  for (std::string& bundle : *bundles) {
    auto name = app_display_name(workspace, bundle);
    // Unknown and repeated bundles each get a row, so the reply has exactly one element per input
    // element, in input order.
    std::string shown = name ? std::move(*name) : bundle;
    out.push_back(app_view(std::move(bundle), std::move(shown)));
  }
  request.responder.ok(out);
}

void handle_paste_sources(const CommandApp& app, Request request) {
  SourceChoices choices;
  {
    // The lock lives only for this block, so the choices are copied and released before any
    // workspace call.
    auto config = state_of(app).config.lock();
    choices = config->capture.paste_sources;
  }
  Workspace& workspace = workspace_of(app);
  Json out = Json::array();
  for (const SourceRow& row : source_catalogue()) {
    // Rows whose id fails not_exe_name are skipped; in the test an installed ".exe" id never
    // shows.
    if (!not_exe_name(row.id)) continue;
    // Removed ids are matched exactly against the catalogue's id.
    if (std::ranges::find(choices.removed, row.id) != choices.removed.end()) continue;
    const auto installed = workspace.app_path(row.id);
    // Uninstalled catalogue rows are left out entirely, unlike the user's additions below.
    if (!installed) continue;
    auto name = display_name_at(workspace, *installed);
    // The catalogue's own name is used only when the workspace gives no display name.
    out.push_back(Json{{"id", row.id},
                       {"name", name ? std::move(*name) : std::string(row.name)},
                       {"kind", source_kind_name(row.kind)}});
  }
  // Additions are listed as stored, including duplicates and uninstalled ones; a null kind sets
  // them apart from catalogue rows.
  for (const std::string& added : choices.added) {
    auto name = app_display_name(workspace, added);
    out.push_back(Json{{"id", added}, {"name", name ? std::move(*name) : added}, {"kind", nullptr}});
  }
  request.responder.ok(out);
}

}  // namespace tavo
