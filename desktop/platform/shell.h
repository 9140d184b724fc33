#pragma once
// The web-view application shell: what owns the windows' web views, the
// command channel from the pages, the events to the pages, the program's URI
// schemes, the single-instance rule and the application's run events. The
// program configures it once at start (the schemes, the command handler,
// the permission check, the hooks), then calls run(), which starts serving,
// runs the setup hook and the event loop.
//
// Thread safety: the configuration calls are made once, on the main thread,
// before run(). emit and emit_to may be called from any thread; scheme
// handlers run on the shell's worker threads; the invoke handler, the setup
// hook, the window-event hook, the run-event callback and the
// second-instance callback run on the main thread.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/platform/request.h"
#include "desktop/platform/error.h"
#include "desktop/platform/workspace.h"  // ActivationPolicy

namespace tavo {

// A request of one of the program's schemes ("appicon", "clipimage") or of
// its pages.
struct SchemeRequest {
  std::string method;  // "GET"
  std::string target;  // the path with its query: "/42?key=0123456789abcdef"
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in order
  std::string body;
};

// Sends the one answer of a scheme request; callable from any thread.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;
// Must answer exactly once through the responder before it returns.
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

enum class RunEvent {
  kReady,          // the loop is about to deliver its first event
  kReopen,         // the system asks the running application to reopen
  kExitRequested,
};

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

enum class InstanceRole {
  kPrimary,     // this process is the running instance
  kHandedOver,  // another instance runs and has been told; this one ends
};

class Shell {
 public:
  // Checks a command name for the calling window; the error is the text the
  // page receives.
  using PermissionCheck = std::function<std::expected<void, std::string>(std::string_view command,
                                                                         std::string_view window)>;
  using InvokeHandler = std::function<bool(Request& request)>;
  using SetupHook = std::function<void()>;

  virtual ~Shell() = default;

  // The command channel's invoke key: 20 characters of Z85.
  virtual const std::string& invoke_key() const = 0;

  virtual void register_scheme(std::string name, SchemeHandler handler) = 0;
  // Serves the program's own pages.
  virtual void set_page_handler(SchemeHandler handler) = 0;
  virtual void set_permission_check(PermissionCheck check) = 0;
  // Returns false for a name it does not handle; the shell then answers
  // "Command {} not found".
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  // The application's name and version, as the pages ask for them.
  virtual void set_app_info(std::string name, std::string version) = 0;

  // Makes this process the single running instance, or hands the launch
  // over to the one that runs (which gets `on_second` called) and answers
  // kHandedOver. An error means neither could be done.
  virtual std::expected<InstanceRole, PlatformError> claim_single_instance(
      std::string_view identifier, std::function<void(SecondLaunch)> on_second) = 0;

  // Starts serving, runs the setup hook once on the main thread, then the
  // event loop, calling `on_event` for each run event. Answers the loop's
  // exit status.
  virtual std::expected<int, PlatformError> run(std::function<void(RunEvent)> on_event) = 0;

  virtual std::expected<void, PlatformError> set_activation_policy(ActivationPolicy policy) = 0;

  // Sends an event to every window whose page listens to it.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // The same, to the window with that label only.
  virtual void emit_to(std::string_view window, std::string_view event,
                       const nlohmann::ordered_json& payload) = 0;
};

}  // namespace tavo
