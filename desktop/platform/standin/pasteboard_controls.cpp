#include "desktop/platform/standin/pasteboard_controls.h"

#include <sodium.h>

#include <string>
#include <utility>

#include "core/text.h"

namespace tavo {

namespace {

using json = nlohmann::ordered_json;
using Result = StandinShell::ControlResult;

constexpr std::string_view kBase64 = "base64";

std::optional<Bytes> decode_base64(const std::string& text) {
  // Every four base64 characters give at most three bytes; the extra three leave room for a last
  // partial group, so "AA==" gets 6 bytes of room and decodes to 1.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, the whole text must decode, so stray
  // characters such as "@@" make the call fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Shrinks the buffer to the bytes actually written.
  out.resize(length);
  return out;
}

std::string encode_base64(const Bytes& bytes) {
  // The encoded length counts a terminating zero, so 4 bytes give room for 9 characters, of which
  // 8 are text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// A string gives its bytes as they stand, the empty string giving no bytes. An object must hold
// exactly the one key "base64" with a string, so {"base64":"AA==","more":1}, a number or a list
// give nothing.
std::optional<Bytes> data_of(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return Bytes(text.begin(), text.end());
  }
  if (value.is_object() && value.size() == 1 && value.contains(kBase64) && value[kBase64].is_string()) {
    return decode_base64(value[kBase64].get<std::string>());
  }
  return std::nullopt;
}

}  // namespace

// A missing or non-list "items" is refused, while an empty list gives no items. ordered_json keeps
// keys in the order given, so each item's types keep the message's order.
std::expected<std::vector<PasteboardItem>, std::string> pasteboard_items_from(const json& message) {
  const auto it = message.find("items");
  if (it == message.end() || !it->is_array()) return std::unexpected(std::string("items expected as a list"));
  std::vector<PasteboardItem> items;
  for (const json& entry : *it) {
    if (!entry.is_object()) return std::unexpected(std::string("an item is an object of types and their data"));
    PasteboardItem item;
    for (const auto& [type, value] : entry.items()) {
      if (type.empty()) return std::unexpected(std::string("a type needs a name"));
      auto data = data_of(value);
      if (!data) return std::unexpected("the data of " + type + " is a text or {\"base64\": …}");
      item.entries.emplace_back(type, std::move(*data));
    }
    items.push_back(std::move(item));
  }
  return items;
}

json pasteboard_items_to_json(const std::vector<PasteboardItem>& items) {
  json out = json::array();
  for (const PasteboardItem& item : items) {
    json entry = json::object();
    for (const auto& [type, data] : item.entries) {
      // Views the bytes as characters so they can be checked as UTF-8 without a copy.
      const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
      entry[type] = text::is_valid_utf8(text) ? json(std::string(text)) : json{{kBase64, encode_base64(data)}};
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void add_pasteboard_controls(StandinShell& shell, const StandinPlatform& standin) {
  // The handlers hold this copy rather than the StandinPlatform reference they were given.
  auto pasteboard = standin.pasteboard;
  shell.on_control("pasteboard.copy", [pasteboard](const json& m) -> Result {
    auto items = pasteboard_items_from(m);
    // A message that cannot be read answers its reason and copies nothing.
    if (!items) return std::unexpected(std::move(items.error()));
    return json(pasteboard->copy_from_other_app(std::move(*items)));
  });
  shell.on_control("pasteboard.read", [pasteboard](const json&) -> Result {
    return json{{"change_count", pasteboard->current_change_count()},
                {"items", pasteboard_items_to_json(pasteboard->items())}};
  });
}

}  // namespace tavo
