#pragma once
// Permissions and accessibility answers as a test scripts them.
//
// ScriptedPermissions: each permission is granted or denied by the test
// (both denied at start). A prompt shows only while its permission is
// missing, as on macOS; each shown prompt is counted, and it does not grant
// anything by itself (the user answers in System Settings: the test calls
// set_*). Records "permissions.accessibility_trusted" (detail "prompt" or
// "quiet"), "permissions.input_monitoring_granted" and
// "permissions.request_input_monitoring". After every change of a state or
// a count the whole record is announced as {"type": "permissions", "paste",
// "keys", "accessibility_prompts", "input_monitoring_prompts"}.
//
// ScriptedAccessibility: the focused application, its window and the text
// bounds as set; set_unresponsive makes every question answer nothing, as a
// focused application that does not answer in time would. Records
// "accessibility.<method>".
//
// Thread safety: every method of both may be called from any thread.

#include <memory>
#include <mutex>

#include "desktop/platform/permissions.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class ScriptedPermissions final : public Permissions {
 public:
  explicit ScriptedPermissions(std::shared_ptr<Recorder> recorder);

  bool accessibility_trusted(bool prompt) override;
  bool input_monitoring_granted() override;
  bool request_input_monitoring() override;

  void set_accessibility(bool granted);
  void set_input_monitoring(bool granted);
  int accessibility_prompts() const;
  int input_monitoring_prompts() const;

  void set_announcer(StandinAnnouncer announcer);

 private:
  void announce();

  const std::shared_ptr<Recorder> recorder_;
  std::recursive_mutex announce_mutex_;  // taken before mutex_, never after
  mutable std::mutex mutex_;
  bool accessibility_ = false;
  bool input_monitoring_ = false;
  int accessibility_prompts_ = 0;
  int input_monitoring_prompts_ = 0;
  StandinAnnouncer announcer_;
};

class ScriptedAccessibility final : public Accessibility {
 public:
  explicit ScriptedAccessibility(std::shared_ptr<Recorder> recorder);

  std::optional<std::int32_t> focused_app_pid() override;
  std::optional<AxRect> focused_window_frame() override;
  std::optional<AxRect> selected_text_bounds() override;

  void set_focused_app_pid(std::optional<std::int32_t> pid);
  void set_focused_window_frame(std::optional<AxRect> frame);
  void set_selected_text_bounds(std::optional<AxRect> bounds);
  void set_unresponsive(bool unresponsive);

 private:
  const std::shared_ptr<Recorder> recorder_;
  mutable std::mutex mutex_;
  std::optional<std::int32_t> pid_;
  std::optional<AxRect> window_;
  std::optional<AxRect> text_;
  bool unresponsive_ = false;
};

}  // namespace tavo
