#pragma once
// The paste guard's command-risk classifier: for one text and the
// application it was copied from, whether pasting it into a terminal needs a
// second confirmation, and why.
//
// Pure functions of their inputs and the fixed pattern tables (patterns.h);
// they know nothing of windows, keys or the pasteboard. The compiled tables
// are built once per process on first use and shared read-only, so every
// function here may run on any number of threads at once. None can fail.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/guard/verdict.h"
#include "core/model.h"

namespace tavo {

// Only this many leading bytes of a text are examined (cut back to a
// character boundary), so a huge clip costs no more than a 64 KiB one.
inline constexpr std::size_t kExaminedBytes = 65536;

// The bundle identifier given to clips that arrive through Universal
// Clipboard: such a source qualifies whether or not it is listed.
inline constexpr std::string_view kUniversalClipboard = "com.apple.universal-clipboard";

// The verdict for pasting `text`, copied from `source_bundle` (none when
// unknown), into a terminal. `choices` are the user's changes to the source
// catalogue.
GuardVerdict assess_paste(std::string_view text, std::optional<std::string_view> source_bundle,
                          const SourceChoices& choices);

// The pattern classification of a text: the lower of its classification as
// is and after removing the seams of concatenated strings ("iw"+"r") and
// backticks between letters (r`m). A reason code 0-7, or kNoReason.
std::uint8_t command_class(std::string_view text);

// One pass of the pattern tables over a text: the lowest of the command
// table, the weak/second tables (with the Base64-run rule) and the disguise
// findings (the disguise pattern, or a word mixing ASCII letters with Greek
// or Cyrillic ones). A reason code 0-7, or kNoReason.
std::uint8_t classify(std::string_view text);

// Characters that render as nothing or look like something else: most
// controls (not TAB, LF, CR), soft hyphen, zero-width and direction marks,
// invisible fillers, variation selectors U+FE00-FE0D, tags and the like.
bool is_hidden_char(char32_t c);

}  // namespace tavo
