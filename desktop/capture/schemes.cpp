#include "desktop/capture/schemes.h"

#include <sodium.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "core/model.h"
#include "core/text.h"
#include "desktop/state/app_state.h"
#include "desktop/capture/icon_cache.h"
#include "desktop/capture/picture_files.h"
#include "desktop/capture/thumbnail.h"
#include "desktop/platform/clock.h"

namespace tavo {

namespace {

constexpr std::string_view kThumbQuery = "&thumb=1";

struct Target {
  std::string_view path;
  std::optional<std::string_view> query;  // the raw text after the first "?"
};

Target split_target(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, std::nullopt};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::string_view without_leading_slashes(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view() : path.substr(first);
}

// An optional sign, then one or more ASCII digits and nothing else, within
// the signed 64-bit range.
std::optional<std::int64_t> parse_id(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range is one larger.
  std::int64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

// Equal, without the time depending on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become their byte; everything else stays.
// The bytes are then read as UTF-8, ill-formed sequences as U+FFFD.
std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(s[i]);
    }
  }
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) text::append_char(out, text::next_char(bytes, pos));
  return out;
}

// The picture clip `id` when it is alive at the time read under the lock.
std::optional<ImageMeta> alive_picture(AppState& state, Clock& clock, std::int64_t id) {
  auto engine = state.history_engine.lock();
  const std::int64_t now = clock.now_ms();
  for (const Clip& clip : engine->clips) {
    if (clip.id != id) continue;
    if (!is_alive(clip, now) || !clip.image) return std::nullopt;
    return clip.image;
  }
  return std::nullopt;
}

std::optional<Bytes> thumbnail_of(AppState& state, const Hash32& hash) {
  const auto path = state.images_dir / thumbnail_name(hash_hex(hash));
  if (auto stored = read_sealed_file(path, state.file_keys, FieldKind::Thumbnail)) return stored;
  const auto picture = read_picture(state.images_dir, state.file_keys, hash);
  if (!picture) return std::nullopt;
  auto made = make_thumbnail(*picture);
  if (!made) return std::nullopt;
  // Served even when it cannot be stored; it is made again next time. The
  // folder is not made here: without it there is no picture either.
  (void)write_sealed_file(path, state.file_keys, FieldKind::Thumbnail, *made);
  return made;
}

}  // namespace

SchemeResponse png_response(Bytes png) {
  return {200, {{"cache-control", "no-store"}, {"content-type", "image/png"}}, std::move(png)};
}

SchemeResponse not_found_response() { return {}; }

SchemeResponse serve_clip_image(AppState& state, Clock& clock, std::string_view target) {
  const Target parts = split_target(target);
  const auto id = parse_id(without_leading_slashes(parts.path));
  if (!id) return not_found_response();
  const auto image = alive_picture(state, clock, *id);
  if (!image || !parts.query) return not_found_response();

  const std::string expected = "key=" + short_id(image->hash);
  const std::string_view query = *parts.query;
  std::optional<Bytes> png;
  if (same_secret(query, expected)) {
    png = read_picture(state.images_dir, state.file_keys, image->hash);
  } else if (query.ends_with(kThumbQuery) &&
             same_secret(query.substr(0, query.size() - kThumbQuery.size()), expected)) {
    png = thumbnail_of(state, image->hash);
  }
  if (!png) return not_found_response();
  return png_response(std::move(*png));
}

SchemeResponse serve_app_icon(AppState& state, Workspace& workspace, Clock& clock, std::string_view target) {
  const std::string bundle = percent_decode(without_leading_slashes(split_target(target).path));
  auto icon = app_icon(state, workspace, clock, bundle);
  if (!icon) return not_found_response();
  return png_response(std::move(*icon));
}

}  // namespace tavo
