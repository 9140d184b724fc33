/*
 * Finds the bundle three folders above the executable, checks its name, and decides between a
 * disk-image offer, an elsewhere offer or none. The translocation service is asked first, so that
 * the volume lookup examines the reported original when there is one. The disk-image test then
 * takes precedence over translocation.
 */
#include "desktop/app/run_move_offer.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavo {

namespace {

bool is_app_bundle_name(const std::filesystem::path& bundle) {
  const std::string name = bundle.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  const std::string stem = bundle.stem().string();
  std::string ext = bundle.extension().string();
  // The extension is lower-cased, so "Tavo.APP" matches as well as "Tavo.app".
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return !stem.empty() && ext == ".app";
}

// Whether `path` lies inside `folder`, compared by components.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    // A folder with more components than the path, or any component that differs, means the path
    // is outside.
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<MoveOffer> detect_move_offer(Paths& paths, Volumes& volumes, Translocation& translocation) {
  const auto executable = paths.executable_path();
  if (!executable) return std::nullopt;
  std::filesystem::path bundle = *executable;
  // For "/X/Tavo.app/Contents/MacOS/tavo" the three steps go through MacOS and Contents and land
  // on "/X/Tavo.app".
  for (int level = 0; level < 3; ++level) {
    // Stops at the root, so a path as shallow as "/MacOS/tavo" yields no offer.
    if (!bundle.has_relative_path() || bundle.parent_path() == bundle) return std::nullopt;
    bundle = bundle.parent_path();
  }
  if (!is_app_bundle_name(bundle)) return std::nullopt;

  // A question the system cannot answer counts as "not translocated".
  const bool translocated = translocation.is_translocated(bundle).value_or(false);
  const std::optional<std::filesystem::path> original =
      translocated ? translocation.original_path(bundle) : std::nullopt;
  const std::filesystem::path examined = original.value_or(bundle);

  const auto volume = volumes.volume_of(examined);
  if (!volume) return std::nullopt;
  // "/Volumes/Tavo" has the parent "/Volumes" and passes, while "/Volumes/Deep/Inner" has the
  // parent "/Volumes/Deep" and fails.
  if (volume->read_only && volume->mount_point.parent_path() == "/Volumes" &&
      lies_inside(examined, volume->mount_point)) {
    return MoveOffer{MoveOffer::DiskImage{examined, volume->mount_point}};
  }
  // The second field records whether the system reported an original.
  if (translocated) return MoveOffer{MoveOffer::Elsewhere{examined, original.has_value()}};
  return std::nullopt;
}

}  // namespace tavo
