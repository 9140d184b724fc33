// The pure half of the log: sanitising a message and formatting the time.

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/text.h"
#include "desktop/state/log.h"

namespace tavo {

namespace {

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

// Letters and digits of any script, plus the characters that appear inside
// addresses and words; everything else separates tokens.
bool is_token_char(char32_t c) {
  switch (c) {
    case U'.': case U'_': case U'%': case U'+': case U'-': case U'@': case U'\'':
      return true;
    default:
      break;
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A non-empty name, an at sign ("%40" counts as one) and a full stop
// somewhere after that first at sign.
bool is_email_like(std::string_view token) {
  std::string probe;
  probe.reserve(token.size());
  for (std::size_t i = 0; i < token.size();) {
    if (token.compare(i, 3, "%40") == 0) {
      probe.push_back('@');
      i += 3;
    } else {
      probe.push_back(token[i++]);
    }
  }
  const std::size_t at = probe.find('@');
  if (at == std::string::npos || at == 0) return false;
  return probe.find('.', at + 1) != std::string::npos;
}

void flush_token(std::string& out, std::string& token) {
  if (token.empty()) return;
  if (is_email_like(token)) {
    out += "[email]";
  } else {
    out += token;
  }
  token.clear();
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::string sanitize_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string token;
  // Decoding and re-encoding each character turns stray bytes into U+FFFD,
  // so the log stays valid UTF-8 whatever a message carried.
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = text::next_char(text, pos);
    if (is_control(c)) c = U' ';
    if (is_token_char(c)) {
      text::append_char(token, c);
    } else {
      flush_token(out, token);
      text::append_char(out, c);
    }
  }
  flush_token(out, token);
  return text::cut_with_ellipsis(out, kLogMaxChars);
}

std::string format_log_time(std::int64_t unix_ms) {
  const std::int64_t secs = floor_div(unix_ms, 1000);
  const std::int64_t days = floor_div(secs, 86'400);
  const std::int64_t day_secs = secs - days * 86'400;

  // Days to a proleptic Gregorian date over 400-year eras, counted from
  // 0000-03-01 so that the leap day ends each year.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, day_secs / 3600,
                     day_secs / 60 % 60, day_secs % 60);
}

}  // namespace tavo
