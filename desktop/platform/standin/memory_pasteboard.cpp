/*
 * Keeps the pasteboard as a list of items, each an ordered list of type and bytes pairs, under one
 * mutex. Every interface call first records itself; the failable ones then ask the recorder
 * whether to fail before touching the content. Only clear and the other-application copies move
 * the change count. set_string and set_data write into the first item through put, and write_items
 * appends whole items. A writer therefore clears first, and every entry it then adds shares the
 * count clear answered.
 */
#include "desktop/platform/standin/memory_pasteboard.h"

#include <algorithm>
#include <utility>

namespace tavo {
namespace {

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Linear search answering the first entry of the type, or null; the pointer points into item and
// is good only while item is unchanged.
const Bytes* entry_of(const PasteboardItem& item, std::string_view type) {
  for (const auto& [t, data] : item.entries) {
    if (t == type) return &data;
  }
  return nullptr;
}

}  // namespace

PasteboardItem make_item(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  PasteboardItem item;
  for (const auto& [type, text] : entries) item.entries.emplace_back(std::string(type), to_bytes(text));
  return item;
}

MemoryPasteboard::MemoryPasteboard(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

// Takes no lock itself: callers hold mutex_ while they use it and the pointer it answers.
const PasteboardItem* MemoryPasteboard::first_with(std::string_view type) const {
  for (const auto& item : items_) {
    if (entry_of(item, type) != nullptr) return &item;
  }
  return nullptr;
}

std::int64_t MemoryPasteboard::change_count() {
  recorder_->record("pasteboard.change_count");
  std::lock_guard lock(mutex_);
  return change_count_;
}

std::optional<std::vector<std::string>> MemoryPasteboard::types() {
  recorder_->record("pasteboard.types");
  if (recorder_->should_fail("pasteboard.types")) return std::nullopt;
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& item : items_) {
    for (const auto& [type, data] : item.entries) {
      // Each type is listed once, in first-seen order over items and entries; an empty pasteboard
      // answers an empty list, not nullopt.
      if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
    }
  }
  return out;
}

std::optional<std::string> MemoryPasteboard::string_for_type(std::string_view type) {
  recorder_->record("pasteboard.string_for_type", std::string(type));
  if (recorder_->should_fail("pasteboard.string_for_type")) return std::nullopt;
  std::lock_guard lock(mutex_);
  const PasteboardItem* item = first_with(type);
  if (item == nullptr) return std::nullopt;
  // first_with found this type in the item, so entry_of cannot be null here.
  const Bytes& data = *entry_of(*item, type);
  return std::string(data.begin(), data.end());
}

std::optional<Bytes> MemoryPasteboard::data_for_type(std::string_view type) {
  recorder_->record("pasteboard.data_for_type", std::string(type));
  if (recorder_->should_fail("pasteboard.data_for_type")) return std::nullopt;
  std::lock_guard lock(mutex_);
  const PasteboardItem* item = first_with(type);
  if (item == nullptr) return std::nullopt;
  return *entry_of(*item, type);
}

std::vector<std::optional<std::string>> MemoryPasteboard::item_strings(std::string_view type) {
  recorder_->record("pasteboard.item_strings", std::string(type));
  // A failure answers an empty list, the same as a pasteboard with no items.
  if (recorder_->should_fail("pasteboard.item_strings")) return {};
  std::lock_guard lock(mutex_);
  std::vector<std::optional<std::string>> out;
  for (const auto& item : items_) {
    const Bytes* data = entry_of(item, type);
    // One element per item, null where that item lacks the type, so positions match the items:
    // file, text, file items give url, nullopt, url.
    out.push_back(data ? std::optional<std::string>(std::string(data->begin(), data->end())) : std::nullopt);
  }
  return out;
}

std::int64_t MemoryPasteboard::clear() {
  recorder_->record("pasteboard.clear");
  std::lock_guard lock(mutex_);
  items_.clear();
  return ++change_count_;
}

bool MemoryPasteboard::put(std::string_view op, std::string_view type, ByteView data) {
  recorder_->record(op, std::string(type));
  if (recorder_->should_fail(op)) return false;
  std::lock_guard lock(mutex_);
  // On an empty pasteboard, the first write creates the item that every later set_string and
  // set_data shares.
  if (items_.empty()) items_.emplace_back();
  auto& entries = items_.front().entries;
  Bytes bytes(data.begin(), data.end());
  for (auto& [t, d] : entries) {
    if (t == type) {
      // Rewriting a type replaces its bytes in place and keeps its position in the type order.
      d = std::move(bytes);
      return true;
    }
  }
  entries.emplace_back(std::string(type), std::move(bytes));
  return true;
}

bool MemoryPasteboard::set_string(std::string_view type, std::string_view text) {
  // The text's bytes are stored as they are, with no conversion.
  return put("pasteboard.set_string", type,
             ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool MemoryPasteboard::set_data(std::string_view type, ByteView data) {
  return put("pasteboard.set_data", type, data);
}

bool MemoryPasteboard::write_items(const std::vector<PasteboardItem>& items) {
  recorder_->record("pasteboard.write_items", std::to_string(items.size()));
  if (recorder_->should_fail("pasteboard.write_items")) return false;
  std::lock_guard lock(mutex_);
  // Appends after anything set_string or set_data put in the first item, and leaves the count
  // alone.
  items_.insert(items_.end(), items.begin(), items.end());
  return true;
}

std::int64_t MemoryPasteboard::copy_from_other_app(std::vector<PasteboardItem> items) {
  // There is no failure check, so another application's copy always lands.
  recorder_->record("pasteboard.other_app_copy", std::to_string(items.size()));
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
  return ++change_count_;
}

std::int64_t MemoryPasteboard::copy_text_from_other_app(std::string_view text) {
  return copy_from_other_app({make_item({{kPasteboardString, text}})});
}

std::vector<PasteboardItem> MemoryPasteboard::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::int64_t MemoryPasteboard::current_change_count() const {
  std::lock_guard lock(mutex_);
  return change_count_;
}

}  // namespace tavo
