#pragma once
// Test-only: a signing key pair of the tests' own in the minisign format,
// signatures made with it (plain or prehashed, any trusted comment), and
// update packages (gzip-compressed tars of an application bundle) built in
// memory.

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::test_support {

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct TestSigningKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  TestSigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The updater's setting: Base64 of the public-key file.
  std::string pubkey_setting() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
    return to_base64("untrusted comment: minisign public key of the tests\n" + to_base64(raw) + "\n");
  }

  std::string sign_raw(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key.data());
    return {reinterpret_cast<const char*>(sig.data()), sig.size()};
  }

  // The manifest's form: Base64 of the signature file over `package`.
  std::string signature(std::string_view package, std::string_view trusted_comment, bool prehashed = true) const {
    std::string message(package);
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(package.data()),
                         package.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(hash.data()), hash.size());
    }
    const std::string sig = sign_raw(message);
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw += sig;
    const std::string global = sign_raw(sig + std::string(trusted_comment));
    return to_base64("untrusted comment: signature from the tests\n" + to_base64(raw) + "\ntrusted comment: " +
                     std::string(trusted_comment) + "\n" + to_base64(global) + "\n");
  }
};

inline std::string signed_for(std::string_view version) {
  return "timestamp:1700000000\tfile:Tavo.app.tar.gz\tversion:" + std::string(version);
}

struct PackageEntry {
  enum Kind { kFile, kFolder, kSymlink, kHardLink, kFifo };
  std::string path;
  Kind kind = kFile;
  std::string data;    // a file's contents, or data a hard link carries
  std::string target;  // a link's
  int mode = 0644;
};

namespace detail {

// Turns the file entry `name` of an uncompressed tar into a hard link to
// `target` that keeps the file's data: the writer drops a hard link's
// data, while a reader that has seen a pax header honours it.
inline void make_hard_link_with_data(std::string& tar, const std::string& name, const std::string& target) {
  for (std::size_t at = 0; at + 512 <= tar.size(); at += 512) {
    char* block = tar.data() + at;
    if (std::string_view(block, name.size() + 1) != std::string_view(name.c_str(), name.size() + 1)) continue;
    if (block[156] != '0') continue;
    block[156] = '1';
    std::memcpy(block + 157, target.c_str(), target.size() + 1);
    std::memset(block + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(block[i]);
    std::snprintf(block + 148, 8, "%06o", sum);
    return;
  }
}

}  // namespace detail

// A tar in the pax format holding `entries` in order: gzip-compressed,
// unless a hard link carries data (the tar is then altered after writing
// and left uncompressed, which the unpacking reads as well). Written as in
// macOS's UTF-8 locale, so that names outside ASCII are stored as UTF-8.
inline std::string make_package(const std::vector<PackageEntry>& entries) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const locale_t previous = utf8 != locale_t{} ? ::uselocale(utf8) : locale_t{};
  struct Restore {
    locale_t previous, utf8;
    ~Restore() {
      if (utf8 == locale_t{}) return;
      ::uselocale(previous);
      ::freelocale(utf8);
    }
  } restore{previous, utf8};
  bool linked_data = false;
  for (const auto& e : entries) linked_data |= e.kind == PackageEntry::kHardLink && !e.data.empty();
  std::string out;
  archive* a = archive_write_new();
  if (!linked_data) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const PackageEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // Sub-second times give every entry a pax header.
    archive_entry_set_mtime(entry, 1700000000, 5);
    const bool file_like = e.kind == PackageEntry::kFile || (e.kind == PackageEntry::kHardLink && !e.data.empty());
    switch (e.kind) {
      case PackageEntry::kFile: archive_entry_set_filetype(entry, AE_IFREG); break;
      case PackageEntry::kFolder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case PackageEntry::kFifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
      case PackageEntry::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case PackageEntry::kHardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        if (e.data.empty()) archive_entry_set_hardlink(entry, e.target.c_str());
        break;
    }
    if (file_like) archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (file_like) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  for (const auto& e : entries) {
    if (e.kind == PackageEntry::kHardLink && !e.data.empty()) detail::make_hard_link_with_data(out, e.path, e.target);
  }
  return out;
}

// A gzip-compressed tar holding `files` (path -> content), in path order.
inline std::string make_package(const std::map<std::string, std::string>& files) {
  std::vector<PackageEntry> entries;
  for (const auto& [path, content] : files) entries.push_back(PackageEntry{.path = path, .data = content});
  return make_package(entries);
}

}  // namespace tavo::test_support
