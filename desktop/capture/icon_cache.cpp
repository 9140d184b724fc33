/*
 * Serves application icons through the icon_memory map. app_icon asks look_up_icon first; only on
 * Unknown does it read the sealed icon file and then fall back to the workspace. It stores either
 * the PNG or the time of the failure with remember_icon.
 */
#include "desktop/capture/icon_cache.h"

#include <variant>

#include "desktop/state/app_state.h"
#include "desktop/capture/icon_files.h"
#include "desktop/capture/picture_files.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/workspace.h"

namespace tavo {

IconLookup look_up_icon(AppState& state, std::string_view bundle, std::int64_t now_ms) {
  auto icons = state.icon_memory.lock();
  const auto it = icons->find(bundle);
  if (it == icons->end()) return {};
  if (const auto* found = std::get_if<IconFound>(&it->second)) {
    return {IconLookup::Kind::Found, found->png};
  }
  const std::int64_t at = std::get<IconMissing>(it->second).at_ms;
  // Compared without subtracting, so no pair of times can overflow.
  if (at > now_ms || now_ms - at < kIconRetryMs) return {IconLookup::Kind::RecentlyMissing, {}};
  return {};
}

void remember_icon(AppState& state, const std::string& bundle, const std::optional<Bytes>& png,
                   std::int64_t now_ms) {
  // A missing icon stores the time of this failure; look_up_icon later measures kIconRetryMs from
  // it.
  IconEntry entry = png ? IconEntry(IconFound{*png}) : IconEntry(IconMissing{now_ms});
  auto icons = state.icon_memory.lock();
  icons->insert_or_assign(bundle, std::move(entry));
}

namespace {

std::optional<Bytes> render_icon(Workspace& workspace, const std::string& bundle) {
  const auto path = workspace.app_path(bundle);
  if (!path) return std::nullopt;
  return workspace.icon_png(*path, kIconSize);
}

}  // namespace

std::optional<Bytes> app_icon(AppState& state, Workspace& workspace, Clock& clock, const std::string& bundle) {
  IconLookup known = look_up_icon(state, bundle, clock.now_ms());
  // known is a local, so its PNG can be moved out rather than copied.
  if (known.kind == IconLookup::Kind::Found) return std::move(known.png);
  if (known.kind == IconLookup::Kind::RecentlyMissing) return std::nullopt;

  std::optional<Bytes> icon =
      read_sealed_file(state.icons_dir / icon_file_name(state.file_keys, bundle), state.file_keys, FieldKind::AppIcon);
  // When rendering fails, icon stays empty, and remember_icon records a miss at the current time.
  // For the next minute, requests for this identifier skip both the file and the workspace.
  if (!icon) icon = render_icon(workspace, bundle);
  remember_icon(state, bundle, icon, clock.now_ms());
  return icon;
}

}  // namespace tavo
