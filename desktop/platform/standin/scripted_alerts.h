#pragma once
// Alerts that a test answers in advance. Each shown alert is kept with its
// texts and buttons; its answer is the next one queued with answer_next, or
// the first button when none is queued.
//
// Records "alerts.show_alert" with the message. A call off the main thread
// is a violation (see Recorder) and shows nothing, as on macOS; a call can
// also be made to fail (nothing shown, false).
//
// So that a person running the program here sees what a Mac would show,
// every alert shown can also be written to a stream (the standard error
// stream, for the program) and announced to the page driver as
// {"type":"alert","message":…,"informative":…,"buttons":[…]}.
//
// Thread safety: every method may be called from any thread.

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/alerts.h"
#include "desktop/platform/main_loop.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

struct ShownAlert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;
  bool operator==(const ShownAlert&) const = default;
};

class ScriptedAlerts final : public Alerts {
 public:
  ScriptedAlerts(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop);

  bool show_alert(std::string_view message, std::string_view informative,
                  const std::vector<std::string>& buttons) override;

  // Queues the answer of a coming alert: true for its first button.
  void answer_next(bool first_button);
  // Where shown alerts are written and announced; none by default.
  void print_to(std::FILE* stream);
  void set_announcer(StandinAnnouncer announcer);
  std::vector<ShownAlert> shown() const;

 private:
  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> main_loop_;
  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  std::FILE* stream_ = nullptr;
  StandinAnnouncer announcer_;
  std::vector<ShownAlert> shown_;
};

}  // namespace tavo
