/*
 * Tests the argument readers table by table. Each case builds a request from a command name and
 * JSON text, or gives it a bytes payload, then runs one reader on one key and compares a single
 * string: "ok " plus a rendering of the value, or "err " plus the full error text. Type-erased
 * Reader wrappers let readers with different result types share one table. The err helper builds
 * each expected error through arg_error, so a case spells out only the detail. A second test
 * checks that a config of the wrong shape is refused with the argument-error prefix naming config,
 * without pinning down the detail.
 */
#include "desktop/commands/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;

// A null args_json stands for a request that carries bytes instead of JSON arguments. Every reader
// is expected to refuse such a request with the bytes-payload detail, whatever the bytes are.
// Json::parse throws on malformed text, so each args string in the tables must be valid JSON.
Request request_of(std::string command, const char* args_json) {
  Request r;
  r.name = std::move(command);
  if (args_json) {
    r.args = Json::parse(args_json);
  } else {
    r.args = BytesPayload{0x7b, 0x7d};
  }
  return r;
}

// Folding success and failure into one prefixed string lets a single EXPECT_EQ check both the
// outcome and the value. A case that expects an error but gets a value, or the reverse, then shows
// both strings in the failure message.
template <class T>
std::string render(const ArgResult<T>& r, std::function<std::string(const T&)> show) {
  return r ? "ok " + show(*r) : "err " + r.error();
}

// Renders a scope the way the table expects it, for example "collection 3". The collection id
// appears only for the collection kind.
std::string show_scope(const search::Scope& s) {
  switch (s.kind) {
    case search::Scope::Kind::kAll: return "all";
    case search::Scope::Kind::kPinned: return "pinned";
    case search::Scope::Kind::kCollection: return fmt::format("collection {}", s.collection_id);
  }
  // Reached only when kind holds a value outside the three enumerators.
  return "?";
}

using Reader = std::function<std::string(const Request&, std::string_view)>;

// Each Reader adapts one typed reader to the common signature, so that rows of different result
// types fit in one array.
const Reader kI64 = [](const Request& r, std::string_view k) {
  return render<std::int64_t>(i64_arg(r, k), [](auto v) { return std::to_string(v); });
};
const Reader kOptI64 = [](const Request& r, std::string_view k) {
  return render<std::optional<std::int64_t>>(opt_i64_arg(r, k),
                                             [](auto v) { return v ? std::to_string(*v) : "none"; });
};
const Reader kOptBool = [](const Request& r, std::string_view k) {
  return render<bool>(opt_bool_arg(r, k), [](bool v) { return v ? "true" : "false"; });
};
const Reader kBool = [](const Request& r, std::string_view k) {
  return render<bool>(bool_arg(r, k), [](bool v) { return v ? "true" : "false"; });
};
const Reader kText = [](const Request& r, std::string_view k) {
  return render<std::string>(text_arg(r, k), [](const std::string& v) { return v; });
};
const Reader kOptText = [](const Request& r, std::string_view k) {
  return render<std::optional<std::string>>(opt_text_arg(r, k), [](const auto& v) { return v ? *v : "none"; });
};
// fmt's shortest round-trip formatting prints 120.5 as "120.5" and a whole double such as -3.0 as
// "-3". This is why the whole-number row expects "ok -3".
const Reader kNumber = [](const Request& r, std::string_view k) {
  return render<double>(number_arg(r, k), [](double v) { return fmt::format("{}", v); });
};
// fmt/ranges prints a vector as "[3, -1, 3]" and quotes strings, as in ["a", "b"]. The list rows
// compare against exactly that form.
const Reader kIds = [](const Request& r, std::string_view k) {
  return render<std::vector<std::int64_t>>(ids_arg(r, k), [](const auto& v) { return fmt::format("{}", v); });
};
const Reader kTexts = [](const Request& r, std::string_view k) {
  return render<std::vector<std::string>>(text_list_arg(r, k), [](const auto& v) { return fmt::format("{}", v); });
};
const Reader kScope = [](const Request& r, std::string_view k) {
  return render<search::Scope>(scope_arg(r, k), show_scope);
};
// Any value other than kPaste renders as "keys", which is enough while the readers yield only
// those two names.
const Reader kPermission = [](const Request& r, std::string_view k) {
  return render<PermissionName>(permission_arg(r, k),
                                [](PermissionName p) { return p == PermissionName::kPaste ? "paste" : "keys"; });
};
// The "after" rendering carries secs, so the u64-maximum row checks that the full value survives
// the read.
const Reader kExpiry = [](const Request& r, std::string_view k) {
  return render<ExpiryArg>(expiry_arg(r, k), [](const ExpiryArg& e) {
    switch (e.kind) {
      case ExpiryArg::Kind::After: return fmt::format("after {}", e.secs);
      case ExpiryArg::Kind::AfterPaste: return std::string("after_paste");
      case ExpiryArg::Kind::Never: return std::string("never");
    }
    return std::string("?");
  });
};
// Only open, quit and update are shown. In the seven-element array row this checks that the first,
// sixth and seventh elements land in those fields: ["o","p","s","c","t","q","u {version}"] gives
// "o|q|u {version}".
const Reader kLabels = [](const Request& r, std::string_view k) {
  return render<TrayLabels>(tray_labels_arg(r, k),
                            [](const TrayLabels& l) { return fmt::format("{}|{}|{}", l.open, l.quit, l.update); });
};
// Title and ok_button are shown. In the eight-element array row the last element becomes
// ok_button, giving "t|ok".
const Reader kMoveTexts = [](const Request& r, std::string_view k) {
  return render<Texts>(texts_arg(r, k), [](const Texts& t) { return fmt::format("{}|{}", t.title, t.ok_button); });
};
// Only the theme name is shown. The empty-record row expects "system", the theme a Config gets
// when the record names none and carries only unknown keys.
const Reader kConfig = [](const Request& r, std::string_view k) {
  return render<Config>(config_arg(r, k), [](const Config& c) { return std::string(theme_name(c.theme)); });
};

// One row of the table: a label for SCOPED_TRACE, the request to build, the reader and key to run,
// and the whole expected string, including its "ok " or "err " prefix.
struct Case {
  const char* what;
  const char* command;
  const char* args;  // JSON text; null for a bytes payload
  Reader reader;
  const char* key;
  std::string expected;
};

// Wraps arg_error so the expected text follows whatever outer template it produces. Only the
// detail in each row is written out literally.
std::string err(const char* key, const char* command, const std::string& detail) {
  return "err " + arg_error(key, command, detail);
}

// Walks each reader through its accepted forms and its refusals, including edge numbers and the
// bytes payload.
TEST(ArgsTest, EveryKindReadsItsFormsAndRefusesTheRest) {
  // Some rows worth noting. 3.0 and 1e3 are refused as floating point even though their values are
  // whole. 9223372036854775808 fails as out of range, while a number past 64 bits parses as a
  // float and fails on type. Unknown keys and a differently cased "ID" are ignored. Arguments that
  // are not an object read as a missing key. A bytes payload fails even for optional keys. A null
  // optional flag is false, but a null required boolean is an error.
  const Case cases[] = {
      // integers
      {"id missing", "copy", R"({})", kI64, "id", err("id", "copy", "command copy missing required key id")},
      {"id as string", "copy", R"({"id":"3"})", kI64, "id", err("id", "copy", "invalid type: string, expected i64")},
      {"id with fraction", "copy", R"({"id":3.5})", kI64, "id",
       err("id", "copy", "invalid type: floating point number, expected i64")},
      {"id with exponent", "copy", R"({"id":1e3})", kI64, "id",
       err("id", "copy", "invalid type: floating point number, expected i64")},
      {"id as 3.0", "copy", R"({"id":3.0})", kI64, "id",
       err("id", "copy", "invalid type: floating point number, expected i64")},
      {"negative id", "copy", R"({"id":-7})", kI64, "id", "ok -7"},
      {"largest id", "copy", R"({"id":9223372036854775807})", kI64, "id", "ok 9223372036854775807"},
      {"smallest id", "copy", R"({"id":-9223372036854775808})", kI64, "id", "ok -9223372036854775808"},
      {"id above i64", "copy", R"({"id":9223372036854775808})", kI64, "id",
       err("id", "copy", "invalid value: integer out of range, expected i64")},
      {"id beyond 64 bits", "copy", R"({"id":99999999999999999999999})", kI64, "id",
       err("id", "copy", "invalid type: floating point number, expected i64")},
      {"id null", "copy", R"({"id":null})", kI64, "id", err("id", "copy", "invalid type: null, expected i64")},
      {"extra keys ignored", "copy", R"({"zzz":[1],"id":4,"ID":5})", kI64, "id", "ok 4"},
      {"arguments not an object", "copy", R"([4])", kI64, "id",
       err("id", "copy", "command copy missing required key id")},
      {"bytes payload", "copy", nullptr, kI64, "id",
       err("id", "copy", "command copy expected a value for key id but the IPC call used a bytes payload")},
      {"optional integer absent", "set_collection", R"({"id":1})", kOptI64, "collection", "ok none"},
      {"optional integer null", "set_collection", R"({"collection":null})", kOptI64, "collection", "ok none"},
      {"optional integer", "set_collection", R"({"collection":-2})", kOptI64, "collection", "ok -2"},
      {"optional integer as text", "set_collection", R"({"collection":"2"})", kOptI64, "collection",
       err("collection", "set_collection", "invalid type: string, expected i64")},
      // flags
      {"flag null", "paste", R"({"id":1,"confirmed":null})", kOptBool, "confirmed", "ok false"},
      {"flag absent", "paste", R"({"id":1})", kOptBool, "opposite", "ok false"},
      {"flag true", "paste", R"({"opposite":true})", kOptBool, "opposite", "ok true"},
      {"flag as string", "paste", R"({"id":1,"confirmed":true,"opposite":"yes"})", kOptBool, "opposite",
       err("opposite", "paste", "invalid type: string, expected a boolean")},
      {"flag as number", "paste", R"({"opposite":1})", kOptBool, "opposite",
       err("opposite", "paste", "invalid type: integer, expected a boolean")},
      {"optional flag from bytes", "paste", nullptr, kOptBool, "confirmed",
       err("confirmed", "paste",
           "command paste expected a value for key confirmed but the IPC call used a bytes payload")},
      {"boolean", "set_autostart", R"({"enabled":false})", kBool, "enabled", "ok false"},
      {"boolean missing", "set_autostart", R"({})", kBool, "enabled",
       err("enabled", "set_autostart", "command set_autostart missing required key enabled")},
      {"boolean null", "answer_guard", R"({"paste":null})", kBool, "paste",
       err("paste", "answer_guard", "invalid type: null, expected a boolean")},
      // texts and numbers
      {"text", "edit_clip", R"({"text":" a "})", kText, "text", "ok  a "},
      {"text null", "edit_clip", R"({"text":null})", kText, "text",
       err("text", "edit_clip", "invalid type: null, expected a string")},
      {"text as number", "set_hotkey", R"({"hotkey":5})", kText, "hotkey",
       err("hotkey", "set_hotkey", "invalid type: integer, expected a string")},
      {"optional text null", "open_settings", R"({"tab":null})", kOptText, "tab", "ok none"},
      {"optional text", "open_settings", R"({"tab":"privacy"})", kOptText, "tab", "ok privacy"},
      {"number with fraction", "place_guard", R"({"height":120.5})", kNumber, "height", "ok 120.5"},
      {"whole number", "place_guard", R"({"height":-3})", kNumber, "height", "ok -3"},
      {"number as text", "place_guard", R"({"height":"1"})", kNumber, "height",
       err("height", "place_guard", "invalid type: string, expected f64")},
      // lists
      {"empty ids", "copy_many", R"({"ids":[]})", kIds, "ids", "ok []"},
      {"ids", "copy_many", R"({"ids":[3,-1,3]})", kIds, "ids", "ok [3, -1, 3]"},
      {"ids with a text", "copy_many", R"({"ids":[1,"2"]})", kIds, "ids",
       err("ids", "copy_many", "invalid type: string, expected i64")},
      {"ids with a fraction", "paste_many", R"({"ids":[1,2.5]})", kIds, "ids",
       err("ids", "paste_many", "invalid type: floating point number, expected i64")},
      {"ids not a list", "save_combined", R"({"ids":3})", kIds, "ids",
       err("ids", "save_combined", "invalid type: integer, expected a sequence")},
      {"texts", "describe_apps", R"({"bundles":["a","b"]})", kTexts, "bundles", R"(ok ["a", "b"])"},
      {"texts with null", "describe_apps", R"({"bundles":["a",null]})", kTexts, "bundles",
       err("bundles", "describe_apps", "invalid type: null, expected a string")},
      // scope
      {"scope missing", "search", R"({"query":""})", kScope, "scope", "ok all"},
      {"scope null", "search", R"({"scope":null})", kScope, "scope", "ok all"},
      {"scope pinned", "search", R"({"scope":{"kind":"pinned"}})", kScope, "scope", "ok pinned"},
      {"scope pinned with null id", "search", R"({"scope":{"kind":"pinned","id":null}})", kScope, "scope",
       "ok pinned"},
      {"scope collection", "search", R"({"scope":{"id":3,"kind":"collection","x":1}})", kScope, "scope",
       "ok collection 3"},
      {"scope collection as array", "search", R"({"scope":["collection",3]})", kScope, "scope",
       "ok collection 3"},
      {"scope pinned as array", "search", R"({"scope":["pinned",null]})", kScope, "scope", "ok pinned"},
      {"scope kind as map", "search", R"({"scope":{"kind":{"all":null}}})", kScope, "scope", "ok all"},
      {"scope collection kind as map", "search", R"({"scope":{"kind":{"collection":null},"id":-4}})", kScope,
       "scope", "ok collection -4"},
      {"scope collection without id", "search", R"({"scope":{"kind":"collection"}})", kScope, "scope",
       err("scope", "search", "missing field `id`")},
      {"scope collection with null id", "search", R"({"scope":{"kind":"collection","id":null}})", kScope, "scope",
       err("scope", "search", "invalid type: null, expected i64")},
      {"scope pinned with id", "search", R"({"scope":{"kind":"pinned","id":3}})", kScope, "scope",
       err("scope", "search", "invalid type: integer, expected unit variant")},
      {"scope unknown kind", "search", R"({"scope":{"kind":"Pinned"}})", kScope, "scope",
       err("scope", "search", "unknown variant, expected one of `all`, `pinned`, `collection`")},
      {"scope without kind", "search", R"({"scope":{"id":3}})", kScope, "scope",
       err("scope", "search", "missing field `kind`")},
      {"scope bare string", "search", R"({"scope":"all"})", kScope, "scope",
       err("scope", "search", "invalid type: string, expected adjacently tagged enum Scope")},
      {"scope number", "search", R"({"scope":1})", kScope, "scope",
       err("scope", "search", "invalid type: integer, expected adjacently tagged enum Scope")},
      {"scope short array", "search", R"({"scope":["all"]})", kScope, "scope",
       err("scope", "search", "invalid length 1, expected adjacently tagged enum Scope with 2 elements")},
      {"scope long array", "search", R"({"scope":["collection",3,4]})", kScope, "scope",
       err("scope", "search", "invalid length 3, expected adjacently tagged enum Scope with 2 elements")},
      {"scope kind map with two keys", "search", R"({"scope":{"kind":{"all":null,"pinned":null}}})", kScope,
       "scope", err("scope", "search", "invalid length 2, expected a map with a single key")},
      {"scope from bytes", "search", nullptr, kScope, "scope",
       err("scope", "search", "command search expected a value for key scope but the IPC call used a bytes payload")},
      // permission names
      {"permission paste", "request_permission", R"({"permission":"paste"})", kPermission, "permission", "ok paste"},
      {"permission keys as map", "request_permission", R"({"permission":{"keys":null}})", kPermission, "permission",
       "ok keys"},
      {"permission in capitals", "request_permission", R"({"permission":"PASTE"})", kPermission, "permission",
       err("permission", "request_permission", "unknown variant, expected `paste` or `keys`")},
      {"permission map with a value", "request_permission", R"({"permission":{"keys":1}})", kPermission,
       "permission", err("permission", "request_permission", "invalid type: integer, expected unit variant")},
      {"permission null", "request_permission", R"({"permission":null})", kPermission, "permission",
       err("permission", "request_permission", "invalid type: null, expected enum Permission")},
      // records
      {"expiry after", "set_expiry", R"({"expiry":{"kind":"after","secs":30,"x":1}})", kExpiry, "expiry",
       "ok after 30"},
      {"expiry after as array", "set_expiry", R"({"expiry":["after",18446744073709551615]})", kExpiry, "expiry",
       "ok after 18446744073709551615"},
      {"expiry never", "set_expiry", R"({"expiry":{"kind":"never"}})", kExpiry, "expiry", "ok never"},
      {"expiry after paste as array", "set_expiry", R"({"expiry":["after_paste"]})", kExpiry, "expiry",
       "ok after_paste"},
      {"expiry after without secs", "set_expiry", R"({"expiry":{"kind":"after"}})", kExpiry, "expiry",
       err("expiry", "set_expiry", "missing field `secs`")},
      {"expiry negative secs", "set_expiry", R"({"expiry":{"kind":"after","secs":-1}})", kExpiry, "expiry",
       err("expiry", "set_expiry", "invalid value: integer out of range, expected u64")},
      {"expiry after array without secs", "set_expiry", R"({"expiry":["after"]})", kExpiry, "expiry",
       err("expiry", "set_expiry", "invalid length 0, expected struct variant ExpiryArg::After with 1 element")},
      {"expiry as text", "set_expiry", R"({"expiry":"never"})", kExpiry, "expiry",
       err("expiry", "set_expiry", "invalid type: string, expected internally tagged enum ExpiryArg")},
      {"expiry unknown kind", "set_expiry", R"({"expiry":{"kind":"Never"}})", kExpiry, "expiry",
       err("expiry", "set_expiry", "unknown variant, expected one of `after`, `after_paste`, `never`")},
      {"labels as array of seven", "set_tray_labels", R"({"labels":["o","p","s","c","t","q","u {version}"]})",
       kLabels, "labels", "ok o|q|u {version}"},
      {"labels as array of six", "set_tray_labels", R"({"labels":["o","p","s","c","t","q"]})", kLabels, "labels",
       err("labels", "set_tray_labels", "invalid length 6, expected struct TrayLabels with 7 elements")},
      {"labels missing a field", "set_tray_labels",
       R"({"labels":{"open":"o","pause":"p","skip_next":"s","clear_recent":"c","settings":"t","update":"u"}})",
       kLabels, "labels", err("labels", "set_tray_labels", "missing field `quit`")},
      {"labels as text", "set_tray_labels", R"({"labels":"o"})", kLabels, "labels",
       err("labels", "set_tray_labels", "invalid type: string, expected struct TrayLabels")},
      {"move texts with seven keys", "offer_move",
       R"({"texts":{"title":"t","disk_image":"d","elsewhere":"e","move_button":"m","keep_button":"k","failed_title":"f","failed":"x"}})",
       kMoveTexts, "texts", err("texts", "offer_move", "missing field `ok_button`")},
      {"move texts as array", "offer_move", R"({"texts":["t","d","e","m","k","f","x","ok"]})", kMoveTexts, "texts",
       "ok t|ok"},
      {"config empty record", "set_config", R"({"config":{"unknown":1}})", kConfig, "config", "ok system"},
      {"config dark", "set_config", R"({"config":{"theme":"dark"}})", kConfig, "config", "ok dark"},
      {"config missing", "set_config", R"({})", kConfig, "config",
       err("config", "set_config", "command set_config missing required key config")},
      {"config null", "set_config", R"({"config":null})", kConfig, "config",
       err("config", "set_config", "invalid type: null, expected struct Config")},
  };
  // SCOPED_TRACE attaches the row label to any failure, and the loop keeps going, so a single run
  // reports every failing row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reader(request_of(c.command, c.args), c.key), c.expected);
  }
}

// These inputs fail somewhere inside the config record: an unknown theme value, a string where a
// flag belongs, and a bare string instead of a record. Only the prefix is checked, so the detail
// wording can vary.
TEST(ArgsTest, ConfigOfTheWrongShapeIsAnArgumentErrorNamingConfig) {
  for (const char* args : {R"({"config":{"theme":"blue"}})", R"({"config":{"show_tray":"yes"}})",
                           R"({"config":"dark"})"}) {
    SCOPED_TRACE(args);
    auto r = config_arg(request_of("set_config", args), "config");
    // ASSERT stops this iteration before r.error() is read on a value, since reading the error of
    // a success would be undefined.
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("invalid args `config` for command `set_config`: ")) << r.error();
  }
}

}  // namespace
}  // namespace tavo
