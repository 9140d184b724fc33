/*
 * Offers to move the running app bundle into an Applications folder; if the user accepts, copies
 * it there and relaunches from the new place. move_to_applications shows the offer and calls
 * carry_out. On failure it removes any temporary copy, logs, and shows a failure alert.
 * startup_checks run whenever the program does not end in a relaunch. carry_out uses the system
 * folder when it is writable, else ~/Applications; it copies with ditto to a hidden temporary
 * bundle, checks the signer, strips quarantine, trashes an older copy with the same identifier,
 * renames the copy into place and starts the relaunch script.
 */
#include "desktop/usage/move_to_applications.h"

#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "desktop/state/io_error.h"
#include "desktop/state/log.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Info.plist files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxInfoPlistBytes = 1u << 20;

// Holds the error text and whether the temporary bundle should be deleted. Only failures after the
// temporary path is set pass true.
struct MoveFailure {
  std::string text;
  // The failure came while the temporary copy existed (copy to rename).
  bool remove_temporary = false;
};

// Errors of the system or generic category get the program's errno wording; other categories use
// their own message.
std::string system_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return IoError::from_errno(ec.value()).message;
  }
  return ec.message();
}

std::unexpected<MoveFailure> fail(std::string text, bool remove_temporary = false) {
  return std::unexpected(MoveFailure{std::move(text), remove_temporary});
}

// kStatus leaves the switch and falls through to the formatted status after it.
std::string signature_text(const SignatureRefusal& refusal) {
  switch (refusal.kind) {
    case SignatureRefusal::Kind::kNoRequirement: return "the copy is not Tavo: no designated requirement";
    case SignatureRefusal::Kind::kNoPath: return "the copy is not Tavo: no path";
    case SignatureRefusal::Kind::kStatus: break;
  }
  return fmt::format("the copy is not Tavo: {}", refusal.status);
}

// A disk image and a bundle elsewhere both carry app_path.
const fs::path& bundle_path_of(const MoveOffer& offer) {
  if (const auto* image = std::get_if<MoveOffer::DiskImage>(&offer.where)) return image->app_path;
  return std::get<MoveOffer::Elsewhere>(offer.where).app_path;
}

// Starts the relaunch script for `destination` and asks the program to end.
std::expected<void, MoveFailure> relaunch(const MoveApp& app, const MoveOffer& offer, const fs::path& destination) {
  // The volume stays empty unless the offer came from a disk image.
  std::string volume;
  if (const auto* image = std::get_if<MoveOffer::DiskImage>(&offer.where)) volume = image->mount_point.string();
  // With sh -c, "sh" becomes $0, and the pid, volume and destination follow as $1 to $3.
  auto started = app.platform.tools->spawn_detached(
      "/bin/sh", {"-c", std::string(kRelaunchScript), "sh", std::to_string(app.pid), volume, destination.string()});
  // The program is in place already; it only was not restarted.
  if (!started) return fail(started.error().message);
  // Exit is requested only after the script has started.
  if (app.exit_program) app.exit_program();
  return {};
}

std::expected<void, MoveFailure> carry_out(const MoveApp& app, const MoveOffer& offer, fs::path& temporary) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return fail("no home folder");
  // The system folder is used only when this process can write to it; otherwise the Applications
  // folder under HOME is used.
  const fs::path folder = ::access(app.system_applications.c_str(), W_OK) == 0
                              ? app.system_applications
                              : fs::path(home) / "Applications";
  const fs::path destination = folder / (app.product_name + ".app");

  std::error_code ec;
  const fs::path source = fs::canonical(bundle_path_of(offer), ec);
  if (ec) return fail(system_text(ec));
  // Same canonical path means the bundle is already in place, so it is only relaunched. A missing
  // destination sets ec and skips the comparison.
  if (const fs::path placed = fs::canonical(destination, ec); !ec && placed == source) {
    return relaunch(app, offer, destination);
  }

  fs::create_directories(folder, ec);
  if (ec) return fail(system_text(ec));
  // Pid 4321 and product Tavo give ".Tavo-moving-4321.app", placed in the target folder so the
  // later rename stays inside one folder.
  temporary = folder / fmt::format(".{}-moving-{}.app", destination.stem().string(), app.pid);
  fs::remove_all(temporary, ec);  // a leftover of an earlier try

  Tools& tools = *app.platform.tools;
  auto copied = tools.run("/usr/bin/ditto", {source.string(), temporary.string()});
  // From here on, failures set remove_temporary, since ditto may already have created the
  // temporary bundle.
  if (!copied) return fail(copied.error().message, true);
  if (!copied->success) return fail("ditto: " + copied->description, true);

  // The local edition skips the signer check.
  if (app.identifier != kLocalEditionIdentifier) {
    if (auto checked = app.platform.code_signing->check_same_signer(temporary); !checked) {
      return fail(signature_text(checked.error()), true);
    }
  }

  // The copy must open without the download warning; a failure only means
  // the warning shows once.
  (void)tools.run("/usr/bin/xattr", {"-d", "-r", "com.apple.quarantine", temporary.string()});

  std::optional<fs::path> trashed;
  if (fs::exists(fs::status(destination, ec))) {
    // Only an older copy of this program is replaced; both without an
    // identifier counts as the same.
    if (bundle_identifier_of(destination) != bundle_identifier_of(temporary)) {
      return fail(destination.string() + " is another app", true);
    }
    // The trash returns the trashed copy's new path, which is kept so it can be moved back.
    auto moved = app.platform.trash->move_to_trash(destination);
    if (!moved) return fail(moved.error().message, true);
    trashed = std::move(*moved);
  }

  fs::rename(temporary, destination, ec);
  if (ec) {
    // Without the new copy in place the old one must not stay in the Trash.
    if (trashed) {
      std::error_code back;
      // The restore's own error is ignored; the rename error is the one reported.
      fs::rename(*trashed, destination, back);
    }
    return fail(system_text(ec), true);
  }

  // The original download is trashed only after the move succeeded and only when the offer asks. A
  // failure there does not stop the relaunch.
  if (const auto* download = std::get_if<MoveOffer::Elsewhere>(&offer.where); download && download->trash_original) {
    (void)app.platform.trash->move_to_trash(download->app_path);
  }
  return relaunch(app, offer, destination);
}

}  // namespace

// Reads CFBundleIdentifier from the bundle's Info.plist. Empty files and files over 1 MiB are
// refused by size and again after reading, since the file may change in between.
std::optional<std::string> bundle_identifier_of(const fs::path& bundle) {
  const fs::path file = bundle / "Contents" / "Info.plist";
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size == 0 || size > kMaxInfoPlistBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > kMaxInfoPlistBytes) return std::nullopt;

  plist_t root = nullptr;
  // The null check below covers a parse that produced no tree; the unique_ptr frees the tree on
  // every return.
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t value = plist_dict_get_item(root, "CFBundleIdentifier");
  if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  // The copy uses the returned length instead of relying on a terminating zero.
  const char* text = plist_get_string_ptr(value, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

void move_to_applications(const MoveApp& app, const MoveTexts& texts, const MoveOffer& offer) {
  Alerts& alerts = *app.platform.alerts;
  // The offer's wording depends on where the bundle runs from. Declining runs the start-up checks
  // and leaves the bundle where it is.
  const bool disk_image = std::holds_alternative<MoveOffer::DiskImage>(offer.where);
  if (!alerts.show_alert(texts.title, disk_image ? texts.disk_image : texts.elsewhere,
                         {texts.move_button, texts.keep_button})) {
    if (app.startup_checks) app.startup_checks();
    return;
  }

  fs::path temporary;
  auto moved = carry_out(app, offer, temporary);
  if (moved) return;

  // Only failures marked remove_temporary delete it, so a relaunch failure after the rename leaves
  // the installed copy alone.
  if (moved.error().remove_temporary && !temporary.empty()) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
  }
  const std::string line = "could not move to Applications: " + moved.error().text;
  // The app's own logger is used when set; otherwise the global log.
  if (app.log) app.log(line);
  else log_message(line);
  alerts.show_alert(texts.failed_title, texts.failed, {texts.ok_button});
  if (app.startup_checks) app.startup_checks();
}

}  // namespace tavo
