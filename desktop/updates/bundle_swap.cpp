#include "desktop/updates/bundle_swap.h"

#include "desktop/state/io_error.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <system_error>
#include <unordered_map>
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

// A name as a case-insensitive volume compares it (ASCII letters folded):
// there a later "F" replaces an earlier "f".
std::string folded(std::string key) {
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// What the entries so far have made, folders above them included: nothing
// of it may be replaced (the writer's deferred fix-up of a folder would
// follow a link put in its place), and only its regular files may be the
// target of a hard link.
class UnpackedPaths {
 public:
  enum class Kind { kFolder, kFile, kLink };

  // Notes what an entry makes at `key`; false when that replaces something
  // made before: anything but a folder where a folder is, anything where a
  // file or a link is, or a folder above it that is not one.
  bool note(const std::string& key, Kind kind) {
    const std::string name = folded(key);
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      if (made_.try_emplace(name.substr(0, slash), Kind::kFolder).first->second != Kind::kFolder) return false;
    }
    const auto [at, fresh] = made_.try_emplace(name, kind);
    return fresh || (kind == Kind::kFolder && at->second == Kind::kFolder);
  }
  bool holds_file(const std::string& key) const {
    const auto at = made_.find(folded(key));
    return at != made_.end() && at->second == Kind::kFile;
  }

 private:
  std::unordered_map<std::string, Kind> made_;
};

std::deque<std::string> path_parts(std::string_view path) {
  std::deque<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The system's own limit on the links followed in resolving one path.
constexpr int kMaxLinkHops = 32;

// Whether `path` (relative to `top`) stays below `top` as the file system
// resolves it: name by name, each link on disk followed where it stands
// and before the ".." after it, at most kMaxLinkHops of them. A name not
// on disk counts as a folder.
bool resolves_below(const std::filesystem::path& top, std::string_view path) {
  std::deque<std::string> rest = path_parts(path);
  std::vector<std::string> below;  // where the resolution stands, as names of real folders
  int hops = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (below.empty()) return false;
      below.pop_back();
      continue;
    }
    std::filesystem::path at = top;
    for (const std::string& name : below) at /= name;
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return false;
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(at, ec).native();
      if (ec || ++hops > kMaxLinkHops || target.empty() || target.front() == '/') return false;
      std::deque<std::string> parts = path_parts(target);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      continue;
    }
    below.push_back(std::move(part));
  }
  return true;
}

// Whether every symbolic link below `top` leads, through the links on disk,
// to a place below it: judged once all are there, since a later link can
// change where an earlier one leads.
bool links_stay_below(const std::filesystem::path& top) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    const bool link = it->is_symlink(ec);
    if (ec) return false;
    if (link && !resolves_below(top, it->path().lexically_relative(top).native())) return false;
  }
  return !ec;
}

// Whether nothing but, for a folder, a folder stands at `at` yet: the
// volume's own view of what an earlier entry made, as it may take other
// spellings of a name (Unicode normalisation) for the same one.
bool free_on_disk(const std::filesystem::path& at, bool folder) {
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return errno == ENOENT;
  return folder && S_ISDIR(st.st_mode);
}

// Refuses an entry that could reach outside the package once unpacked, or
// take the place of what an earlier one made; notes what it makes. Where
// symbolic links lead is judged once all are unpacked.
std::expected<void, std::string> check_entry(archive_entry* entry, const std::filesystem::path& root,
                                             UnpackedPaths& made) {
  const char* name = archive_entry_pathname(entry);
  if (!safe_entry_path(name)) return std::unexpected(unpack_error("an entry lies outside the package"));
  const std::string key = entry_key(name);
  const auto type = archive_entry_filetype(entry);
  const char* hard_link = archive_entry_hardlink(entry);
  // Only a folder may stand for the package's folder itself.
  if (key == "." && (type != AE_IFDIR || hard_link != nullptr)) {
    return std::unexpected(unpack_error("an entry lies outside the package"));
  }
  auto kind = UnpackedPaths::Kind::kFile;
  if (hard_link != nullptr) {
    if (!safe_entry_path(hard_link)) return std::unexpected(unpack_error("an entry lies outside the package"));
    if (!made.holds_file(entry_key(hard_link))) {
      return std::unexpected(unpack_error("a hard link leads to something other than a file of the package"));
    }
  } else if (type == AE_IFLNK) {
    kind = UnpackedPaths::Kind::kLink;
  } else if (type == AE_IFDIR) {
    kind = UnpackedPaths::Kind::kFolder;
  } else if (type != AE_IFREG) {
    return std::unexpected(unpack_error("an entry is neither a file, a folder nor a link"));
  }
  if (!made.note(key, kind) || !free_on_disk(root / key, kind == UnpackedPaths::Kind::kFolder)) {
    return std::unexpected(unpack_error("an entry takes the place of an earlier one"));
  }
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
  UnpackedPaths made;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(reader.a)));
    if (auto checked = check_entry(entry, root, made); !checked) return checked;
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
  if (!links_stay_below(root)) return std::unexpected(unpack_error("a symbolic link leads out of the package"));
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
  // Installed, the bundle lies elsewhere: a link that leaves it would lead
  // beside it.
  if (!links_stay_below(bundles.front())) {
    return std::unexpected(unpack_error("a symbolic link leads out of the application"));
  }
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
