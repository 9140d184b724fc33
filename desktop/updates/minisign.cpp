/*
 * Parses minisign public keys and signature files given as Base64 text, and checks them with
 * libsodium's Ed25519. Each parser decodes the outer Base64, splits it into lines, checks the line
 * count and comment prefixes, then decodes the fixed-size binary lines. Callers first run
 * verify_trusted_comment, then may trust signed_version, then run verify_file on the downloaded
 * bytes. The key ids must match in both checks. Plain "Ed" signatures are checked over a memory
 * map of the file; prehashed "ED" ones over a streamed BLAKE2b-512 hash.
 */
#include "desktop/updates/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace tavo {
namespace {

// Prefixes required at the start of the first line and, in signatures, the third line.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// A failed library initialisation ends the process instead of letting verification run
// uninitialised.
void init_sodium() {
  // Safe to call again and from several threads.
  if (sodium_init() < 0) std::abort();
}

// The whole of `text` as Base64 (with padding), or nothing.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Three bytes per four characters plus slack is enough room for any valid input; `out` is then
  // shrunk to the decoded length.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // The `end` check rejects text that decodes only partly, e.g. valid Base64 followed by a stray
  // character.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a small text file, without their line ends; a last empty
// line (after the final line break) is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A trailing "\r" is removed, so files with CRLF line ends parse too; only the empty piece
    // after the final line break disappears, while empty lines in the middle stay.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Maps a file read-only for as long as it lives.
class MappedFile {
 public:
  // On any failure the object stays not ok(), and the destructor still closes an opened
  // descriptor.
  explicit MappedFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    size_ = static_cast<std::size_t>(st.st_size);
    // A zero-length file is not mapped, since mmap cannot map zero bytes; it counts as readable
    // and empty.
    if (size_ == 0) {
      ok_ = true;
      return;
    }
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (data == MAP_FAILED) return;
    data_ = static_cast<const unsigned char*>(data);
    ok_ = true;
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return ok_; }
  // An empty file still yields a non-null pointer (to a literal), so the verify call receives a
  // valid address with size 0.
  const unsigned char* data() const { return data_ != nullptr ? data_ : reinterpret_cast<const unsigned char*>(""); }
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace

// Two lines are required: the untrusted comment, then Base64 of 42 bytes, which are "Ed", bytes
// 2..9 the key id and bytes 10..41 the Ed25519 key.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_file) {
  const auto file = from_base64(base64_file);
  if (!file) return std::unexpected(std::string(kBadPublicKey));
  const auto lines = lines_of(as_text(*file));
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(std::string(kBadPublicKey));
  const auto raw = from_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected(std::string(kBadPublicKey));
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file) {
  const auto file = from_base64(base64_file);
  if (!file) return std::unexpected(std::string(kBadSignatureFormat));
  const auto lines = lines_of(as_text(*file));
  // Exactly four lines; the first and third must carry the untrusted and trusted comment prefixes.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string(kBadSignatureFormat));
  }
  const auto raw = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // Line two must decode to 74 bytes (2 algorithm, 8 key id, 64 signature) and line four to 64
  // bytes. Sizes are checked before the algorithm, so a wrong length reports the format error, not
  // the algorithm one.
  if (!raw || raw->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return std::unexpected(std::string(kBadSignatureFormat));
  }
  MinisignSignature signature;
  // "ED" marks a signature over the hash, "Ed" one over the bytes; any other pair is an unknown
  // algorithm.
  if ((*raw)[0] != 'E') return std::unexpected(std::string(kUnknownAlgorithm));
  if ((*raw)[1] == 'D') signature.prehashed = true;
  else if ((*raw)[1] != 'd') return std::unexpected(std::string(kUnknownAlgorithm));
  std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
  std::memcpy(signature.signature.data(), raw->data() + 10, 64);
  // The trusted comment is the third line after its prefix, kept exactly, since the global
  // signature covers these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

std::expected<void, std::string> verify_trusted_comment(const MinisignKey& key, const MinisignSignature& signature) {
  init_sodium();
  // A differing key id gives its own error before any signature check.
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kWrongKey));
  // The global signature covers the 64 signature bytes followed by the trusted comment text.
  // Altering either, or the comment alone, fails the check.
  std::vector<unsigned char> signed_part(signature.signature.begin(), signature.signature.end());
  signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_part.data(), signed_part.size(),
                                  key.public_key.data()) != 0) {
    return std::unexpected(std::string(kBadGlobalSignature));
  }
  return {};
}

std::optional<std::string> signed_version(const MinisignSignature& signature) {
  std::string_view rest = signature.trusted_comment;
  while (true) {
    const std::size_t end = rest.find('\t');
    const std::string_view field = rest.substr(0, end);
    // Fields are split on tabs, and the first starting with "version:" wins. For
    // "file:p\tversion:1.4.0" the answer is "1.4.0"; with no such field the answer is nothing.
    if (field.starts_with("version:")) return std::string(field.substr(8));
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

std::expected<void, std::string> verify_file(const MinisignKey& key, const MinisignSignature& signature,
                                             const std::filesystem::path& file) {
  init_sodium();
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kWrongKey));
  // The prehashed path streams the file in 64 KiB reads, so memory use does not grow with the
  // package size.
  if (signature.prehashed) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(std::string("the downloaded package cannot be read"));
    crypto_generichash_state state;
    // Unkeyed BLAKE2b with the 64-byte maximum output, the hash an "ED" signature covers.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    // The final partial read sets eof but still has gcount bytes, so they are hashed before the
    // loop ends.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = in.gcount();
      if (got > 0) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(got));
      }
    }
    // Only bad() counts as a read error; eof and fail are the normal end of this loop.
    if (in.bad()) return std::unexpected(std::string("the downloaded package cannot be read"));
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.public_key.data()) != 0) {
      return std::unexpected(std::string(kBadFileSignature));
    }
    return {};
  }
  // The plain algorithm signs the bytes themselves: map them rather than
  // copy them into memory.
  const MappedFile mapped(file);
  // A file that cannot be opened, examined or mapped gives the read error, not a signature
  // mismatch.
  if (!mapped.ok()) return std::unexpected(std::string("the downloaded package cannot be read"));
  if (crypto_sign_verify_detached(signature.signature.data(), mapped.data(), mapped.size(), key.public_key.data()) !=
      0) {
    return std::unexpected(std::string(kBadFileSignature));
  }
  return {};
}

}  // namespace tavo
