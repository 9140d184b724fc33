#include "desktop/platform/strict_json.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavo {

namespace {

using Json = nlohmann::ordered_json;

// SipHash under a key drawn once per process: std::hash is unkeyed, and a
// document could bring thousands of keys that all land in one bucket.
struct KeyHash {
  std::size_t operator()(std::string_view key) const {
    static const std::array<unsigned char, crypto_shorthash_KEYBYTES> secret = [] {
      std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
      if (sodium_init() < 0) std::abort();  // no randomness: nothing safe to go on with
      randombytes_buf(k.data(), k.size());
      return k;
    }();
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(key.data()), key.size(), secret.data());
    std::size_t h = 0;
    static_assert(sizeof h <= sizeof out);
    std::memcpy(&h, out, sizeof h);
    return h;
  }
};

// Builds the value from parser events, refusing what the plain DOM builder
// would silently accept.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& top = stack_.back();
    if (!top.keys.insert(k).second) return fail(fmt::format("duplicate key \"{}\"", k));
    top.pending_key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return fail(fmt::format("invalid JSON at byte {}", position));
  }

  std::string error;
  Json root;

 private:
  struct Frame {
    Json* value;
    std::unordered_set<std::string, KeyHash> keys;
    std::string pending_key;
  };

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  // Places `v` in the open container (or as the root); returns where it went.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // The key is new to this object (key() checked it against the set), so
    // it goes at the end: operator[] would first search the whole object,
    // making a document of n keys cost n squared.
    auto& members = parent.get_ref<Json::object_t&>();
    return &members.emplace_back(std::move(stack_.back().pending_key), std::move(v)).second;
  }

  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Json&& container) {
    if (stack_.size() >= kMaxJsonDepth) {
      return fail(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
    }
    Json* where = place(std::move(container));
    stack_.push_back(Frame{where, {}, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // Pointers stay valid: a container's parent is never changed while the
  // container is open, and only the innermost open container grows.
  std::vector<Frame> stack_;
};

}  // namespace

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
  // nlohmann skips a byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("invalid JSON at byte 0"));
  // nlohmann takes a NUL byte for the end of its input and would never look
  // at what follows it; JSON text holds none anywhere.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(fmt::format("invalid JSON at byte {}: a NUL byte", nul));
  }
  StrictBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("invalid JSON: ") + e.what());
  }
  if (!ok) {
    if (builder.error.empty()) builder.error = "invalid JSON";
    return std::unexpected(std::move(builder.error));
  }
  return std::move(builder.root);
}

}  // namespace tavo
