/*
 * Registers control handlers on the shell so a driver can inspect and steer login items, opened
 * items, the workspace and the recorder's injected failures. Each handler checks its JSON message
 * fully before acting and returns either a refusal text or a JSON result, null when there is
 * nothing to report. The handlers keep their own copies of the platform's shared pointers, so they
 * stay usable after `standin` goes away.
 */
#include "desktop/platform/standin/system_controls.h"

#include <limits>
#include <string>
#include <utility>

#include "desktop/platform/standin/control_fields.h"

namespace tavo {

namespace {

using json = nlohmann::ordered_json;
using Result = StandinShell::ControlResult;
using control::refuse;
using control::text_field;
using control::bool_field;

// Only these three exact lower-case names match.
std::optional<ActivationPolicy> policy_named(std::string_view name) {
  if (name == "regular") return ActivationPolicy::Regular;
  if (name == "accessory") return ActivationPolicy::Accessory;
  if (name == "prohibited") return ActivationPolicy::Prohibited;
  return std::nullopt;
}

// Name and bundle are optional, and a non-text value for them is silently skipped. The pid must be
// an integer from 0 to the largest 32-bit int. A "policy" key, when present, must be one of the
// three names, and a null or number there is refused.
std::expected<RunningApp, std::string> running_app_from(const json& a) {
  if (!a.is_object()) return refuse("an application is an object");
  RunningApp app;
  if (auto name = text_field(a, "name")) app.name = std::move(*name);
  if (auto bundle = text_field(a, "bundle")) app.bundle = std::move(*bundle);
  const auto pid = a.find("pid");
  if (pid == a.end() || !pid->is_number_integer()) return refuse("an application needs a pid");
  const auto value = pid->get<std::int64_t>();
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return refuse("pid out of range");
  app.pid = static_cast<std::int32_t>(value);
  if (a.contains("policy")) {
    const auto name = text_field(a, "policy");
    const auto policy = name ? policy_named(*name) : std::nullopt;
    if (!policy) return refuse("policy is regular, accessory or prohibited");
    app.policy = *policy;
  }
  return app;
}

std::expected<OsVersion, std::string> os_version_from(const json& v) {
  // One to three entries, the rest filled with 0: [14] gives 14.0.0, while [] and [14, 1, 2, 3]
  // are refused.
  if (!v.is_array() || v.empty() || v.size() > 3) return refuse("os_version is [major, minor, patch]");
  std::int64_t parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number_integer()) return refuse("os_version holds whole numbers");
    parts[i] = v[i].get<std::int64_t>();
  }
  return OsVersion{parts[0], parts[1], parts[2]};
}

}  // namespace

void add_system_controls(StandinShell& shell, const StandinPlatform& standin) {
  auto login_items = standin.login_items;
  shell.on_control("login_items.describe", [login_items](const json&) -> Result {
    const auto path = login_items->agent_path();
    std::error_code ec;
    // `symlink_status` does not follow links, so a symlink at the agent path reads as disabled. A
    // missing file or any error, caught in `ec`, also reads as disabled.
    const bool enabled = path && std::filesystem::is_regular_file(std::filesystem::symlink_status(*path, ec));
    return json{{"enabled", enabled}, {"path", path ? json(path->string()) : json(nullptr)}};
  });
  shell.on_control("login_items.set", [login_items](const json& m) -> Result {
    const auto enabled = bool_field(m, "enabled");
    if (!enabled) return refuse("enabled expected");
    auto done = *enabled ? login_items->enable() : login_items->disable();
    if (!done) return refuse(done.error().message);
    return json(nullptr);
  });

  auto opener = standin.opener;
  shell.on_control("opener.opened", [opener](const json&) -> Result {
    json out = json::array();
    for (const OpenedItem& item : opener->opened()) out.push_back({{"how", item.how}, {"target", item.target}});
    return out;
  });

  auto workspace = standin.workspace;
  // Every entry is parsed before `set_running`, so one bad entry refuses the whole message and
  // leaves the running list unchanged; a valid list replaces it.
  shell.on_control("workspace.running", [workspace](const json& m) -> Result {
    const auto it = m.find("apps");
    if (it == m.end() || !it->is_array()) return refuse("apps expected");
    std::vector<RunningApp> apps;
    for (const json& a : *it) {
      auto app = running_app_from(a);
      if (!app) return refuse(std::move(app.error()));
      apps.push_back(std::move(*app));
    }
    workspace->set_running(std::move(apps));
    return json(nullptr);
  });
  shell.on_control("workspace.uninstall", [workspace](const json& m) -> Result {
    const auto bundle = text_field(m, "bundle");
    if (!bundle) return refuse("bundle expected");
    workspace->uninstall(*bundle);
    return json(nullptr);
  });
  shell.on_control("workspace.appearance", [workspace](const json& m) -> Result {
    std::optional<OsVersion> version;
    if (const auto it = m.find("os_version"); it != m.end()) {
      auto parsed = os_version_from(*it);
      if (!parsed) return refuse(std::move(parsed.error()));
      version = *parsed;
    }
    // A present but non-boolean value is refused before anything is applied. Both fields are
    // checked first, so a bad message changes neither setting.
    if (m.contains("reduce_transparency") && !bool_field(m, "reduce_transparency")) {
      return refuse("reduce_transparency is true or false");
    }
    if (const auto reduce = bool_field(m, "reduce_transparency")) workspace->set_reduce_transparency(*reduce);
    if (version) workspace->set_os_version(*version);
    return json(nullptr);
  });

  auto recorder = standin.recorder;
  shell.on_control("standin.fail", [recorder](const json& m) -> Result {
    const auto operation = text_field(m, "operation");
    if (!operation || operation->empty()) return refuse("operation expected");
    // Without "times", -1 goes to `fail`. Negative numbers are not unsigned JSON integers and are
    // refused, and the cap of 1,000,000 keeps the cast to int in range.
    int times = -1;
    if (const auto it = m.find("times"); it != m.end()) {
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 1'000'000) return refuse("times is a count");
      times = static_cast<int>(it->get<std::uint64_t>());
    }
    recorder->fail(*operation, times);
    return json(nullptr);
  });
  shell.on_control("standin.heal", [recorder](const json& m) -> Result {
    const auto operation = text_field(m, "operation");
    // Unlike "standin.fail", an empty operation name is accepted here.
    if (!operation) return refuse("operation expected");
    recorder->heal(*operation);
    return json(nullptr);
  });
}

}  // namespace tavo
