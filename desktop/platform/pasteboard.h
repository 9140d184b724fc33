#pragma once
// The system's general pasteboard, which every application copies to and
// pastes from. Its content is a list of items; each item offers its data
// under one or more type identifiers. The change count goes up by one each
// time an application (this one included) clears the pasteboard to write new
// content; writing types after clearing does not move it again.
//
// Reads that address a type without naming an item (types, string_for_type,
// data_for_type) look at the whole pasteboard: `types` lists every type of
// every item, once, in order of first appearance; the two readers answer the
// first item that offers the type.
//
// Thread safety: every method may be called from any thread (the watcher,
// the maintenance thread, the key tap and the command handlers all use it
// directly). A writer's sequence of calls is not atomic: another application
// may write in between, which the change count then shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

// Type identifiers of the data the program reads and writes.
inline constexpr std::string_view kPasteboardString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardHtml = "public.html";
inline constexpr std::string_view kPasteboardRtf = "public.rtf";
inline constexpr std::string_view kPasteboardPng = "public.png";
inline constexpr std::string_view kPasteboardTiff = "public.tiff";
inline constexpr std::string_view kPasteboardFileUrl = "public.file-url";
// Marks a copy as a password that clipboard tools should not keep.
inline constexpr std::string_view kPasteboardConcealed = "org.nspasteboard.ConcealedType";

// One item: its types in the order they were added, each with its data.
// Text is held as its UTF-8 bytes.
struct PasteboardItem {
  std::vector<std::pair<std::string, Bytes>> entries;
  bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  virtual std::int64_t change_count() = 0;

  // Every type on the pasteboard; nothing when the system gives no list.
  virtual std::optional<std::vector<std::string>> types() = 0;

  // The first item's data of `type` as UTF-8 text, or nothing.
  virtual std::optional<std::string> string_for_type(std::string_view type) = 0;
  virtual std::optional<Bytes> data_for_type(std::string_view type) = 0;

  // Per item, in order, that item's text of `type` (nothing for an item
  // without it). Empty when the pasteboard holds no items.
  virtual std::vector<std::optional<std::string>> item_strings(std::string_view type) = 0;

  // Empties the pasteboard and takes it over for writing; answers the new
  // change count.
  virtual std::int64_t clear() = 0;

  // Add `type` to the first item (made when there is none), replacing data
  // already there for that type. False when the data was not accepted.
  virtual bool set_string(std::string_view type, std::string_view text) = 0;
  virtual bool set_data(std::string_view type, ByteView data) = 0;

  // Appends whole items (several files, one item each). False when the
  // pasteboard did not accept them; nothing is then written.
  virtual bool write_items(const std::vector<PasteboardItem>& items) = 0;
};

}  // namespace tavo
