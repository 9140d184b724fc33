/*
 * This file keeps shortcuts registered by this program in registered_ and shortcuts held by other
 * apps in taken_. register, unregister and unregister_all record the call, then check the main
 * thread, an injected failure and the current state before changing the list and announcing it.
 * press posts the handler to the main loop rather than calling it. The handler is held in a
 * shared_ptr so a press can copy it under the lock and run it later.
 */
#include "desktop/platform/standin/scripted_hotkeys.h"

#include <algorithm>
#include <utility>

namespace tavo {

namespace {

// A linear search, which also serves to keep both lists free of duplicates.
bool holds(const std::vector<Shortcut>& list, const Shortcut& shortcut) {
  return std::find(list.begin(), list.end(), shortcut) != list.end();
}

std::unexpected<PlatformError> error(std::string_view text) {
  return std::unexpected(PlatformError{std::string(text)});
}

}  // namespace

ScriptedHotkeys::ScriptedHotkeys(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop)
    : recorder_(std::move(recorder)), main_loop_(std::move(main_loop)) {}

void ScriptedHotkeys::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  // An empty handler is stored as null so that press can tell there is none.
  handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
}

bool ScriptedHotkeys::is_registered(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  return holds(registered_, shortcut);
}

std::expected<void, PlatformError> ScriptedHotkeys::register_shortcut(const Shortcut& shortcut) {
  const std::string text = shortcut_text(shortcut);
  recorder_->record("hotkeys.register", text);
  // An off-main call returns an error without using up a counted failure and without changing any
  // state.
  if (!recorder_->require_main(*main_loop_, "hotkeys.register")) return error("not on the main thread");
  if (recorder_->should_fail("hotkeys.register")) return error(injected_failure("hotkeys.register"));
  {
    std::lock_guard lock(mutex_);
    // A shortcut that is both registered here and taken elsewhere reports the held error, since
    // that is checked first.
    if (holds(registered_, shortcut)) return error(kShortcutHeldError);
    if (holds(taken_, shortcut)) return error(kShortcutTakenError);
    registered_.push_back(shortcut);
  }
  announce();
  return {};
}

std::expected<void, PlatformError> ScriptedHotkeys::unregister_shortcut(const Shortcut& shortcut) {
  recorder_->record("hotkeys.unregister", shortcut_text(shortcut));
  if (!recorder_->require_main(*main_loop_, "hotkeys.unregister")) return error("not on the main thread");
  if (recorder_->should_fail("hotkeys.unregister")) return error(injected_failure("hotkeys.unregister"));
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(registered_.begin(), registered_.end(), shortcut);
    // Unregistering a shortcut that is not held is an error and announces nothing.
    if (it == registered_.end()) return error(kShortcutNotHeldError);
    registered_.erase(it);
  }
  announce();
  return {};
}

// This succeeds and announces even when nothing is registered.
std::expected<void, PlatformError> ScriptedHotkeys::unregister_all() {
  recorder_->record("hotkeys.unregister_all");
  if (!recorder_->require_main(*main_loop_, "hotkeys.unregister_all")) return error("not on the main thread");
  if (recorder_->should_fail("hotkeys.unregister_all")) return error(injected_failure("hotkeys.unregister_all"));
  {
    std::lock_guard lock(mutex_);
    registered_.clear();
  }
  announce();
  return {};
}

void ScriptedHotkeys::take_by_other_app(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Taking the same shortcut twice leaves a single entry.
  if (!holds(taken_, shortcut)) taken_.push_back(shortcut);
}

void ScriptedHotkeys::release_by_other_app(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Releasing a shortcut that is not taken does nothing.
  std::erase(taken_, shortcut);
}

bool ScriptedHotkeys::press(const Shortcut& shortcut, HotkeyState state) {
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard lock(mutex_);
    // A press of a shortcut that is not registered is ignored and answers false.
    if (!holds(registered_, shortcut)) return false;
    handler = handler_;
  }
  if (!handler) return false;
  // The lambda holds its own copy of the handler, so a later set_handler does not change a queued
  // press. The answer is whether the post succeeded, not what the handler did.
  return main_loop_->post([handler, shortcut, state] { (*handler)(shortcut, state); }).has_value();
}

std::vector<Shortcut> ScriptedHotkeys::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void ScriptedHotkeys::set_announcer(StandinAnnouncer announcer) {
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
  }
  // Setting an announcer sends the current list at once.
  announce();
}

void ScriptedHotkeys::announce() {
  // Snapshot and send under one lock of their own, so announcements leave
  // in the order of the changes.
  std::lock_guard order(announce_mutex_);
  StandinAnnouncer announcer;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  {
    std::lock_guard lock(mutex_);
    // Without an announcer nothing is sent.
    if (!announcer_) return;
    announcer = announcer_;
    for (const Shortcut& s : registered_) list.push_back(shortcut_text(s));
  }
  // One registered shortcut gives {"type":"hotkeys","registered":["<its text>"]}, with the
  // shortcuts in registration order.
  announcer(nlohmann::ordered_json{{"type", "hotkeys"}, {"registered", std::move(list)}});
}

}  // namespace tavo
