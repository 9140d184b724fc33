#pragma once
// Which applications the paste guard treats as sources of text a user may
// have copied from someone else (browsers, mail, chats, document viewers),
// and which as terminals that run pasted text. Both lists are shared with
// the Windows build, so rows named by an executable ("chrome.exe") stay in
// the data; they never equal a macOS bundle identifier.
//
// Identifiers match an entry when, after lower-casing their ASCII letters,
// they equal it or continue it with a full stop: "com.jetbrains.goland"
// matches "com.jetbrains", "com.microsoft.teams2" does not match
// "com.microsoft.teams".
//
// Everything here is pure and safe to call from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace tavo {

enum class SourceKind : std::uint8_t {
  Browser = 0,
  Mail = 1,
  Chat = 2,
  Document = 3,
};

// "browser", "mail", "chat" or "document".
std::string_view source_kind_name(SourceKind kind);

struct SourceRow {
  std::string_view id;    // lower-case bundle identifier or executable name
  std::string_view name;  // display name
  SourceKind kind;
};

// The 99 catalogue rows, browsers first, then mail, chat and documents.
const std::array<SourceRow, 99>& source_catalogue();

// The 29 identifiers of applications that run pasted text.
const std::array<std::string_view, 29>& terminal_list();

// Whether copies from `bundle` count as coming from a paste source: the
// user's removals win over their additions, which win over the catalogue.
bool source_listed(std::string_view bundle, const SourceChoices& choices);

// Whether `bundle` matches an entry of one of the user's lists.
bool list_matches(const std::vector<std::string>& list, std::string_view bundle);

// Whether pasting into `bundle` runs the text. No user setting changes this.
bool is_terminal(std::string_view bundle);

// False when `identifier` names a Windows executable: the extension of its
// last path component is exactly "exe" (case-sensitive).
bool not_exe_name(std::string_view identifier);

}  // namespace tavo
