/*
 * show_alert records the call, then returns false without keeping anything when called off the
 * main thread or when a failure is injected. Otherwise it stores the alert, takes the next
 * scripted answer and copies the stream and announcer under the mutex. It then writes and
 * announces outside the lock.
 */
#include "desktop/platform/standin/scripted_alerts.h"

#include <fmt/format.h>

#include <utility>

namespace tavo {

ScriptedAlerts::ScriptedAlerts(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop)
    : recorder_(std::move(recorder)), main_loop_(std::move(main_loop)) {}

bool ScriptedAlerts::show_alert(std::string_view message, std::string_view informative,
                                const std::vector<std::string>& buttons) {
  recorder_->record("alerts.show_alert", std::string(message));
  // The main-thread check comes before should_fail, so an off-thread call never uses up a counted
  // failure.
  if (!recorder_->require_main(*main_loop_, "alerts.show_alert")) return false;
  if (recorder_->should_fail("alerts.show_alert")) return false;
  std::FILE* stream = nullptr;
  StandinAnnouncer announcer;
  // With no queued answer the first button is chosen.
  bool first = true;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({std::string(message), std::string(informative), buttons});
    if (!answers_.empty()) {
      // Each shown alert uses up exactly one queued answer, in queue order.
      first = answers_.front();
      answers_.pop_front();
    }
    // The stream and announcer are copied so that printing and announcing run without mutex_,
    // which leaves the announcer free to call back into this object.
    stream = stream_;
    announcer = announcer_;
  }
  if (stream != nullptr) {
    // A message "M" with informative text "I" is written as "tavo: alert: M\nI\n".
    fmt::print(stream, "tavo: alert: {}\n{}\n", message, informative);
    std::fflush(stream);
  }
  if (announcer) {
    announcer({{"type", "alert"},
               {"message", std::string(message)},
               {"informative", std::string(informative)},
               {"buttons", buttons}});
  }
  // An alert with no buttons answers false, yet it still uses up a queued answer.
  return first && !buttons.empty();
}

void ScriptedAlerts::print_to(std::FILE* stream) {
  std::lock_guard lock(mutex_);
  stream_ = stream;
}

void ScriptedAlerts::set_announcer(StandinAnnouncer announcer) {
  std::lock_guard lock(mutex_);
  announcer_ = std::move(announcer);
}

void ScriptedAlerts::answer_next(bool first_button) {
  std::lock_guard lock(mutex_);
  answers_.push_back(first_button);
}

std::vector<ShownAlert> ScriptedAlerts::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace tavo
