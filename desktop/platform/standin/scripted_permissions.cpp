/*
 * Answers permission and accessibility questions from state a test sets, and records each
 * interface call in the shared Recorder. For permissions, the whole state goes to an optional
 * announcer after each change. Every field is guarded by mutex_. announce() copies the announcer
 * and builds the message under that lock, then calls the announcer with the lock released.
 * announce_mutex_ serialises announce() calls, so one message is delivered before the next is
 * built. The accessibility queries return nothing while set_unresponsive is on, whatever values
 * are set.
 */
#include "desktop/platform/standin/scripted_permissions.h"

#include <utility>

namespace tavo {

ScriptedPermissions::ScriptedPermissions(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

bool ScriptedPermissions::accessibility_trusted(bool prompt) {
  recorder_->record("permissions.accessibility_trusted", prompt ? "prompt" : "quiet");
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    granted = accessibility_;
    // Granted, or asked quietly: the answer comes back at once, no prompt is counted and nothing
    // is announced. Only a prompting call for a missing permission counts a prompt, and it still
    // returns false.
    if (granted || !prompt) return granted;
    ++accessibility_prompts_;
  }
  // Called after the lock is released, because announce() takes mutex_ itself and std::mutex is
  // not recursive.
  announce();
  return granted;
}

bool ScriptedPermissions::input_monitoring_granted() {
  recorder_->record("permissions.input_monitoring_granted");
  std::lock_guard lock(mutex_);
  return input_monitoring_;
}

bool ScriptedPermissions::request_input_monitoring() {
  recorder_->record("permissions.request_input_monitoring");
  {
    std::lock_guard lock(mutex_);
    // Same rule as accessibility: while granted, nothing is counted. Otherwise one prompt is
    // counted and false returned, since the prompt grants nothing by itself.
    if (input_monitoring_) return true;
    ++input_monitoring_prompts_;
  }
  announce();
  return false;
}

void ScriptedPermissions::set_accessibility(bool granted) {
  {
    std::lock_guard lock(mutex_);
    accessibility_ = granted;
  }
  announce();
}

void ScriptedPermissions::set_input_monitoring(bool granted) {
  {
    std::lock_guard lock(mutex_);
    input_monitoring_ = granted;
  }
  announce();
}

int ScriptedPermissions::accessibility_prompts() const {
  std::lock_guard lock(mutex_);
  return accessibility_prompts_;
}

int ScriptedPermissions::input_monitoring_prompts() const {
  std::lock_guard lock(mutex_);
  return input_monitoring_prompts_;
}

void ScriptedPermissions::set_announcer(StandinAnnouncer announcer) {
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
  }
  // Announcing at once hands the new announcer the current state before any change happens.
  announce();
}

void ScriptedPermissions::announce() {
  // Being recursive, this lets an announcer that calls a setter of this object on the same thread
  // re-enter announce() without deadlocking.
  std::lock_guard order(announce_mutex_);
  StandinAnnouncer announcer;
  nlohmann::ordered_json message;
  {
    std::lock_guard lock(mutex_);
    // With no announcer set, it returns before building a message, so changes made before
    // set_announcer are only seen through its first message.
    if (!announcer_) return;
    announcer = announcer_;
    message = {{"type", "permissions"},
            {"paste", accessibility_},
            {"keys", input_monitoring_},
            {"accessibility_prompts", accessibility_prompts_},
            {"input_monitoring_prompts", input_monitoring_prompts_}};
  }
  // mutex_ is not held here, so the announcer may call back into this object's getters and
  // setters.
  announcer(message);
}

ScriptedAccessibility::ScriptedAccessibility(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

std::optional<std::int32_t> ScriptedAccessibility::focused_app_pid() {
  recorder_->record("accessibility.focused_app_pid");
  std::lock_guard lock(mutex_);
  // Unresponsive overrides any value set, as in the two queries below.
  if (unresponsive_) return std::nullopt;
  return pid_;
}

std::optional<AxRect> ScriptedAccessibility::focused_window_frame() {
  recorder_->record("accessibility.focused_window_frame");
  std::lock_guard lock(mutex_);
  if (unresponsive_) return std::nullopt;
  return window_;
}

std::optional<AxRect> ScriptedAccessibility::selected_text_bounds() {
  recorder_->record("accessibility.selected_text_bounds");
  std::lock_guard lock(mutex_);
  if (unresponsive_) return std::nullopt;
  return text_;
}

void ScriptedAccessibility::set_focused_app_pid(std::optional<std::int32_t> pid) {
  std::lock_guard lock(mutex_);
  pid_ = pid;
}

void ScriptedAccessibility::set_focused_window_frame(std::optional<AxRect> frame) {
  std::lock_guard lock(mutex_);
  window_ = frame;
}

void ScriptedAccessibility::set_selected_text_bounds(std::optional<AxRect> bounds) {
  std::lock_guard lock(mutex_);
  text_ = bounds;
}

void ScriptedAccessibility::set_unresponsive(bool unresponsive) {
  std::lock_guard lock(mutex_);
  unresponsive_ = unresponsive;
}

}  // namespace tavo
