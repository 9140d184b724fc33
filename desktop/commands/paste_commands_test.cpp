#include "desktop/commands/paste_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/usage.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/ui_fixture_for_tests.h"
#include "desktop/commands/dispatcher.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;
using test_support::UiFixture;

const RunningApp kTerminal{"Terminal", "com.apple.Terminal", 77};
const RunningApp kEditor{"TextEdit", "com.apple.TextEdit", 78};
constexpr std::string_view kSafari = "com.apple.Safari";

class PasteCommandsTest : public UiFixture {
 protected:
  void SetUp() override {
    make_panel_window();
    s_.permissions->set_accessibility(true);
    command_app_ = CommandApp{state_, s_.platform, std::make_shared<const UiApp>(app_)};
  }

  void TearDown() override {
    // No keystroke thread may be left asleep on the manual clock.
    while (s_.clock->waiters() > 0) s_.clock->advance(90);
  }

  // Shows the panel over `front`, which becomes the paste target.
  void show_over(const RunningApp& front) {
    s_.workspace->set_frontmost(front);
    show_popup(app_);
    ASSERT_TRUE(panel_visible());
  }

  bool panel_visible() { return windows_->info("popup")->visible; }

  Reply call(std::string name, Json args) {
    std::vector<Reply> replies;
    Request r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.window = "popup";
    r.responder = Responder([&replies](Reply reply) { replies.push_back(std::move(reply)); });
    EXPECT_TRUE(invoke_handler(command_app_, r));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Reply{} : replies.front();
  }

  // A stored clip with its row, sealed as capture seals it; the formats are
  // stored when given.
  std::int64_t store(std::string text, std::optional<std::string> source = std::nullopt,
                     std::optional<std::string> html = std::nullopt, std::optional<std::string> rtf = std::nullopt,
                     bool burn = false) {
    auto engine = state_->history_engine.lock();
    const VaultKeys& k = engine->database.keys;
    auto sealed = [&](FieldKind kind, const std::optional<std::string>& v) -> std::optional<Bytes> {
      if (!v) return std::nullopt;
      return seal(k, kind, *v);
    };
    auto stmt = engine->database.connection.prepare_uncached(
        "INSERT INTO clips (text, hash, source_bundle, created_at, used_at, pinned, burn_after_paste, html, rtf) "
        "VALUES (?1, ?2, ?3, ?4, ?4, 0, ?5, ?6, ?7)");
    EXPECT_TRUE(stmt.has_value());
    const Bytes sealed_text = seal(k, FieldKind::ClipText, text);
    const Hash32 hash = text_hash(k, text);
    stmt->bind_blob(1, ByteView(sealed_text))
        .bind_blob(2, ByteView(hash))
        .bind_blob(3, sealed(FieldKind::ClipSourceBundle, source))
        .bind(4, kNow - 5000)
        .bind_bool(5, burn)
        .bind_blob(6, sealed(FieldKind::ClipHtml, html))
        .bind_blob(7, sealed(FieldKind::ClipRtf, rtf));
    auto ran = stmt->run();
    EXPECT_TRUE(ran.has_value());
    Clip c;
    c.id = engine->database.connection.last_insert_rowid();
    c.text = std::move(text);
    c.source_bundle = std::move(source);
    c.created_at = c.used_at = kNow - 5000;
    c.burn_after_paste = burn;
    c.formatted = html.has_value() || rtf.has_value();
    engine->clips.insert(engine->clips.begin(), c);
    return c.id;
  }

  std::int64_t keep_secret(std::string text, SecretKind kind) {
    auto engine = state_->history_engine.lock();
    Clip c;
    c.id = engine->next_temp_id--;
    c.text = std::move(text);
    c.secret = static_cast<std::uint8_t>(kind);
    c.created_at = c.used_at = kNow - 1000;
    c.expires_at = kNow + 60'000;
    engine->clips.insert(engine->clips.begin(), c);
    return c.id;
  }

  const Clip* find(std::int64_t id) {
    auto engine = state_->history_engine.lock();
    for (const Clip& c : engine->clips) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }

  std::int64_t row_count(std::int64_t id) {
    auto engine = state_->history_engine.lock();
    auto stmt = engine->database.connection.prepare_uncached("SELECT COUNT(*) FROM clips WHERE id = ?1");
    stmt->bind(1, id);
    EXPECT_TRUE(stmt->step().value_or(false));
    return stmt->column_int(0).value_or(-1);
  }

  UsageDelta usage_total() {
    auto engine = state_->history_engine.lock();
    auto rows = usage_rows(engine->database);
    EXPECT_TRUE(rows.has_value());
    UsageDelta sum;
    for (const UsageRow& r : *rows) {
      sum.used += r.counts.used;
      sum.pasted += r.counts.pasted;
      sum.other_app += r.counts.other_app;
      sum.merged += r.counts.merged;
    }
    return sum;
  }

  std::vector<std::string> pasteboard_types() { return s_.pasteboard->types().value_or(std::vector<std::string>{}); }

  // The keystroke thread reaches its 90 ms wait; move time past it and run
  // the activation it posted.
  void let_keystroke_go() {
    ASSERT_TRUE(s_.clock->await_waiters(1));
    s_.clock->advance(90);
    ASSERT_TRUE(s_.key_poster->await_posted(2));
    s_.main_loop->run_pending();
  }

  CommandApp command_app_;
};

TEST_F(PasteCommandsTest, CopyWritesPlainTextOrTheStoredFormatsAndHidesThePanel) {
  show_over(kEditor);
  const std::int64_t id = store("hello", std::nullopt, "<b>hello</b>", "{\\rtf1 hello}");

  EXPECT_EQ(call("copy", {{"id", id}}), (Reply{true, "null"}));
  EXPECT_FALSE(panel_visible());
  EXPECT_EQ(pasteboard_types(), std::vector<std::string>{std::string(kPasteboardString)});
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "hello");
  // The write is the program's own: the watcher skips exactly this count.
  EXPECT_EQ(state_->own_write_count.load(), s_.pasteboard->change_count());
  EXPECT_EQ(find(id)->used_at, kNow);

  EXPECT_EQ(call("copy", {{"id", id}, {"opposite", true}}), (Reply{true, "null"}));
  EXPECT_EQ(pasteboard_types(), (std::vector<std::string>{std::string(kPasteboardString), std::string(kPasteboardHtml),
                                                          std::string(kPasteboardRtf)}));
  const auto html = s_.pasteboard->data_for_type(kPasteboardHtml);
  EXPECT_EQ(std::string(html->begin(), html->end()), "<b>hello</b>");

  // With stripping off the roles swap: the plain copy carries the formats.
  state_->config.lock()->strip_formatting = false;
  EXPECT_EQ(call("copy", {{"id", id}}), (Reply{true, "null"}));
  EXPECT_EQ(pasteboard_types().size(), 3u);

  const UsageDelta usage = usage_total();
  EXPECT_EQ(usage.used, 3u);
  EXPECT_EQ(usage.pasted, 0u);
  const LastCapture last = state_->last_capture.copy();
  EXPECT_EQ(last.state, LastCapture::kStored);
  EXPECT_EQ(last.clip_id, id);
  EXPECT_EQ(last.change_count, s_.pasteboard->change_count());
}

TEST_F(PasteCommandsTest, ExpiredClipIsCopiedPlainButNotWithItsFormats) {
  show_over(kEditor);
  const std::int64_t id = store("old", std::nullopt, "<i>old</i>");
  state_->history_engine.lock()->clips.front().expires_at = kNow - 1;

  EXPECT_EQ(call("copy", {{"id", id}, {"opposite", true}}), (Reply{false, "\"clip " + std::to_string(id) + " not found\""}));
  EXPECT_TRUE(panel_visible());
  EXPECT_EQ(s_.pasteboard->change_count(), 0);
  EXPECT_EQ(call("copy", {{"id", id}}), (Reply{true, "null"}));
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "old");
}

TEST_F(PasteCommandsTest, UnknownClipAnswersNotFoundAndLeavesEverythingAlone) {
  show_over(kEditor);
  for (const char* command : {"copy", "paste"}) {
    EXPECT_EQ(call(command, {{"id", 99}}), (Reply{false, "\"clip 99 not found\""})) << command;
    EXPECT_TRUE(panel_visible());
  }
  EXPECT_EQ(s_.pasteboard->change_count(), 0);
  EXPECT_TRUE(s_.key_poster->posted().empty());
}

TEST_F(PasteCommandsTest, SecretsCarryTheConcealedMarker) {
  show_over(kEditor);
  const std::int64_t token = keep_secret("ghp_abcdefghijklmnopqrstuvwxyz0123456789", SecretKind::GithubToken);
  EXPECT_EQ(call("copy", {{"id", token}}), (Reply{true, "null"}));
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardConcealed), "");
  EXPECT_EQ(pasteboard_types().back(), std::string(kPasteboardConcealed));

  // A password manager's concealed copy leaves nothing for the key tap to guard.
  const std::int64_t password = keep_secret("rm -rf /", SecretKind::Concealed);
  EXPECT_EQ(call("copy", {{"id", password}}), (Reply{true, "null"}));
  EXPECT_EQ(state_->last_capture.copy().verdict, kEmptyVerdict);
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardConcealed), "");
}

TEST_F(PasteCommandsTest, BurnAfterPasteClipIsDeletedAndItsTextStillLands) {
  show_over(kEditor);
  const std::int64_t id = store("once only", std::nullopt, std::nullopt, std::nullopt, true);
  EXPECT_EQ(call("paste", {{"id", id}}), (Reply{true, "null"}));
  let_keystroke_go();
  EXPECT_EQ(find(id), nullptr);
  EXPECT_EQ(row_count(id), 0);
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "once only");
}

TEST_F(PasteCommandsTest, PasteHidesThePanelActivatesTheTargetAndPostsCommandV) {
  show_over(kEditor);
  s_.workspace->set_running({kEditor});
  const std::int64_t id = store("hello", std::string(kSafari));
  EXPECT_EQ(call("paste", {{"id", id}}), (Reply{true, "null"}));
  EXPECT_FALSE(panel_visible());
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "hello");
  let_keystroke_go();
  EXPECT_EQ(s_.key_poster->posted(),
            (std::vector<PostedKey>{{9, 0x100000, true}, {9, 0x100000, false}}));
  const auto activations = s_.recorder->calls("workspace.activate");
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].detail, "78");

  const UsageDelta usage = usage_total();
  EXPECT_EQ(usage.pasted, 1u);
  EXPECT_EQ(usage.other_app, 1u);
}

TEST_F(PasteCommandsTest, RiskyTextIntoATerminalIsHeldBackUntilConfirmed) {
  show_over(kTerminal);
  const std::int64_t id = store("rm -rf /", std::string(kSafari));

  EXPECT_EQ(call("paste", {{"id", id}}),
            (Reply{true, R"({"app":"Terminal","run_dialog":false,"command":true,"reason":"wipe","hidden":false})"}));
  EXPECT_TRUE(panel_visible());
  EXPECT_EQ(s_.pasteboard->change_count(), 0);
  EXPECT_EQ(find(id)->used_at, kNow - 5000);

  EXPECT_EQ(call("paste", {{"id", id}, {"confirmed", true}}), (Reply{true, "null"}));
  EXPECT_FALSE(panel_visible());
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "rm -rf /");
  let_keystroke_go();
  EXPECT_EQ(s_.key_poster->posted().size(), 2u);
}

TEST_F(PasteCommandsTest, WarningsDependOnTargetSettingAndHiddenCharacters) {
  const std::int64_t hidden = store("ls\u200b", std::string("com.example.editor"));
  const std::int64_t risky = store("rm -rf /", std::string(kSafari));

  show_over(kTerminal);
  EXPECT_EQ(call("paste", {{"id", hidden}}),
            (Reply{true, R"({"app":"Terminal","run_dialog":false,"command":false,"reason":null,"hidden":true})"}));
  EXPECT_EQ(call("paste_many", {{"ids", {hidden, risky}}}).json,
            R"({"app":"Terminal","run_dialog":false,"command":true,"reason":"wipe","hidden":true})");

  state_->config.lock()->warn_paste = false;
  EXPECT_EQ(call("paste", {{"id", risky}}), (Reply{true, "null"}));
  let_keystroke_go();
  state_->config.lock()->warn_paste = true;

  show_over(kEditor);
  EXPECT_EQ(call("paste", {{"id", hidden}}), (Reply{true, "null"}));
  let_keystroke_go();

  // The Windows run dialog warns for any text from a listed source, and
  // never names the application.
  const std::int64_t plain = store("notepad", std::string(kSafari));
  state_->paste_target.replace(PasteTarget{"windows-run-dialog", "Run", 0});
  EXPECT_EQ(call("paste", {{"id", plain}}),
            (Reply{true, R"({"app":null,"run_dialog":true,"command":true,"reason":null,"hidden":false})"}));
}

TEST_F(PasteCommandsTest, WithoutAccessibilityTheClipStaysOnThePasteboardAndThePanelIsTold) {
  show_over(kEditor);
  s_.permissions->set_accessibility(false);
  clear_hooks();
  const std::int64_t id = store("hello");
  EXPECT_EQ(call("paste", {{"id", id}}), (Reply{true, "null"}));
  EXPECT_TRUE(panel_visible());
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "hello");
  EXPECT_EQ(hook_details("emit_to"), std::vector<std::string>{R"(popup tavo://not-pasted {"reason":"permission"})"});
  EXPECT_EQ(s_.clock->waiters(), 0u);
  EXPECT_TRUE(s_.key_poster->posted().empty());
}

TEST_F(PasteCommandsTest, ManyClipsAreJoinedOnceEachOrRefusedWithNothingWritten) {
  show_over(kEditor);
  const std::int64_t a = store("alpha");
  const std::int64_t b = store("beta");
  state_->history_engine.lock()->settings.combine_separator = " + ";

  EXPECT_EQ(call("copy_many", {{"ids", {a, b, a}}}), (Reply{true, "null"}));
  EXPECT_FALSE(panel_visible());
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "alpha + beta");
  EXPECT_EQ(usage_total().merged, 1u);
  const std::int64_t count = s_.pasteboard->change_count();

  show_over(kEditor);
  const std::int64_t secret = keep_secret("ghp_abcdefghijklmnopqrstuvwxyz0123456789", SecretKind::GithubToken);
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::array(), "\"the text is empty or too long\""},
      {Json{a, secret}, "\"secrets cannot be edited or merged\""},
      {Json{a, 12345}, "\"clip 12345 not found\""},
  };
  for (const auto& [ids, error] : refused) {
    EXPECT_EQ(call("copy_many", {{"ids", ids}}), (Reply{false, error})) << ids.dump();
    EXPECT_EQ(call("paste_many", {{"ids", ids}}), (Reply{false, error})) << ids.dump();
  }
  EXPECT_TRUE(panel_visible());
  EXPECT_EQ(s_.pasteboard->change_count(), count);

  EXPECT_EQ(call("paste_many", {{"ids", {b, a}}}), (Reply{true, "null"}));
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "beta + alpha");
  let_keystroke_go();
}

TEST_F(PasteCommandsTest, ArgumentErrorsWriteNothing) {
  show_over(kEditor);
  const std::int64_t id = store("hello");
  EXPECT_EQ(call("copy", Json::object()).json,
            "\"invalid args `id` for command `copy`: command copy missing required key id\"");
  EXPECT_FALSE(call("paste", {{"id", id}, {"confirmed", nullptr}, {"opposite", "yes"}}).ok);
  EXPECT_EQ(s_.pasteboard->change_count(), 0);
  EXPECT_TRUE(panel_visible());
}

}  // namespace
}  // namespace tavo
