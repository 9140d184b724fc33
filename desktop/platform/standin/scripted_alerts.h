#pragma once
// Alerts that a test answers in advance. Each shown alert is kept with its
// texts and buttons; its answer is the next one queued with answer_next, or
// the first button when none is queued.
//
// Records "alerts.show_alert" with the message. A call off the main thread
// is a violation (see Recorder) and shows nothing, as on macOS; a call can
// also be made to fail (nothing shown, false).
//
// Thread safety: every method may be called from any thread.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/alerts.h"
#include "desktop/platform/main_loop.h"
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
  std::vector<ShownAlert> shown() const;

 private:
  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> main_loop_;
  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  std::vector<ShownAlert> shown_;
};

}  // namespace tavo
