#include "desktop/capture/pruning.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/clip_ops.h"
#include "core/text.h"
#include "core/time.h"
#include "core/vault.h"
#include "desktop/state/app_state.h"
#include "desktop/capture/icon_files.h"
#include "desktop/capture/picture_files.h"
#include "desktop/platform/clock.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

using NameSet = std::unordered_set<std::string>;

// Files of the opened-pictures folder are kept for at most an hour.
constexpr std::int64_t kOldFileMs = 3'600'000;

std::string lossy_name(const fs::path& entry) {
  const std::string raw = entry.filename().string();
  if (text::is_valid_utf8(raw)) return raw;
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) text::append_char(out, text::next_char(raw, pos));
  return out;
}

// Calls `visit` with each listed entry's path and name. A folder that cannot
// be listed has no entries; a listing that fails midway ends there.
void for_each_entry(const fs::path& folder,
                    const std::function<void(const fs::path&, const std::string&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    visit(it->path(), lossy_name(it->path()));
  }
}

// Unlink, not remove: a sub-folder is never deleted, empty or not.
void delete_file(const fs::path& path) { (void)::unlink(path.c_str()); }

// Deletes every entry whose name `keep` refuses.
void delete_unless(const fs::path& folder, const std::function<bool(const std::string&)>& keep) {
  for_each_entry(folder, [&](const fs::path& path, const std::string& name) {
    if (!keep(name)) delete_file(path);
  });
}

// A thumbnail's key is its picture's name, so both live exactly as long as
// the picture's clip; a temporary file of an interrupted write matches nothing.
bool wanted_picture(const NameSet& pictures, const std::string& name) {
  if (name.ends_with(kThumbnailSuffix)) {
    std::string key(name.substr(0, name.size() - kThumbnailSuffix.size()));
    key += kPictureSuffix;
    return pictures.contains(key);
  }
  return pictures.contains(name);
}

// The opened-pictures folder holds plain PNG copies that open_image names
// "Tavo {width}x{height} {key}.png". A copy whose picture has left the
// history goes at once (it is a plain copy of something the user deleted or
// that expired); the rest, copies in use by a viewer and writes in progress
// included, go once they are an hour old.
void prune_opened_pictures(const fs::path& folder, const NameSet& keys, std::int64_t now_ms) {
  delete_unless(folder, [&](const std::string& name) {
    if (!name.ends_with(kPictureSuffix)) return true;
    std::string_view stem(name);
    stem.remove_suffix(kPictureSuffix.size());
    const auto blank = stem.rfind(' ');
    const std::string_view key = blank == std::string_view::npos ? stem : stem.substr(blank + 1);
    return keys.contains(std::string(key));
  });
  remove_old_files(folder, now_ms);
}

}  // namespace

void prune_files(AppState& state, Clock& clock) {
  const std::vector<std::string> ignored = state.config.lock()->capture.ignored_apps;

  auto engine = state.history_engine.lock();

  NameSet bundles = bundles_in_use(engine->clips);
  bundles.insert(ignored.begin(), ignored.end());
  NameSet icon_names;
  for (const std::string& bundle : bundles) icon_names.insert(icon_file_name(state.file_keys, bundle));
  delete_unless(state.icons_dir, [&](const std::string& name) { return icon_names.contains(name); });

  {
    // Nested under the engine lock: the one place the program does this.
    auto icons = state.icon_memory.lock();
    std::erase_if(*icons, [&](const auto& entry) { return !bundles.contains(entry.first); });
  }

  NameSet pictures;
  NameSet picture_keys;
  for (const Clip& clip : engine->clips) {
    if (!clip.image) continue;
    pictures.insert(picture_file_name(clip.image->hash));
    picture_keys.insert(short_id(clip.image->hash));
  }
  delete_unless(state.images_dir, [&](const std::string& name) { return wanted_picture(pictures, name); });

  prune_opened_pictures(state.opened_pictures_dir, picture_keys, clock.now_ms());
}

void prune_folder(const fs::path& folder, std::span<const std::string> wanted) {
  delete_unless(folder, [&](const std::string& name) {
    if (!name.ends_with(kPictureSuffix)) return false;
    std::string_view stem(name);
    stem.remove_suffix(kPictureSuffix.size());
    const std::string_view first = stem.substr(0, stem.find(' '));
    return std::ranges::any_of(wanted, [&](const std::string& w) { return w.starts_with(first); });
  });
}

void remove_old_files(const fs::path& folder, std::int64_t now_ms) {
  for_each_entry(folder, [&](const fs::path& path, const std::string&) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    // Whole milliseconds plus the nanoseconds beyond them, so a file
    // 3599.9999 seconds old is not taken for an hour old.
    const std::int64_t modified_ms = sat_add(sat_mul(info.st_mtim.tv_sec, 1000), info.st_mtim.tv_nsec / 1'000'000);
    const bool beyond_ms = info.st_mtim.tv_nsec % 1'000'000 != 0;
    if (modified_ms > now_ms || (modified_ms == now_ms && beyond_ms)) return;
    const std::int64_t age_ms = sat_sub(now_ms, modified_ms);
    if (age_ms < kOldFileMs || (age_ms == kOldFileMs && beyond_ms)) return;
    delete_file(path);
  });
}

}  // namespace tavo
