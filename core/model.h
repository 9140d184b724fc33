#pragma once
// The plain records of the history core: clips, collections, the capture
// settings and the core's error value. They are owned values with no
// behaviour beyond their rules; the engine that holds them is guarded by the
// application's history lock, so nothing here is synchronised.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/compact.h"

namespace tavo {

using Hash32 = std::array<std::uint8_t, 32>;

// Secret kinds as stored in Clip::secret (one byte). kNoSecret means "none".
enum class SecretKind : std::uint8_t {
  Concealed = 0,
  StripeKey = 1,
  AwsAccessKey = 2,
  GithubToken = 3,
  OpenAiKey = 4,
  AnthropicKey = 5,
  SlackToken = 6,
  Jwt = 7,
  PrivateKey = 8,
  CreditCard = 9,
  Iban = 10,
};
inline constexpr std::uint8_t kNoSecret = 255;

// The name under which views, message keys and search rows carry a kind
// ("concealed", "stripe_key", …); empty for an unknown code.
const char* secret_kind_name(std::uint8_t code);

struct ImageMeta {
  Hash32 hash{};             // content hash of the PNG data
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  std::uint32_t bytes = 0;   // size of the PNG data
  bool operator==(const ImageMeta&) const = default;
};

// What the search and the identical-text check know of a clip without
// reading its text or its source name: made from the clip's text, files,
// picture, secret kind and source name by `refresh_digest`
// (core/search/digest.h), which every change of those fields in the history
// core runs. A clip whose digest was never made, or no longer fits the
// clip's shape, is read whole, as if it had none.
//
// A cache, not part of the clip's value: two digests always compare equal.
struct ClipDigest {
  std::uint64_t stamp = 0;      // the shape the digest was made for; 0: none
  std::uint64_t text_hash = 0;  // of `text`
  // Characters of the search haystack once folded, as bits of a 64-bit set
  // (one bit per letter and digit, the rest hashed): present, present at
  // least twice, and present where a word starts (any bonus of the matcher).
  std::uint64_t chars = 0;
  std::uint64_t repeated = 0;
  std::uint64_t starts = 0;
  std::uint64_t pairs[2] = {0, 0};  // hashed set of neighbouring characters
  std::uint32_t app_hash = 0;       // of `source_app`
  std::uint32_t haystack_chars = 0;
  // Words laid out by core/search/digest.h, the first of which tells how
  // many follow; copied with the digest. One pointer wide, so the digest
  // stays small in every clip.
  class Detail {
   public:
    Detail() = default;
    explicit Detail(std::unique_ptr<std::uint64_t[]> words) : words_(std::move(words)) {}
    Detail(const Detail& other) { *this = other; }
    Detail& operator=(const Detail& other) {
      if (this == &other) return *this;
      words_.reset();
      if (other.words_) {
        const std::uint64_t head = other.words_[0];
        const std::size_t size = 1 + (head & 0xFFFFFFFFu) + 2 * (head >> 32);
        words_ = std::make_unique<std::uint64_t[]>(size);
        for (std::size_t i = 0; i < size; ++i) words_[i] = other.words_[i];
      }
      return *this;
    }
    Detail(Detail&&) noexcept = default;
    Detail& operator=(Detail&&) noexcept = default;
    const std::uint64_t* get() const { return words_.get(); }
    explicit operator bool() const { return words_ != nullptr; }

   private:
    std::unique_ptr<std::uint64_t[]> words_;
  };
  // Of a longer haystack only, made by the search the first time it needs
  // it (under the history lock, like every use of the clips): a hashed set
  // of how its words begin and, for a long one, the character sets of each
  // stretch of it. Empty until made.
  mutable Detail detail;
  bool operator==(const ClipDigest&) const { return true; }
};

// A clip: 200 bytes. The members the search's filter reads for every clip
// (the text's size, the digest, the secret kind, pinned, expiry, collection,
// source name, and the picture and file list the digest's check looks at)
// come first, together in 160 bytes; rare members take a
// pointer at most: source names are shared (a history names a handful of
// applications), the picture is boxed. (Aligning clips to cache lines would
// make the list an over-aligned allocation, which the C library serves from
// its heap and returns to the system less well: loading then faults more
// pages than it saves.)
struct Clip {
  std::string text;
  ClipDigest digest;  // beside the text: the identical-text check reads both
  OptionalInt64 expires_at;
  OptionalInt64 collection_id;
  SharedName source_app;
  bool pinned = false;
  std::uint8_t secret = kNoSecret;
  bool burn_after_paste = false;
  bool formatted = false;
  Boxed<ImageMeta> image;
  std::vector<std::string> files;
  std::int64_t id = 0;  // > 0 stored row id; < 0 memory-only
  std::int64_t created_at = 0;
  std::int64_t used_at = 0;
  SharedName source_bundle;
  bool operator==(const Clip&) const = default;
};

// A clip is alive while it is pinned, filed in a collection, without expiry,
// or before its expiry. A clip whose expiry equals `now` is gone.
bool is_alive(const Clip& clip, std::int64_t now);

struct Collection {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  std::int64_t position = 0;
  bool operator==(const Collection&) const = default;
};

// The user's changes to the paste guard's catalogue of source applications.
struct SourceChoices {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  bool operator==(const SourceChoices&) const = default;
};

// Capture settings: the "capture" object of the configuration. Field order
// is the JSON key order.
struct Settings {
  std::uint64_t max_chars = 256000;
  std::int64_t retention_days = 90;
  std::int64_t concealed_ttl_secs = 20;
  std::int64_t secret_ttl_secs = 300;
  bool keep_concealed_briefly = true;
  bool ignore_transient = true;
  bool ignore_auto_generated = true;
  bool detect_secrets = true;
  std::vector<std::string> ignored_apps;
  std::optional<std::vector<std::string>> offered_apps;
  std::string merge_separator;
  std::string combine_separator = "\n";
  bool replace_extended = true;
  std::int64_t replace_window_secs = 30;
  bool record_images = true;
  bool record_remote = true;
  SourceChoices paste_sources;
  bool operator==(const Settings&) const = default;
};

// The password managers and system credential apps ignored by default.
const std::vector<std::string>& default_ignored_apps();

Settings default_settings();

// Cuts the separators to 64 characters, clamps the replace window to
// 0..3600 seconds and cleans both source lists. Idempotent.
Settings normalize_settings(Settings settings);

// Trimmed, ASCII-lower-cased, non-empty, distinct entries in first-seen
// order, at most 200.
std::vector<std::string> normalize_app_list(const std::vector<std::string>& entries);

// ---------------------------------------------------------------------------
// Errors

// An error of the database layer: SQLite's result code and its message.
struct DbError {
  int code = 0;
  std::string message;
  bool operator==(const DbError&) const = default;
};
std::string debug_error(const DbError& e);

// The vault's one error: a sealed value that does not open.
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
std::string to_string(const Unreadable&);   // "data does not open with this key"
std::string debug_error(const Unreadable&);  // "Unreadable"

class HistoryError {
 public:
  enum class Kind {
    Db,
    NotFound,
    CollectionNotFound,
    InvalidName,
    InvalidColor,
    SecretNotKept,
    SecretProtected,
    InvalidText,
    NotText,
    WrongKey,
    Unreadable,
  };

  HistoryError(DbError e);     // NOLINT: converts, as the database layer's errors do
  HistoryError(Unreadable e);  // NOLINT
  static HistoryError not_found(std::int64_t id);
  static HistoryError collection_not_found(std::int64_t id);
  static HistoryError of(Kind kind);  // a variant without payload

  Kind kind() const { return kind_; }
  // The clip or collection id of NotFound / CollectionNotFound.
  std::int64_t id() const { return id_; }
  // The cause of Db; null for every other variant.
  const DbError* db() const { return kind_ == Kind::Db ? &db_ : nullptr; }

  // The fixed English text that failing commands answer to the pages.
  std::string message() const;
  // The variant name with its payload, e.g. "NotFound(42)".
  std::string debug() const;

  bool operator==(const HistoryError&) const = default;

 private:
  explicit HistoryError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::int64_t id_ = 0;
  DbError db_;
};

inline std::string debug_error(const HistoryError& e) { return e.debug(); }

}  // namespace tavo
