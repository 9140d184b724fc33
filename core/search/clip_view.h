#pragma once
// Search result rows: what the panel draws for one clip without the clip
// itself. A secret's content never leaves the history core through a row:
// its title and preview are masks.
//
// Pure functions over plain values; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace tavo::search {

enum class ContentKind : std::uint8_t { kText, kLink, kEmail, kColor, kJson, kSecret, kImage, kFiles };

// "text", "link", "email", "color", "json", "secret", "image" or "files".
const char* content_kind_name(ContentKind kind);

struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes = 0;
  std::string key;  // access key of the picture and its thumbnail
  bool operator==(const ImageView&) const = default;
};

struct ClipView {
  std::int64_t id = 0;
  std::string title;
  std::string preview;
  ContentKind kind = ContentKind::kText;
  std::optional<SecretKind> secret;
  std::optional<std::string> source_app;
  std::optional<std::string> source_bundle;
  std::int64_t created_at = 0;
  std::int64_t used_at = 0;
  bool pinned = false;
  std::optional<std::int64_t> collection;
  std::optional<std::int64_t> expires_at;
  bool burn_after_paste = false;
  std::uint64_t chars = 0;  // of the whole text; for a secret, of its real text
  std::uint64_t lines = 0;
  std::optional<ImageView> image;
  std::vector<std::string> files;
  bool formatted = false;
  bool operator==(const ClipView&) const = default;
};

ClipView make_clip_view(const Clip& clip);

// Text, link, email, color or json, judged on the trimmed text.
ContentKind content_kind(std::string_view text);

// The link rule alone (what content_kind calls a link).
bool is_link(std::string_view text);

// The masked display text of a secret of the given kind.
std::string mask_secret(SecretKind kind, std::string_view text);

// The text when it has at most n characters, else its first n and "…".
std::string truncate_chars(std::string_view text, std::size_t n);

// The last component of a path ("/" and "\" both separate); trailing
// separators are ignored; a path of separators only stays whole.
std::string file_base_name(std::string_view path);

// Line feeds plus one for a non-empty last line; at least 1.
std::uint64_t line_count(std::string_view text);

}  // namespace tavo::search
