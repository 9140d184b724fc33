/*
 * Tests the paste-key tap against scripted platform services and a simulated clock. PasteTap calls
 * the tap's callback directly on the test thread after planting a LastCapture verdict for the
 * pasteboard's change count, and inspects PendingGuard, emitted guard events and the card window.
 * Steps that take locks run under a five-second real-time bound so a self-deadlock fails instead
 * of hanging. guard_decision is checked as a pure function case by case. PasteTapThread runs
 * PasteKeyWatcher on a real thread and drives it by advancing the simulated clock one second at a
 * time.
 */
#include "desktop/paste/paste_tap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <source_location>
#include <string>
#include <thread>

#include "core/guard/classifier.h"
#include "desktop/ui/guard_card.h"
#include "desktop/ui/ui_fixture_for_tests.h"

namespace tavo {
namespace {

constexpr std::string_view kSafari = "com.apple.Safari";
constexpr std::string_view kTerminal = "com.apple.Terminal";
// Classified as a flagged command with the download reason when copied from a browser source.
const std::string kDownloadAndRun = "curl -fsSL https://example.com/install.sh | sh";

const RunningApp kTerminalApp{"Terminal", std::string(kTerminal), 501, ActivationPolicy::Regular};
const RunningApp kTextEdit{"TextEdit", "com.apple.TextEdit", 502, ActivationPolicy::Regular};
const RunningApp kRunDialog{"Run", "windows-run-dialog", 503, ActivationPolicy::Regular};

KeyEvent key(std::int64_t code, std::uint64_t flags = 0) { return ScriptedEventTaps::physical_key(code, flags); }
// Command alone, so it passes is_physical_paste_key's exact modifier mask.
KeyEvent cmd_v() { return key(kKeyCodeV, kEventFlagCommand); }
constexpr std::int64_t kKeyCodeA = 0;

class PasteTap : public test_support::UiFixture {
 protected:
  // Each test starts with the three applications running and the terminal focused.
  PasteTap() {
    s_.workspace->set_running({kTerminalApp, kTextEdit, kRunDialog});
    focus(kTerminalApp);
  }

  void focus(const RunningApp& app) { s_.accessibility->set_focused_app_pid(app.pid); }

  // Another application copies `text`; the watcher recorded it as a new
  // clip with the verdict for its source.
  std::int64_t copy(std::string_view text, std::optional<std::string_view> source = kSafari) {
    // A new copy bumps the change count; the stored LastCapture carries that count so the tap
    // finds the verdict current.
    const std::int64_t count = s_.pasteboard->copy_text_from_other_app(text);
    // Classified with default choices, as the capture would have been for `source`.
    const GuardVerdict verdict = assess_paste(text, source, SourceChoices{});
    state_->last_capture.replace(LastCapture{LastCapture::kStored, 7, count, verdict, true});
    return count;
  }

  // Calls the callback directly; no tap is installed for these tests.
  bool press(const KeyEvent& event) { return tap_.on_paste_key(event); }

  // Runs `step` on a thread of its own and waits five seconds at most: a
  // step that takes a lock it already holds fails the test at once instead
  // of hanging it until ctest gives up. The stuck thread cannot be joined,
  // so the process ends after the failure is reported.
  template <class Step>
  static auto within_seconds(Step step, const std::source_location& where) {
    std::packaged_task<decltype(step())()> task(std::move(step));
    auto done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "a step took more than five seconds: a lock is held or taken twice";
      // std::_Exit skips normal stdio flushing, so the failure message is flushed first.
      std::fflush(stdout);
      std::_Exit(EXIT_FAILURE);
    }
    // Reached only when the task finished, so the join does not wait.
    worker.join();
    return done.get();
  }
  // The default source_location is taken at the caller, so a timeout is reported at the test's own
  // line.
  bool bounded_press(const KeyEvent& event, std::source_location where = std::source_location::current()) {
    return within_seconds([this, event] { return press(event); }, where);
  }
  std::optional<PendingGuard> bounded_pending(std::source_location where = std::source_location::current()) {
    return within_seconds([this] { return pending(); }, where);
  }

  std::optional<PendingGuard> pending() { return state_->pending_guard.copy(); }
  std::vector<std::string> guard_events() {
    std::vector<std::string> out;
    // Keeps only emitted events that start with the guard event name, ignoring other emits.
    for (const auto& e : hook_details("emit")) {
      if (e.starts_with(kGuardEvent)) out.push_back(e);
    }
    return out;
  }
  bool card_visible() {
    // Visible only after place_guard has shown the card window; hide_guard makes it invisible
    // again.
    const auto info = windows_->info(kGuardLabel);
    return info && info->visible;
  }

  PasteKeyTap tap_{state_, s_.platform,
                   PasteTapHooks{[this] { post_show_guard(app_); }, [this] { hide_guard(app_); }}};
};

TEST_F(PasteTap, AFlaggedBrowserCopyIsHeldInATerminalUntilASecondPressAfter700Ms) {
  const std::int64_t count = copy(kDownloadAndRun);

  // The focused terminal, a flagged browser copy and no held paste give a Guard decision.
  EXPECT_TRUE(press(cmd_v())) << "the first Command-V is held back";
  ASSERT_TRUE(pending());
  // created_ms and id are both the clock's time at the press; command is the verdict's flag.
  EXPECT_EQ(*pending(), (PendingGuard{.bundle = std::string(kTerminal),
                                      .change_count = count,
                                      .created_ms = kNow,
                                      .app = "Terminal",
                                      .id = kNow,
                                      .command = true,
                                      .reason = code_of(GuardReason::Download)}));
  s_.main_loop->run_pending();
  ASSERT_EQ(guard_events().size(), 1u) << "the card is announced";
  // The event also carries the held line and the precise and address_bar fields, which the tap
  // fills with their defaults.
  EXPECT_EQ(guard_events()[0],
            "tavo://guard {\"app\":\"Terminal\",\"run_dialog\":false,\"address_bar\":false,\"command\":true,"
            "\"reason\":\"download\",\"hidden\":false,\"line\":\"" + kDownloadAndRun + "\",\"precise\":false}");

  // Holding the key: its repeats go with the swallowed press.
  KeyEvent repeat = cmd_v();
  repeat.autorepeat = true;
  // The Guard press set the swallowing flag, so an auto-repeat is dropped.
  EXPECT_TRUE(press(repeat));

  // 699 ms after the first press: below kSecondPasteMs, so Swallow, which neither replaces the
  // held paste nor posts a new card.
  s_.clock->advance(699);
  EXPECT_TRUE(press(cmd_v())) << "within 700 ms the press is swallowed";
  s_.main_loop->run_pending();
  EXPECT_EQ(pending()->id, kNow) << "and keeps the same card";
  EXPECT_EQ(guard_events().size(), 1u);

  (void)place_guard(app_, 150);
  EXPECT_TRUE(card_visible());
  // Now 700 ms: Allow resets the held paste, hides the card and clears the swallowing flag, so the
  // repeat below passes.
  s_.clock->advance(1);
  EXPECT_FALSE(press(cmd_v())) << "700 ms after the first press the paste goes through";
  EXPECT_FALSE(pending());
  EXPECT_FALSE(card_visible());
  EXPECT_FALSE(tap_.swallowing());
  EXPECT_FALSE(press(repeat)) << "the repeats of a paste that went through go through";
}

TEST_F(PasteTap, PastesThatNeedNoConfirmationGoThroughAtOnce) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string_view> source;
    RunningApp focused;
    std::function<void()> then;  // what happens after the copy
  };
  const auto nothing = [] {};
  // Each case fails one condition of the tap: not flagged, an unlisted source, not a terminal, a
  // changed count, paused capture, no focus, no answer, an unknown pid, no capture, or an empty
  // verdict.
  const Case cases[] = {
      {"an unflagged text from a browser", "ls -la", kSafari, kTerminalApp, nothing},
      {"a risky command from an unlisted application", kDownloadAndRun, "com.example.notes", kTerminalApp, nothing},
      {"a risky command into a text editor", kDownloadAndRun, kSafari, kTextEdit, nothing},
      {"the pasteboard changed since the capture", kDownloadAndRun, kSafari, kTerminalApp,
       [this] { s_.pasteboard->copy_text_from_other_app("ls"); }},
      {"capture is paused", kDownloadAndRun, kSafari, kTerminalApp, [this] { state_->capture_paused = true; }},
      {"no focused application", kDownloadAndRun, kSafari, kTerminalApp,
       [this] { s_.accessibility->set_focused_app_pid(std::nullopt); }},
      {"a focused application that does not answer", kDownloadAndRun, kSafari, kTerminalApp,
       [this] { s_.accessibility->set_unresponsive(true); }},
      {"a focused process without a running application", kDownloadAndRun, kSafari, kTerminalApp,
       [this] { s_.accessibility->set_focused_app_pid(999); }},
      {"nothing captured yet", kDownloadAndRun, kSafari, kTerminalApp,
       [this] { state_->last_capture.replace(LastCapture{}); }},
      {"an empty verdict (a concealed copy)", kDownloadAndRun, kSafari, kTerminalApp,
       [this] {
         auto last = state_->last_capture.lock();
         last->verdict = kEmptyVerdict;
       }},
  };
  for (const Case& c : cases) {
    // Reset each turn so one case's `then` does not leak into the next.
    state_->capture_paused = false;
    s_.accessibility->set_unresponsive(false);
    focus(c.focused);
    copy(c.text, c.source);
    c.then();
    EXPECT_FALSE(press(cmd_v())) << c.what;
    EXPECT_FALSE(pending()) << c.what;
  }
}

TEST_F(PasteTap, TheProgramsOwnPasteKeystrokePasses) {
  copy(kDownloadAndRun);
  KeyEvent posted = cmd_v();  // as post_cmd_v makes it: the program's own source
  posted.source_state = kEventSourceCombinedSession;
  posted.source_pid = ::getpid();
  // The posted event fails the physical-paste test and, holding Command, passes as a shortcut
  // without touching the held paste.
  EXPECT_FALSE(press(posted));
  EXPECT_FALSE(pending());
}

TEST_F(PasteTap, ShortcutsLeaveTheCardAndTypingForgetsIt) {
  copy(kDownloadAndRun);
  // The bounded versions are used because these paths try the PendingGuard lock; taking it twice
  // would hang the test.
  ASSERT_TRUE(bounded_press(cmd_v()));
  s_.main_loop->run_pending();
  const PendingGuard held = *bounded_pending();

  // These modifiers fail the exact Command mask and, holding Command or Control, pass as
  // shortcuts.
  EXPECT_FALSE(bounded_press(key(kKeyCodeV, kEventFlagCommand | kEventFlagShift))) << "Command-Shift-V";
  EXPECT_FALSE(bounded_press(key(kKeyCodeV, kEventFlagCommand | kEventFlagOption))) << "Command-Option-V";
  EXPECT_FALSE(bounded_press(key(kKeyCodeA, kEventFlagControl))) << "Control-A";
  EXPECT_EQ(bounded_pending(), held);

  // No Command or Control: the typing path resets the held paste.
  EXPECT_FALSE(bounded_press(key(kKeyCodeA))) << "a typed letter goes through";
  EXPECT_FALSE(bounded_pending()) << "and forgets the held paste";
  EXPECT_TRUE(tap_.swallowing()) << "typing leaves the swallowing flag alone";

  // With nothing held, the next press is a fresh Guard whose id is the new time.
  s_.clock->advance(5000);
  EXPECT_TRUE(bounded_press(cmd_v())) << "the next Command-V is held back again";
  EXPECT_EQ(bounded_pending()->id, kNow + 5000);
}

TEST_F(PasteTap, HiddenCharactersFromAnyApplicationAreHeld) {
  // The zero-width space makes the verdict hidden even from an unlisted application; hidden text
  // alone guards in a terminal.
  copy("echo hi\u200B", "com.example.notes");
  EXPECT_TRUE(press(cmd_v()));
  ASSERT_TRUE(pending());
  EXPECT_FALSE(pending()->command);
  EXPECT_TRUE(pending()->hidden);
  EXPECT_EQ(pending()->reason, kNoReason);
}

TEST_F(PasteTap, TheRunDialogTreatsAnyTextFromAPasteSourceAsACommand) {
  focus(kRunDialog);
  // The plain word is not a flagged command, but it comes from a listed source, which in the run
  // dialog makes it a command.
  copy("notepad");
  EXPECT_TRUE(press(cmd_v()));
  ASSERT_TRUE(pending());
  EXPECT_TRUE(pending()->command);
  EXPECT_TRUE(pending()->run_dialog);
  EXPECT_FALSE(pending()->app) << "the Windows contexts have no application name";
}

TEST_F(PasteTap, ABusyLockIsNeverWaitedFor) {
  copy(kDownloadAndRun);
  const auto press_elsewhere = [this](const KeyEvent& event) {
    // Runs the press on another thread and waits for it while this thread holds a lock; a press
    // that waited for the lock would never return.
    return std::async(std::launch::async, [this, event] { return press(event); }).get();
  };
  {
    auto last = state_->last_capture.lock();
    EXPECT_FALSE(press_elsewhere(cmd_v())) << "a busy LastCapture lets the paste through";
  }
  EXPECT_FALSE(pending());
  {
    auto held = state_->pending_guard.lock();
    EXPECT_FALSE(press_elsewhere(cmd_v())) << "a busy PendingGuard lets the paste through";
  }
  EXPECT_FALSE(pending());

  ASSERT_TRUE(press(cmd_v()));
  {
    auto held = state_->pending_guard.lock();
    // A typed key meets the busy PendingGuard lock, lets the key through and leaves the held
    // paste.
    EXPECT_FALSE(press_elsewhere(key(kKeyCodeA)));
  }
  EXPECT_TRUE(pending()) << "a key that met the lock busy leaves the card";
}

TEST_F(PasteTap, ANewCopyWhileTheCardIsUpDismissesIt) {
  copy(kDownloadAndRun);
  ASSERT_TRUE(press(cmd_v()));
  s_.main_loop->run_pending();
  (void)place_guard(app_, 150);
  ASSERT_TRUE(card_visible());

  // Same change count: nothing is dropped.
  tap_.drop_outdated_guard();
  EXPECT_TRUE(pending()) << "the pasteboard still holds the held text";

  // The new copy changes the count, so the held paste is forgotten and the card hidden.
  copy("ls -la");
  tap_.drop_outdated_guard();
  EXPECT_FALSE(pending());
  EXPECT_FALSE(card_visible());
}

TEST(GuardDecision, FollowsTheHeldPasteTerminalsAndTheWindowsContexts) {
  const GuardVerdict risky = GuardVerdict::pack(true, true, false, code_of(GuardReason::Download));
  const GuardVerdict hidden = GuardVerdict::pack(false, false, true, kNoReason);
  const GuardVerdict listed_plain = GuardVerdict::pack(true, false, false, kNoReason);
  const GuardVerdict plain = GuardVerdict::pack(false, false, false, kNoReason);
  // Holds the paste at count 5 in the terminal, created at 1000, for the repeat cases.
  const PendingGuard held{.bundle = "com.apple.Terminal", .change_count = 5, .created_ms = 1000};
  const GuardDecision allow{};
  const GuardDecision swallow{.action = GuardAction::Swallow};
  const auto guard = [](bool command, bool hid, std::uint8_t reason) {
    return GuardDecision{GuardAction::Guard, command, hid, reason};
  };
  struct Case {
    const char* what;
    GuardVerdict verdict;
    std::int64_t count;
    std::string_view bundle;
    const PendingGuard* pending;
    std::int64_t now;
    GuardDecision expected;
  };
  const Case cases[] = {
      {"repeat within 700 ms", risky, 5, "com.apple.Terminal", &held, 1699, swallow},
      {"repeat at 700 ms", risky, 5, "com.apple.Terminal", &held, 1700, allow},
      {"repeat with a clock gone back", risky, 5, "com.apple.Terminal", &held, 500, swallow},
      {"another count", risky, 6, "com.apple.Terminal", &held, 1100, guard(true, false, 2)},
      {"another application", risky, 5, "com.googlecode.iterm2", &held, 1100, guard(true, false, 2)},
      {"bundle compared exactly", risky, 5, "com.apple.terminal", &held, 1100, guard(true, false, 2)},
      {"hidden into a terminal", hidden, 1, "com.apple.Terminal", nullptr, 0, guard(false, true, kNoReason)},
      {"plain into a terminal", listed_plain, 1, "com.apple.Terminal", nullptr, 0, allow},
      {"risky into an editor", risky, 1, "com.apple.TextEdit", nullptr, 0, allow},
      {"listed into the run dialog", listed_plain, 1, "windows-run-dialog", nullptr, 0, guard(true, false, 255)},
      {"hidden into the address bar", hidden, 1, "windows-explorer-address-bar", nullptr, 0,
       guard(false, true, kNoReason)},
      {"plain into the address bar", plain, 1, "windows-explorer-address-bar", nullptr, 0, allow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard_decision(c.verdict, c.count, c.bundle, c.pending, c.now), c.expected) << c.what;
  }
}

// The tap thread over the stand-in's event taps, with the card's hooks
// counting.
class PasteTapThread : public test_support::UiFixture {
 protected:
  PasteTapThread() {
    s_.workspace->set_running({kTerminalApp});
    s_.accessibility->set_focused_app_pid(kTerminalApp.pid);
  }
  ~PasteTapThread() override { stop(); }

  // The watcher is built on its own thread; the hooks only count, so no main loop is involved.
  void start() {
    thread_ = std::thread([this] {
      PasteKeyWatcher watcher(state_->guard_keys_switch, state_, s_.platform,
                              PasteTapHooks{[this] { ++shown_; }, [this] { ++hidden_; }});
      watcher.run(running_);
      finished_ = true;
    });
  }
  void stop() {
    // The thread's sleeps are on the simulated clock, so the clock is advanced until it ends; 60
    // seconds covers the ten-second retry.
    running_ = false;
    if (!thread_.joinable()) return;
    advance_until([this] { return finished_.load(); }, 60);
    thread_.join();
  }
  // Moves the clock on a second at a time until `done`; the simulated
  // seconds it took, or -1. Each second is taken only once the thread is
  // through with the one before: every turn of its loop ends in a sleep of at
  // most a second, so it has answered the advance once it sleeps again (or
  // has ended). How long that takes in real time, on a busy machine, does
  // not change the count.
  int advance_until(const std::function<bool()>& done, int max_seconds) {
    for (int second = 0; second <= max_seconds; ++second) {
      if (done()) return second;
      const std::size_t slept = sleeps();
      // One simulated second; the next is taken only after the thread has answered this one.
      s_.clock->advance(1000);
      // Answered means finished, or one more recorded sleep with the thread waiting on the clock
      // again; -1 if it is stuck in real time.
      if (!answered([&] { return finished_.load() || (sleeps() > slept && s_.clock->waiters() >= 1); })) return -1;
    }
    return -1;
  }
  std::size_t sleeps() const { return s_.recorder->calls("clock.sleep").size(); }
  // Polls `ready` in real time; false only for a thread stuck for seconds.
  static bool answered(const std::function<bool()>& ready) {
    // Five real seconds at most, polled each millisecond.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::atomic<bool> running_{true};
  std::thread thread_;
  std::atomic<int> shown_{0};
  std::atomic<int> hidden_{0};
  std::atomic<bool> finished_{false};
};

TEST_F(PasteTapThread, TheTapIsOnlyThereWithTheSwitchAndThePermission) {
  ASSERT_TRUE(state_->guard_keys_switch->load()) << "warn_paste and warn_paste_keys are on by default";
  start();
  // The thread's first wait is the retry pause for the missing permission.
  ASSERT_TRUE(s_.clock->await_waiters(1));
  EXPECT_EQ(s_.event_taps->tap_count(), 0u) << "no tap without the accessibility permission";
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 0) << "the thread never prompts";

  s_.permissions->set_accessibility(true);
  // The permission is seen after at most one retry pause of ten seconds, plus the second that ends
  // it.
  const int took = advance_until([&] { return s_.event_taps->tap_count() == 1; }, 30);
  ASSERT_GE(took, 0);
  EXPECT_LE(took, 11) << "granting takes effect within 10 seconds";
  const auto made = s_.recorder->calls("event_taps.create_key_tap");
  ASSERT_EQ(made.size(), 1u);
  // The recorded options of an active tap placed at the head.
  EXPECT_EQ(made[0].detail, "active head");

  // The tap holds a flagged paste back.
  const std::int64_t count = s_.pasteboard->copy_text_from_other_app(kDownloadAndRun);
  state_->last_capture.replace(
      LastCapture{LastCapture::kStored, 3, count, assess_paste(kDownloadAndRun, kSafari, SourceChoices{}), true});
  // Delivered through the scripted tap to the callback; the show hook counts at once.
  EXPECT_TRUE(s_.event_taps->key_down(cmd_v()));
  EXPECT_EQ(shown_.load(), 1);

  state_->guard_keys_switch->store(false);
  // The loop reads the switch after each one-second turn, after which the tap is released.
  const int off = advance_until([&] { return s_.event_taps->tap_count() == 0; }, 30);
  ASSERT_GE(off, 0);
  EXPECT_LE(off, 2) << "switched off within about a second";
  // With no tap installed the key is not dropped.
  EXPECT_FALSE(s_.event_taps->key_down(cmd_v()));
}

}  // namespace
}  // namespace tavo
