#pragma once
// The control operations through which the page driver plays another
// application on the general pasteboard with any data at all, as a password
// manager, a browser or a screenshot tool would copy it:
//   {"op":"pasteboard.copy","items":[{<type>: <data>, …}, …]}
//        another application copies these items, each with its types in the
//        order given; a type's data is a text (written as its UTF-8 bytes)
//        or {"base64": …} for other bytes. Markers such as
//        "org.nspasteboard.ConcealedType" or "org.nspasteboard.TransientType"
//        are types like any other (usually with the empty text).
//        Answers the new change count.
//   {"op":"pasteboard.read"}
//        answers {"change_count":n,"items":[…]} in the same form, a data
//        that is not UTF-8 as {"base64": …}; nothing is recorded as read.
//
// Thread safety: call once, before the shell runs.

#include <expected>
#include <string>
#include <vector>

#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_shell.h"

namespace tavo {

void add_pasteboard_controls(StandinShell& shell, const StandinPlatform& standin);

// The items of a "pasteboard.copy" message, or why they cannot be read.
std::expected<std::vector<PasteboardItem>, std::string> pasteboard_items_from(const nlohmann::ordered_json& message);
// Items in the form "pasteboard.read" answers.
nlohmann::ordered_json pasteboard_items_to_json(const std::vector<PasteboardItem>& items);

}  // namespace tavo
