#include "desktop/capture/local_path.h"

#include "core/text.h"

namespace tavo {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      const std::string_view part = path.substr(start, i - start);
      if (part == "." || part == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `lower` is `prefix` exactly, or `prefix` followed by "/".
bool is_at_or_under(std::string_view lower, std::string_view prefix) {
  if (!lower.starts_with(prefix)) return false;
  return lower.size() == prefix.size() || lower[prefix.size()] == '/';
}

}  // namespace

bool is_local_path(std::string_view path) {
  if (has_dot_component(path)) return false;
  if (path.empty()) return false;
  if (path.front() == '/') {
    if (path.size() == 1) return true;
    if (is_separator(path[1])) return false;
    // Only the first few bytes decide; lower-case no more than needed.
    const std::string lower = text::ascii_lower(path.substr(0, 9));
    return !is_at_or_under(lower, "/net") && !is_at_or_under(lower, "/network");
  }
  // Separators and the drive letter are ASCII, so bytes are characters here.
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
}

}  // namespace tavo
