#include "desktop/updates/bundle_swap.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.h"
#include "desktop/state/io_error.h"

namespace tavo {
namespace {

std::string unpack_error(std::string_view why) {
  return "the update package could not be unpacked: " + std::string(why);
}

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// macOS's limit on a path; also bounds how deep a package's folders go.
constexpr std::size_t kMaxPathBytes = 1024;
const std::string kPathTooLong = "a path in the package is longer than 1,024 bytes";

// The system's own limit on the links followed in resolving one path.
constexpr int kMaxLinkHops = 32;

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

// One name as a case- and normalisation-insensitive volume compares it:
// there a later "F" replaces an earlier "f", and "é" one written as "e" and
// a combining accent. A name that is not UTF-8 has only its ASCII letters
// folded.
std::string folded(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !text::is_valid_utf8(name)) return text::ascii_lower(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text::ascii_lower(name);
  const icu::UnicodeString decomposed = nfd->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), status);
  icu::UnicodeString cased;
  for (int32_t at = 0; at < decomposed.length();) {
    const UChar32 c = decomposed.char32At(at);
    cased.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    at += U16_LENGTH(c);
  }
  const icu::UnicodeString once_more = nfd->normalize(cased, status);
  if (U_FAILURE(status)) return text::ascii_lower(name);
  std::string out;
  once_more.toUTF8String(out);
  return out;
}

// Calls `each(name, last)` for every name of a "/"-separated path.
template <typename Each>
bool for_each_name(std::string_view path, Each&& each) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (!each(path.substr(start, slash - start), slash == path.size())) return false;
    start = slash + 1;
  }
  return true;
}

// What the entries so far have made, folders above them included: nothing
// of it may be replaced (the writer's deferred fix-up of a folder would
// follow a link put in its place), and only its regular files may be the
// target of a hard link. Kept as a tree, so that noting an entry costs the
// length of its path.
class UnpackedPaths {
 public:
  enum class Kind { kFolder, kFile, kLink };

  // Notes what an entry makes at `key`; false when that replaces something
  // made before: anything but a folder where a folder is, anything where a
  // file or a link is, or a folder above it that is not one.
  bool note(std::string_view key, Kind kind) {
    if (key == ".") return kind == Kind::kFolder;
    Made* at = &top_;
    return for_each_name(key, [&](std::string_view name, bool last) {
      auto [slot, fresh] = at->below.try_emplace(folded(name));
      if (fresh) slot->second = std::make_unique<Made>(Made{last ? kind : Kind::kFolder, {}});
      at = slot->second.get();
      if (!last) return at->kind == Kind::kFolder;
      return fresh || (kind == Kind::kFolder && at->kind == Kind::kFolder);
    });
  }
  bool holds_file(std::string_view key) const {
    const Made* at = &top_;
    const bool found = for_each_name(key, [&](std::string_view name, bool) {
      const auto slot = at->below.find(folded(name));
      if (slot == at->below.end()) return false;
      at = slot->second.get();
      return true;
    });
    return found && at->kind == Kind::kFile;
  }

 private:
  struct Made {
    Kind kind;
    std::unordered_map<std::string, std::unique_ptr<Made>> below;
  };
  Made top_{Kind::kFolder, {}};
};

// A folder of the package that the system would not let us read.
std::unexpected<std::string> unreadable(int error) {
  return std::unexpected(
      unpack_error("a folder of the package could not be read: " + IoError::from_errno(error).message));
}

// Whether nothing but, for a folder, a folder stands at `at` yet: the
// volume's own view of what an earlier entry made, as it may take other
// spellings of a name for the same one.
std::expected<bool, std::string> free_on_disk(const std::filesystem::path& at, bool folder) {
  struct stat st {};
  if (::lstat(at.c_str(), &st) == 0) return folder && S_ISDIR(st.st_mode);
  if (errno == ENOENT) return true;
  return unreadable(errno);
}

// Refuses an entry that could reach outside the package once unpacked, or
// take the place of what an earlier one made; notes what it makes. Where
// symbolic links lead is judged once all are unpacked.
std::expected<void, std::string> check_entry(archive_entry* entry, const std::filesystem::path& root,
                                             UnpackedPaths& made) {
  const char* name = archive_entry_pathname(entry);
  if (!safe_entry_path(name)) return std::unexpected(unpack_error("an entry lies outside the package"));
  const char* hard_link = archive_entry_hardlink(entry);
  const char* symlink = archive_entry_symlink(entry);
  for (const char* path : {name, hard_link, symlink}) {
    if (path != nullptr && std::strlen(path) > kMaxPathBytes) return std::unexpected(unpack_error(kPathTooLong));
  }
  const std::string key = entry_key(name);
  const auto type = archive_entry_filetype(entry);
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
  const std::string replaces = unpack_error("an entry takes the place of an earlier one");
  if (!made.note(key, kind)) return std::unexpected(replaces);
  auto free = free_on_disk(root / key, kind == UnpackedPaths::Kind::kFolder);
  if (!free) return std::unexpected(free.error());
  if (!*free) return std::unexpected(replaces);
  return {};
}

// The unpacked package as it stands on disk, read once: its folders, its
// links with their targets and everything else, names folded as the volume
// compares them. Where each link leads is resolved once and remembered, so
// that judging every link costs about the length of all their targets.
class PackageOnDisk {
 public:
  // Reads the folder `root` and everything below it.
  std::expected<void, std::string> read(const std::filesystem::path& root) {
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) return unreadable(errno);
    std::vector<std::pair<Node*, std::string>> folders{{&top_, std::string()}};
    std::expected<void, std::string> done;
    while (done && !folders.empty()) {
      auto [folder, path] = std::move(folders.back());
      folders.pop_back();
      done = read_folder(top, *folder, path, folders);
    }
    ::close(top);
    return done;
  }

  // Judges every link: none may be absolute, loop, pass through more than
  // the system's number of links or lead above the package's folder, and
  // none in a folder at the top may lead out of that folder.
  std::expected<void, std::string> judge() {
    for (Node* link : links_) {
      if (auto fault = resolve(*link, kMaxLinkHops - 1); fault != Fault::kNone) return std::unexpected(describe(fault));
      const Node* top = link->parent;
      while (top->depth > 1) top = top->parent;
      // A walk that leaves a folder passes through the one above it.
      if (top->depth == 1 && link->lowest < 1) left_.insert(top);
    }
    return {};
  }

  // The folders at the top, and whether a link in each leads out of it.
  std::vector<UnpackedPackage::TopFolder> top_folders() const {
    std::vector<UnpackedPackage::TopFolder> folders;
    for (const auto& [key, node] : top_.below) {
      if (node->kind != Node::Kind::kFolder) continue;
      folders.push_back({node->name, left_.contains(node.get())});
    }
    return folders;
  }

 private:
  enum class Fault { kNone, kOut, kLoop, kTooMany };

  struct Node;
  // Where a resolution stands: a real folder, and how many names below it
  // that are not on disk (taken as folders, as a file is).
  struct Place {
    const Node* folder;
    int missing = 0;
    int depth() const;
  };
  struct Node {
    enum class Kind { kFolder, kLink, kOther };
    Kind kind = Kind::kFolder;
    Node* parent = nullptr;
    int depth = 0;  // of the folder holding it, plus one; the package's folder is 0
    std::string name;
    std::string target;                                            // a link's
    std::unordered_map<std::string, std::unique_ptr<Node>> below;  // a folder's, by folded name
    // A link's resolution, once made: where it leads, the highest point it
    // passes (as a depth) and the links it follows.
    enum class State { kFresh, kResolving, kResolved } state = State::kFresh;
    Place end{nullptr};
    int lowest = 0;
    int hops = 0;
  };

  std::expected<void, std::string> read_folder(int top, Node& folder, const std::string& path,
                                               std::vector<std::pair<Node*, std::string>>& folders) {
    const int fd =
        path.empty() ? ::dup(top) : ::openat(top, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unreadable(errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return unreadable(error);
    }
    std::expected<void, std::string> done;
    while (done) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) done = unreadable(errno);
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      done = add(dir, folder, path, name, entry->d_type, folders);
    }
    ::closedir(dir);
    return done;
  }

  std::expected<void, std::string> add(DIR* dir, Node& folder, const std::string& path, std::string_view name,
                                       unsigned char type, std::vector<std::pair<Node*, std::string>>& folders) {
    const std::string named(name);
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), named.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unreadable(errno);
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    auto node = std::make_unique<Node>();
    node->parent = &folder;
    node->depth = folder.depth + 1;
    node->name = named;
    if (type == DT_DIR) {
      folders.emplace_back(node.get(), path.empty() ? named : path + "/" + named);
    } else if (type == DT_LNK) {
      node->kind = Node::Kind::kLink;
      std::string target(kMaxPathBytes + 1, '\0');
      const ssize_t length = ::readlinkat(::dirfd(dir), named.c_str(), target.data(), target.size());
      if (length < 0) return unreadable(errno);
      if (static_cast<std::size_t>(length) > kMaxPathBytes) return std::unexpected(unpack_error(kPathTooLong));
      target.resize(static_cast<std::size_t>(length));
      node->target = std::move(target);
      links_.push_back(node.get());
    } else {
      node->kind = Node::Kind::kOther;
    }
    // The unpacking let no two spellings of one name in.
    if (!folder.below.try_emplace(folded(name), std::move(node)).second) {
      return std::unexpected(unpack_error("an entry takes the place of an earlier one"));
    }
    return {};
  }

  // Resolves `link` from the folder holding it, following at most `budget`
  // further links; remembers the result.
  Fault resolve(Node& link, int budget) {
    if (link.state == Node::State::kResolving) return Fault::kLoop;
    if (link.state == Node::State::kResolved) return link.hops > budget ? Fault::kTooMany : Fault::kNone;
    link.state = Node::State::kResolving;
    if (!link.target.empty() && link.target.front() == '/') return Fault::kOut;
    Place at{link.parent};
    int lowest = at.depth();
    int hops = 0;
    Fault fault = Fault::kNone;
    for_each_name(link.target, [&](std::string_view name, bool) {
      if (name.empty() || name == ".") return true;
      if (name == "..") {
        if (at.missing > 0) {
          --at.missing;
        } else if (at.folder->parent != nullptr) {
          at.folder = at.folder->parent;
        } else {
          fault = Fault::kOut;
          return false;
        }
        lowest = std::min(lowest, at.depth());
        return true;
      }
      if (at.missing > 0) {
        ++at.missing;
        return true;
      }
      const auto found = at.folder->below.find(folded(name));
      Node* next = found == at.folder->below.end() ? nullptr : found->second.get();
      if (next == nullptr || next->kind == Node::Kind::kOther) {
        at.missing = 1;
      } else if (next->kind == Node::Kind::kFolder) {
        at.folder = next;
      } else {
        // The link itself is one of the links followed.
        if (hops >= budget) {
          fault = Fault::kTooMany;
          return false;
        }
        fault = resolve(*next, budget - hops - 1);
        if (fault != Fault::kNone) return false;
        hops += 1 + next->hops;
        at = next->end;
        lowest = std::min(lowest, next->lowest);
      }
      return true;
    });
    if (fault != Fault::kNone) return fault;
    link.state = Node::State::kResolved;
    link.end = at;
    link.lowest = lowest;
    link.hops = hops;
    return Fault::kNone;
  }

  static std::string describe(Fault fault) {
    switch (fault) {
      case Fault::kLoop:
        return unpack_error("symbolic links lead in a loop");
      case Fault::kTooMany:
        return unpack_error("a symbolic link passes through more than 32 links");
      default:
        return unpack_error("a symbolic link leads out of the package");
    }
  }

  Node top_;
  std::vector<Node*> links_;
  std::unordered_set<const Node*> left_;  // folders at the top that a link leaves
};

int PackageOnDisk::Place::depth() const { return folder->depth + missing; }

struct ReadArchive {
  archive* a = archive_read_new();
  ~ReadArchive() { archive_read_free(a); }
};
struct WriteDisk {
  archive* a = archive_write_disk_new();
  ~WriteDisk() { archive_write_free(a); }
};

// Names in a package are UTF-8 whatever the program's locale, and the
// archive library converts them to the locale's character set: for the
// unpacking the calling thread uses a UTF-8 one, so that they reach the
// disk as they are.
class Utf8Names {
 public:
  Utf8Names() {
    // Only the character set changes; the rest stays the program's.
    static const locale_t utf8 = [] {
      for (const char* name : {"C.UTF-8", "UTF-8"}) {
        const locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (base == locale_t{}) break;
        if (const locale_t made = ::newlocale(LC_CTYPE_MASK, name, base); made != locale_t{}) return made;
        ::freelocale(base);
      }
      return locale_t{};
    }();
    if (utf8 != locale_t{}) previous_ = ::uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_ != locale_t{}) ::uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_{};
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

std::expected<UnpackedPackage, std::string> unpack_package(const std::filesystem::path& package,
                                                           const std::filesystem::path& into) {
  const Utf8Names utf8_names;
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
    if (auto checked = check_entry(entry, root, made); !checked) return std::unexpected(checked.error());
    const std::string target = (root / archive_entry_pathname(entry)).string();
    archive_entry_copy_pathname(entry, target.c_str());
    if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
      const std::string link_target = (root / link).string();
      archive_entry_copy_hardlink(entry, link_target.c_str());
    }
    if (archive_write_header(writer.a, entry) != ARCHIVE_OK)
      return std::unexpected(unpack_error(archive_error(writer.a)));
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.a, writer.a); !copied) return std::unexpected(copied.error());
    }
    if (archive_write_finish_entry(writer.a) != ARCHIVE_OK) {
      return std::unexpected(unpack_error(archive_error(writer.a)));
    }
  }
  if (archive_write_close(writer.a) != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(writer.a)));
  // Links are judged once all are there, since a later link can change
  // where an earlier one leads.
  PackageOnDisk on_disk;
  if (auto read = on_disk.read(root); !read) return std::unexpected(read.error());
  if (auto judged = on_disk.judge(); !judged) return std::unexpected(judged.error());
  return UnpackedPackage{into, on_disk.top_folders()};
}

std::expected<std::filesystem::path, std::string> unpacked_bundle(const UnpackedPackage& unpacked) {
  std::vector<const UnpackedPackage::TopFolder*> bundles;
  for (const auto& folder : unpacked.top_folders) {
    if (std::filesystem::path(folder.name).extension() == ".app") bundles.push_back(&folder);
  }
  if (bundles.size() != 1) return std::unexpected(std::string("the update package holds no single application"));
  // Installed, the bundle lies elsewhere: a link that leaves it would lead
  // beside it.
  if (bundles.front()->left_by_a_link) {
    return std::unexpected(unpack_error("a symbolic link leads out of the application"));
  }
  return unpacked.folder / bundles.front()->name;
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
