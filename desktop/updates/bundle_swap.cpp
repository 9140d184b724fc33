#include "desktop/updates/bundle_swap.h"

#include "desktop/state/io_error.h"

#include <archive.h>
#include <archive_entry.h>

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
  if (archive_read_open_filename(reader.a, package.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected(unpack_error(archive_error(reader.a)));
  }
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected(unpack_error(archive_error(reader.a)));
    const char* name = archive_entry_pathname(entry);
    if (!safe_entry_path(name)) return std::unexpected(unpack_error("an entry lies outside the package"));
    const std::string target = (into / name).string();
    archive_entry_copy_pathname(entry, target.c_str());
    if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
      if (!safe_entry_path(link)) return std::unexpected(unpack_error("an entry lies outside the package"));
      const std::string link_target = (into / link).string();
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

std::expected<void, std::string> replace_bundle(const std::filesystem::path& fresh, const std::filesystem::path& installed,
                                                const std::filesystem::path& set_aside) {
  std::error_code ec;
  const bool had_one = std::filesystem::exists(std::filesystem::symlink_status(installed, ec));
  if (had_one) {
    std::filesystem::rename(installed, set_aside, ec);
    if (ec) return std::unexpected("the application could not be replaced: " + IoError::from_errno(ec.value()).message);
  }
  std::filesystem::rename(fresh, installed, ec);
  if (ec) {
    const std::string why = IoError::from_errno(ec.value()).message;
    if (had_one) std::filesystem::rename(set_aside, installed, ec);
    return std::unexpected("the application could not be replaced: " + why);
  }
  return {};
}

}  // namespace tavo
