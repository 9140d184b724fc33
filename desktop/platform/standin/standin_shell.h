#pragma once
// The stand-in's web-view shell: the loopback web server (web_server.h)
// serving the pages and pictures and carrying the command channel, the
// stand-in windows, the single-instance rule and the control channel to the
// page driver. Commands reach the program's invoke handler on the main loop;
// the pages' shell operations (application name and version, window title,
// dragging) are answered here, on the main loop too.
//
// Control channel, driver to program (one JSON object per line; "id", when
// given, is echoed in {"type":"reply","id":…,"ok":…} or {…,"err":…}):
//   {"op":"window.focus","label":…,"focused":bool}
//   {"op":"window.close","label":…}           a person closes the window
//   {"op":"window.create","spec":{…}}         a window as the program builds one
//   {"op":"navigate","label":…,"url":…}       answers {"allow":bool}
//   {"op":"emit","event":…,"payload":…,"window":…?}
//   {"op":"reopen"}  {"op":"quit"}
//   any op registered with on_control
// Program to driver: {"type":"ready","port":…,"key":…,"channel":…,"schemes":{…}},
// {"type":"window","change":…,"window":{label, token, url, title, x, y,
// width, height, visible, focused, theme}}, {"type":"app",…} and replies.
// A window's focus reaches its page as the event "shell://focus" (payload
// true or false).
//
// Thread safety: as Shell; on_control is called before run().

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/platform/main_loop.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/standin/control_channel.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/standin/single_instance.h"
#include "desktop/platform/standin/standin_windows.h"
#include "desktop/platform/standin/web_server.h"

namespace tavo {

struct StandinShellOptions {
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<MainLoop> main_loop;
  std::shared_ptr<StandinWindowService> windows;
  // The driver's end of the control channel; -1 for none. Taken over.
  int control_fd = -1;
  // Ends the event loop when the driver goes away.
  bool exit_with_driver = true;
};

class StandinShell final : public Shell {
 public:
  // The result of a control operation: a value, or an error text.
  using ControlResult = std::expected<nlohmann::ordered_json, std::string>;
  using ControlOp = std::function<ControlResult(const nlohmann::ordered_json& message)>;

  explicit StandinShell(StandinShellOptions options);
  ~StandinShell() override;

  const std::string& invoke_key() const override { return key_; }
  void register_scheme(std::string name, SchemeHandler handler) override;
  void set_page_handler(SchemeHandler handler) override;
  void set_permission_check(PermissionCheck check) override;
  void set_invoke_handler(InvokeHandler handler) override;
  void set_setup_hook(SetupHook hook) override;
  void set_app_info(std::string name, std::string version) override;
  std::expected<InstanceRole, PlatformError> claim_single_instance(
      std::string_view identifier, std::function<void(SecondLaunch)> on_second) override;
  std::expected<int, PlatformError> run(std::function<void(RunEvent)> on_event) override;
  std::expected<void, PlatformError> set_activation_policy(ActivationPolicy policy) override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view window, std::string_view event, const nlohmann::ordered_json& payload) override;

  // Answers commands that the program's invoke handler leaves unanswered,
  // the way a host answers from what it knows itself; false leaves the
  // request refused as unknown. Runs on the main loop.
  void set_unhandled_handler(InvokeHandler handler);

  // Adds a control operation, run on the main loop.
  void on_control(std::string op, ControlOp fn);
  // The navigation guard of windows the driver creates (the program's own
  // windows bring theirs).
  void set_navigation_guard(std::function<bool(const NavigationUrl&)> guard);

  // Starts serving without running the loop (tests drive the loop by hand).
  std::expected<std::uint16_t, PlatformError> start_serving();
  void stop_serving();
  std::uint16_t port() const { return server_.port(); }
  // What the driver is sent first.
  nlohmann::ordered_json ready_message() const;
  // Handles one control message as if it came from the driver.
  void handle_control(const nlohmann::ordered_json& message);
  // Sends a stand-in service's announcement (announce.h) to the driver;
  // dropped while no driver is connected. Any thread.
  void announce(const nlohmann::ordered_json& message);

 private:
  void serve(std::string_view host, SchemeRequest request, SchemeResponder respond);
  void call(std::string window, std::string command, CommandArgs args, std::move_only_function<void(Reply)> reply);
  Reply shell_op(const std::string& window, const std::string& op, const CommandArgs& args);
  void control_reply(const nlohmann::ordered_json& message, const ControlResult& result);
  void send_control(const nlohmann::ordered_json& message);
  void on_window_change(const nlohmann::ordered_json& message);

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> loop_;
  const std::shared_ptr<StandinWindowService> windows_;
  const std::string key_;
  const bool exit_with_driver_;
  int control_fd_;

  mutable std::mutex mutex_;  // guards the handlers below once serving starts
  std::map<std::string, SchemeHandler, std::less<>> schemes_;
  SchemeHandler pages_;
  PermissionCheck permit_;
  InvokeHandler invoke_;
  InvokeHandler unhandled_;
  SetupHook setup_;
  std::function<void(RunEvent)> on_event_;
  std::map<std::string, ControlOp, std::less<>> control_ops_;
  std::function<bool(const NavigationUrl&)> navigation_guard_;
  std::string app_name_;
  std::string app_version_;

  SingleInstance single_instance_;
  WebServer server_;
  std::unique_ptr<ControlChannel> control_;
};

}  // namespace tavo
