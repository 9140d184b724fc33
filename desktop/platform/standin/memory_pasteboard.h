#pragma once
// The general pasteboard kept in memory. The program reads and writes it
// through the Pasteboard interface; a test plays every other application
// with copy_from_other_app, which replaces the content and moves the change
// count on by one, as a copy in another application does.
//
// Records every interface call as "pasteboard.<method>" (the type as the
// detail where there is one); copies of other applications are recorded as
// "pasteboard.other_app_copy". These can be made to fail:
//   pasteboard.types            no types list
//   pasteboard.string_for_type  no text
//   pasteboard.data_for_type    no data
//   pasteboard.item_strings     no items
//   pasteboard.set_string, pasteboard.set_data, pasteboard.write_items
//                               not accepted, nothing written
// change_count and clear have no failure on macOS and none here.
//
// Thread safety: every method may be called from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/pasteboard.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

// An item with the given entries, texts given as UTF-8.
PasteboardItem make_item(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

class MemoryPasteboard final : public Pasteboard {
 public:
  explicit MemoryPasteboard(std::shared_ptr<Recorder> recorder);

  std::int64_t change_count() override;
  std::optional<std::vector<std::string>> types() override;
  std::optional<std::string> string_for_type(std::string_view type) override;
  std::optional<Bytes> data_for_type(std::string_view type) override;
  std::vector<std::optional<std::string>> item_strings(std::string_view type) override;
  std::int64_t clear() override;
  bool set_string(std::string_view type, std::string_view text) override;
  bool set_data(std::string_view type, ByteView data) override;
  bool write_items(const std::vector<PasteboardItem>& items) override;

  // Another application copies `items`; answers the new change count.
  std::int64_t copy_from_other_app(std::vector<PasteboardItem> items);
  // Another application copies a plain text.
  std::int64_t copy_text_from_other_app(std::string_view text);

  // The content and count as they are, without recording a call.
  std::vector<PasteboardItem> items() const;
  std::int64_t current_change_count() const;

 private:
  const PasteboardItem* first_with(std::string_view type) const;
  bool put(std::string_view op, std::string_view type, ByteView data);

  const std::shared_ptr<Recorder> recorder_;
  mutable std::mutex mutex_;
  std::vector<PasteboardItem> items_;
  std::int64_t change_count_ = 0;
};

}  // namespace tavo
