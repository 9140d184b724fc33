/*
 * Serves the viewer's picture, closes the viewer, and opens a clip's picture in the default
 * application. Opening copies the clip's hash and size out under the history lock. It then reads
 * the stored picture, makes the owner-only folder, prunes old copies and writes the copy through a
 * temporary file renamed into place, all without holding a lock. Any failure on that write path is
 * answered with the kPictureMissing prefix.
 */
#include "desktop/commands/viewer_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/model.h"
#include "core/panic.h"
#include "core/vault.h"
#include "desktop/capture/picture_files.h"
#include "desktop/capture/pruning.h"
#include "desktop/commands/command_effects.h"
#include "desktop/commands/state_access.h"
#include "desktop/commands/args.h"
#include "desktop/platform/opener.h"
#include "desktop/state/io_error.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/windows.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPictureMissing = "the picture is missing: ";
constexpr std::string_view kUnreadable = "the picture is missing or unreadable";
constexpr std::string_view kNotAFolder = "not a folder";

// What open_image needs from a clip, copied out so the engine lock is released before any file
// work starts.
struct PictureToOpen {
  Hash32 hash{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Makes `folder` and its missing parents, each owner-only. A folder that
// exists already (also through a symbolic link) is fine; anything else
// under one of the names fails with the system's text.
std::expected<void, std::string> make_owner_folder(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int code = errno;
    struct stat st {};
    // stat follows links, so an existing folder, or a link to one, passes; a file under the name
    // keeps the EEXIST failure.
    if (code == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(IoError::from_errno(code).message);
  }
  return {};
}

std::expected<void, std::string> write_all(int fd, ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write is retried; a write of zero bytes ends the loop as a failure so that
      // it cannot spin.
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno).message);
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes the copy through a new temporary file renamed over `target`; on any
// failure the temporary file goes again.
std::expected<void, std::string> write_copy(const fs::path& folder, const fs::path& target, ByteView png) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The dot-prefixed name holds the process id and the time in nanoseconds; O_EXCL makes a name
  // clash fail instead of opening an existing file.
  const fs::path temp = folder / fmt::format(".{}-{}.partial", ::getpid(), nanos);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno).message);
  auto written = write_all(fd, png);
  // A close error counts only when writing succeeded, so the first error is the one returned.
  if (::close(fd) != 0 && written) written = std::unexpected(IoError::from_errno(errno).message);
  // rename replaces an existing copy of the same name in one step, so opening a picture again
  // leaves a single file.
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) {
    written = std::unexpected(IoError::from_errno(errno).message);
  }
  if (!written) ::unlink(temp.c_str());
  return written;
}

// Steps 2 to 6 of opening: the copy's path, or the cause of the failure.
std::expected<fs::path, std::string> write_opened_picture(AppState& state, const PictureToOpen& picture,
                                                          std::int64_t now) {
  const auto png = read_picture(state.images_dir, state.file_keys, picture.hash);
  if (!png) return std::unexpected(std::string(kUnreadable));
  const fs::path& folder = state.opened_pictures_dir;
  if (auto made = make_owner_folder(folder); !made) return std::unexpected(std::move(made.error()));
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder, which was accepted above, fails
  // here.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::unexpected(std::string(kNotAFolder));
  remove_old_files(folder, now);
  // The name depends only on the size and the short id, so the same picture always gets the same
  // file.
  const fs::path target = folder / opened_picture_name(picture.width, picture.height, short_id(picture.hash));
  if (auto written = write_copy(folder, target, *png); !written) return std::unexpected(std::move(written.error()));
  return target;
}

}  // namespace

std::string opened_picture_name(std::uint32_t width, std::uint32_t height, std::string_view key) {
  return fmt::format("Tavo {}x{} {}.png", width, height, key);
}

void handle_viewer_picture(const CommandApp& app, Request request) {
  AppState& state = state_of(app);
  const std::optional<ViewerPicture> picture = state.viewer_slot.copy();
  if (!picture) return request.responder.ok_null();
  const std::int64_t now = now_ms(app);
  bool alive = false;
  {
    auto engine = state.history_engine.lock();
    const auto clip = std::ranges::find(engine->clips, picture->id, &Clip::id);
    // A clip whose expiry is exactly now counts as gone, and so does a clip that is missing.
    alive = clip != engine->clips.end() && is_alive(*clip, now);
  }
  if (!alive) return request.responder.ok_null();
  request.responder.ok(answer_viewer_picture(*picture));
}

void handle_hide_viewer(const CommandApp& app, Request request) {
  if (app.ui) {
    close_viewer(*app.ui);
    // The panel is told even when no viewer was shown.
    app.ui->emit_to(kPanelLabel, "tavo://viewer-closed", nullptr);
  }
  request.responder.ok_null();
}

void handle_open_image(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  AppState& state = state_of(app);
  const std::int64_t now = now_ms(app);

  std::optional<PictureToOpen> picture;
  {
    auto engine = state.history_engine.lock();
    const auto clip = std::ranges::find(engine->clips, *id, &Clip::id);
    if (clip != engine->clips.end() && clip->image && is_alive(*clip, now)) {
      picture = PictureToOpen{clip->image->hash, clip->image->width, clip->image->height};
    }
  }
  // A missing clip, a text clip and an expired picture all give the same not-found text.
  if (!picture) return request.responder.fail(HistoryError::not_found(*id).message());

  auto path = write_opened_picture(state, *picture, now);
  if (!path) return request.responder.fail(std::string(kPictureMissing) + path.error());

  if (!app.platform.opener) panic("open_image ran without the opener service");
  if (auto opened = app.platform.opener->open_path(*path); !opened) {
    return request.responder.fail(opened.error().message);
  }
  // The panel hides only after the opener succeeded; on failure it stays visible and the written
  // copy remains.
  if (app.ui) hide_popup(*app.ui);
  request.responder.ok_null();
}

}  // namespace tavo
