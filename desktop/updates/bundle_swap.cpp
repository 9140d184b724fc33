#include "desktop/updates/bundle_swap.h"

#include "desktop/state/io_error.h"

#include <archive.h>
#include <archive_entry.h>

#include <set>
#include <system_error>
#include <vector>

namespace tavo {
namespace {

std::string unpack_error(std::string_view why) { return "the update package could not be unpacked: " + std::string(why); }

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// A relative path without "..": the only kind an entry may have.
bool safe_entry_path(const char* raw) {
  if (raw == nullptr || raw[0] == '\0') return false;
  const std::filesystem::path path(raw);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

// Where an entry lies in the package, spelt one way: "a/./b/" is "a/b".
std::string entry_key(const std::filesystem::path& raw) {
  std::filesystem::path normal = raw.lexically_normal();
  if (!normal.empty() && !normal.has_filename()) normal = normal.parent_path();
  return normal.generic_string();
}

// A symbolic link's target that, read from the link's own folder, never
// steps out of the package's folder.
bool link_stays_inside(const std::string& link_key, const char* target) {
  if (target == nullptr || target[0] == '\0') return false;
  const std::filesystem::path to(target);
  if (to.is_absolute() || to.has_root_name() || to.has_root_directory()) return false;
  int depth = 0;
  for (const auto& part : std::filesystem::path(link_key).parent_path()) {
    if (part != "." && !part.empty()) ++depth;
  }
  for (const auto& part : to) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

// The package's own regular files as unpacked so far: the only targets a
// hard link may have.
class UnpackedFiles {
 public:
  // Whatever lay at `key`, or below it, has been replaced.
  void note(const std::string& key, bool regular_file) {
    files_.erase(key);
    const std::string below = key + "/";
    for (auto it = files_.lower_bound(below); it != files_.end() && it->starts_with(below);) it = files_.erase(it);
    if (regular_file) files_.insert(key);
  }
  bool holds(const std::string& key) const { return files_.contains(key); }

 private:
  std::set<std::string> files_;
};

// Refuses an entry that could reach outside the package once unpacked;
// notes what it leaves at its path.
std::expected<void, std::string> check_entry(archive_entry* entry, UnpackedFiles& files) {
  const char* name = archive_entry_pathname(entry);
  if (!safe_entry_path(name)) return std::unexpected(unpack_error("an entry lies outside the package"));
  const std::string key = entry_key(name);
  const auto type = archive_entry_filetype(entry);
  // Only a folder may stand for the package's folder itself.
  if (key == "." && (type != AE_IFDIR || archive_entry_hardlink(entry) != nullptr)) {
    return std::unexpected(unpack_error("an entry lies outside the package"));
  }
  if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
    if (!safe_entry_path(link)) return std::unexpected(unpack_error("an entry lies outside the package"));
    if (!files.holds(entry_key(link))) {
      return std::unexpected(unpack_error("a hard link leads to something other than a file of the package"));
    }
    files.note(key, true);
    return {};
  }
  if (type == AE_IFLNK) {
    if (!link_stays_inside(key, archive_entry_symlink(entry))) {
      return std::unexpected(unpack_error("a symbolic link leads out of the package"));
    }
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return std::unexpected(unpack_error("an entry is neither a file, a folder nor a link"));
  }
  files.note(key, type == AE_IFREG);
  return {};
}

struct ReadArchive {
  archive* a = archive_read_new();
  ~ReadArchive() { archive_read_free(a); }
};
struct WriteDisk {
  archive* a = archive_write_disk_new();
  ~WriteDisk() { archive_write_free(a); }
};

std::expected<void, std::string> copy_data(archive* from, archive* to) {
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(from, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(from)));
    if (archive_write_data_block(to, block, size, offset) != ARCHIVE_OK) {
      return std::unexpected(unpack_error(archive_error(to)));
    }
  }
}

}  // namespace

std::expected<void, std::string> unpack_package(const std::filesystem::path& package, const std::filesystem::path& into) {
  ReadArchive reader;
  WriteDisk writer;
  if (reader.a == nullptr || writer.a == nullptr) return std::unexpected(unpack_error("out of memory"));
  archive_read_support_filter_gzip(reader.a);
  archive_read_support_format_tar(reader.a);
  archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                               ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // Entries are written to absolute paths, and the link check refuses a
  // link anywhere along one: the folder's own path must have none.
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(into, ec);
  if (ec) return std::unexpected(unpack_error(IoError::from_errno(ec.value()).message));
  if (archive_read_open_filename(reader.a, package.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected(unpack_error(archive_error(reader.a)));
  }
  UnpackedFiles files;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(reader.a)));
    if (auto checked = check_entry(entry, files); !checked) return checked;
    const std::string target = (root / archive_entry_pathname(entry)).string();
    archive_entry_copy_pathname(entry, target.c_str());
    if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
      const std::string link_target = (root / link).string();
      archive_entry_copy_hardlink(entry, link_target.c_str());
    }
    if (archive_write_header(writer.a, entry) != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(writer.a)));
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.a, writer.a); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.a) != ARCHIVE_OK) {
      return std::unexpected(unpack_error(archive_error(writer.a)));
    }
  }
  if (archive_write_close(writer.a) != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(writer.a)));
  return {};
}

std::expected<std::filesystem::path, std::string> unpacked_bundle(const std::filesystem::path& unpacked) {
  std::error_code ec;
  std::vector<std::filesystem::path> bundles;
  for (const auto& entry : std::filesystem::directory_iterator(unpacked, ec)) {
    if (entry.path().extension() == ".app" && entry.is_directory(ec) && !entry.is_symlink(ec)) {
      bundles.push_back(entry.path());
    }
  }
  if (ec || bundles.size() != 1) return std::unexpected(std::string("the update package holds no single application"));
  return bundles.front();
}

std::expected<void, SwapFailure> replace_bundle(AppBundle& app, const std::filesystem::path& fresh,
                                                const std::filesystem::path& installed,
                                                const std::filesystem::path& set_aside) {
  const auto failure = [](const PlatformError& error) {
    return "the application could not be replaced: " + error.message;
  };
  std::error_code ec;
  const bool had_one = std::filesystem::exists(std::filesystem::symlink_status(installed, ec));
  if (had_one) {
    if (auto aside = app.set_aside(installed, set_aside); !aside) {
      return std::unexpected(SwapFailure{failure(aside.error())});
    }
  }
  auto placed = app.put_in_place(fresh, installed);
  if (placed) return {};
  const bool back = !had_one || app.put_in_place(set_aside, installed).has_value();
  return std::unexpected(SwapFailure{failure(placed.error()), !back});
}

}  // namespace tavo
