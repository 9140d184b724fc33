#include "core/search/clip_view.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "core/vault.h"

namespace tavo::search {
namespace {

constexpr std::size_t kTitleChars = 200;
constexpr std::size_t kPreviewChars = 4000;
constexpr std::string_view kBullets8 = "••••••••";

bool has_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (text::is_white_space(text::next_char(s, pos))) return true;
  }
  return false;
}

bool is_link_trimmed(std::string_view t) {
  return (t.starts_with("http://") || t.starts_with("https://")) && !has_white_space(t);
}

bool is_hex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool is_color(std::string_view t) {
  if (!t.starts_with('#')) return false;
  if (t.size() != 4 && t.size() != 7 && t.size() != 9) return false;  // hex digits are one byte each
  return std::all_of(t.begin() + 1, t.end(), is_hex);
}

bool is_email(std::string_view t) {
  if (t.find('@', 1) == std::string_view::npos) return false;  // an "@" with something before it
  const std::string_view domain = t.substr(t.find('@') + 1);
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.')) return false;
  if (t.ends_with('.')) return false;
  return !has_white_space(t);
}

bool is_json(std::string_view t) {
  if (!t.starts_with('{') && !t.starts_with('[')) return false;
  try {
    return nlohmann::json::accept(t);
  } catch (...) {
    return false;
  }
}

std::u32string to_chars(std::string_view s) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(text::next_char(s, pos));
  return out;
}

void append_chars(std::string& out, const std::u32string& chars, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) text::append_char(out, chars[i]);
}

// Words rejoined with single blanks and cut to `n` characters with "…",
// reading no further into the text than the cut needs.
std::string collapsed_title(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_char(s, pos);
    if (text::is_white_space(c)) {
      pending_blank = count > 0;
      continue;
    }
    const std::size_t needed = pending_blank ? 2 : 1;
    if (count + needed > n) {
      // The collapsed text goes on beyond n characters: cut it there.
      if (pending_blank && count < n) out.push_back(' ');
      out.append(text::kEllipsis);
      return out;
    }
    if (pending_blank) out.push_back(' ');
    out.append(s.substr(at, pos - at));
    count += needed;
    pending_blank = false;
  }
  return out;
}

}  // namespace

const char* content_kind_name(ContentKind kind) {
  switch (kind) {
    case ContentKind::kText: return "text";
    case ContentKind::kLink: return "link";
    case ContentKind::kEmail: return "email";
    case ContentKind::kColor: return "color";
    case ContentKind::kJson: return "json";
    case ContentKind::kSecret: return "secret";
    case ContentKind::kImage: return "image";
    case ContentKind::kFiles: return "files";
  }
  return "text";
}

bool is_link(std::string_view text) { return is_link_trimmed(text::trim(text)); }

ContentKind content_kind(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (is_link_trimmed(t)) return ContentKind::kLink;
  if (is_color(t)) return ContentKind::kColor;
  if (is_email(t)) return ContentKind::kEmail;
  if (is_json(t)) return ContentKind::kJson;
  return ContentKind::kText;
}

std::string mask_secret(SecretKind kind, std::string_view text) {
  const std::u32string t = to_chars(text::trim(text));
  std::string out;
  switch (kind) {
    case SecretKind::StripeKey:
    case SecretKind::AwsAccessKey:
    case SecretKind::GithubToken:
    case SecretKind::OpenAiKey:
    case SecretKind::AnthropicKey:
    case SecretKind::SlackToken: {
      if (t.size() < 16) return std::string(kBullets8);
      std::size_t prefix = 4;
      for (std::size_t i = 0; i < 12; ++i) {
        if (t[i] == U'_' || t[i] == U'-') prefix = i + 1;
      }
      append_chars(out, t, 0, prefix);
      out.append(kBullets8);
      append_chars(out, t, t.size() - 4, t.size());
      return out;
    }
    case SecretKind::Jwt:
      return "eyJ" + std::string(kBullets8);
    case SecretKind::PrivateKey:
      return "-----BEGIN PRIVATE KEY----- " + std::string(kBullets8);
    case SecretKind::CreditCard: {
      std::u32string digits;
      for (const char32_t c : t) {
        if (c >= U'0' && c <= U'9') digits.push_back(c);
      }
      out = "•••• •••• •••• ";
      append_chars(out, digits, digits.size() - std::min<std::size_t>(4, digits.size()), digits.size());
      return out;
    }
    case SecretKind::Iban:
      append_chars(out, t, 0, std::min<std::size_t>(4, t.size()));
      out.append(" ").append(kBullets8).append(" ");
      append_chars(out, t, t.size() - std::min<std::size_t>(2, t.size()), t.size());
      return out;
    case SecretKind::Concealed:
    default:  // an unknown kind shows nothing of its text either
      return std::string(kBullets8) + "••••";
  }
}

std::string truncate_chars(std::string_view text, std::size_t n) { return text::cut_with_ellipsis(text, n); }

std::string file_base_name(std::string_view path) {
  std::string_view p = path;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const std::size_t sep = p.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
  return std::string(name.empty() ? path : name);
}

std::uint64_t line_count(std::string_view text) {
  const auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t last = text.rfind('\n');
  const bool tail = last == std::string_view::npos ? !text.empty() : last + 1 < text.size();
  return std::max<std::uint64_t>(1, feeds + (tail ? 1 : 0));
}

ClipView make_clip_view(const Clip& clip) {
  ClipView v;
  v.id = clip.id;
  if (clip.secret != kNoSecret) {
    const auto kind = static_cast<SecretKind>(clip.secret);
    v.kind = ContentKind::kSecret;
    v.secret = kind;
    v.title = mask_secret(kind, clip.text);
    v.preview = v.title;
  } else if (clip.image) {
    v.kind = ContentKind::kImage;
  } else if (!clip.files.empty()) {
    v.kind = ContentKind::kFiles;
    std::string names;
    std::string paths;
    for (std::size_t i = 0; i < clip.files.size(); ++i) {
      if (i > 0) {
        names.append(", ");
        paths.push_back('\n');
      }
      names.append(file_base_name(clip.files[i]));
      paths.append(clip.files[i]);
    }
    v.title = truncate_chars(names, kTitleChars);
    v.preview = std::move(paths);
  } else {
    v.kind = content_kind(clip.text);
    v.title = collapsed_title(clip.text, kTitleChars);
    v.preview = truncate_chars(clip.text, kPreviewChars);
  }
  v.source_app = clip.source_app;
  v.source_bundle = clip.source_bundle;
  v.created_at = clip.created_at;
  v.used_at = clip.used_at;
  v.pinned = clip.pinned;
  v.collection = clip.collection_id;
  v.expires_at = clip.expires_at;
  v.burn_after_paste = clip.burn_after_paste;
  v.chars = text::char_count(clip.text);
  v.lines = line_count(clip.text);
  if (clip.image) {
    v.image = ImageView{clip.image->width, clip.image->height, clip.image->bytes, short_id(clip.image->hash)};
  }
  v.files = clip.files;
  v.formatted = clip.formatted;
  return v;
}

}  // namespace tavo::search
