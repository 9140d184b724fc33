#pragma once
// A strict JSON reader for records whose meaning a sloppy parse could change:
// a key repeated in one object, nesting deeper than 128 arrays or objects,
// a byte-order mark, text after the value, a NUL byte anywhere or ill-formed
// UTF-8 inside a string all make the whole text invalid. The ordinary
// nlohmann parser keeps the last of two equal keys, recurses without limit
// and stops reading at a NUL byte, hence this one.
//
// Made for text from outside (the command channel's frames, files a person
// or another program may have written): its time and memory grow linearly
// with the text's length, keys are kept in their order, and repeated keys
// are found through a hash keyed with a per-process secret, so that no
// chosen set of keys makes the lookups slow.
//
// Pure and thread-safe.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavo {

inline constexpr std::size_t kMaxJsonDepth = 128;

// The value, or a short English description of the first violation. Blanks,
// tabs, line feeds and carriage returns may surround the value.
std::expected<nlohmann::ordered_json, std::string> parse_strict_json(std::string_view text);

}  // namespace tavo
