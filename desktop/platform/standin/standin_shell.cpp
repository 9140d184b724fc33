#include "desktop/platform/standin/standin_shell.h"

#include <fmt/format.h>

#include <cstdlib>

#include "desktop/platform/standin/invoke_key.h"

namespace tavo {

using json = nlohmann::ordered_json;

namespace {

// An empty 404, answered whenever no handler is registered for the requested host.
SchemeResponse not_found() { return SchemeResponse{404, {}, {}}; }

// The text is wrapped as a JSON string value before it is serialized, so the page receives the
// error as a JSON string rather than as raw text.
Reply ok_reply(const json& value) { return Reply{true, compact_json(value)}; }
Reply err_reply(std::string_view text) { return Reply{false, compact_json(json(text))}; }

// Returns a pointer into args for key. It returns null when args hold no JSON object or when the
// key is absent. The pointer is valid only as long as args.
const json* arg(const CommandArgs& args, std::string_view key) {
  const auto* obj = std::get_if<json>(&args);
  if (!obj || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

// Label and page must both be strings, or there is no spec. Every other field is optional and
// keeps WindowSpec's default when it is missing or has the wrong type. For example,
// {"label":"a","page":"p.html","width":"800"} keeps the default width because "800" is a string,
// not a number.
std::optional<WindowSpec> spec_from_json(const json& j) {
  if (!j.is_object() || !j.contains("label") || !j["label"].is_string() || !j.contains("page") ||
      !j["page"].is_string())
    return std::nullopt;
  WindowSpec s;
  s.label = j["label"].get<std::string>();
  s.page = j["page"].get<std::string>();
  auto text = [&](const char* k, std::string& out) {
    if (j.contains(k) && j[k].is_string()) out = j[k].get<std::string>();
  };
  auto number = [&](const char* k, double& out) {
    if (j.contains(k) && j[k].is_number()) out = j[k].get<double>();
  };
  auto flag = [&](const char* k, bool& out) {
    if (j.contains(k) && j[k].is_boolean()) out = j[k].get<bool>();
  };
  text("title", s.title);
  number("width", s.width);
  number("height", s.height);
  flag("visible", s.visible);
  flag("focused", s.focused);
  flag("center", s.center);
  flag("resizable", s.resizable);
  flag("decorations", s.decorations);
  flag("transparent", s.transparent);
  flag("always_on_top", s.always_on_top);
  flag("visible_on_all_workspaces", s.visible_on_all_workspaces);
  flag("skip_taskbar", s.skip_taskbar);
  flag("shadow", s.shadow);
  if (j.contains("theme") && j["theme"].is_string()) s.theme = j["theme"].get<std::string>();
  return s;
}

}  // namespace

// The hooks capture this, so the server must stop taking requests before the members they touch
// are destroyed. The destructor stops it explicitly, and server_ is declared after those members.
StandinShell::StandinShell(StandinShellOptions options)
    : recorder_(std::move(options.recorder)),
      loop_(std::move(options.main_loop)),
      windows_(std::move(options.windows)),
      key_(make_invoke_key()),
      exit_with_driver_(options.exit_with_driver),
      control_fd_(options.control_fd),
      server_(WebServerHooks{
          [this](std::string_view host, SchemeRequest r, SchemeResponder respond) {
            serve(host, std::move(r), std::move(respond));
          },
          [this](std::string_view key) { return constant_time_equal(key_, key); },
          [this](std::string_view token) { return windows_->label_for_token(token); },
          [this](std::string_view command, std::string_view window) -> std::expected<void, std::string> {
            // The check is copied under the lock and run outside it. With no check set, every
            // command is refused, so a shell without set_permission_check answers each command
            // with an ACL error.
            PermissionCheck permit;
            {
              std::lock_guard lock(mutex_);
              permit = permit_;
            }
            if (!permit) return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
            return permit(command, window);
          },
          [this](std::string window, std::string command, CommandArgs args,
                 std::move_only_function<void(Reply)> reply) {
            call(std::move(window), std::move(command), std::move(args), std::move(reply));
          }}) {
  // Window changes are forwarded from construction on. Until start_serving opens the control
  // channel, send_control drops them. Closings and focus changes still reach the server and the
  // pages.
  windows_->set_announcer([this](const json& message) { on_window_change(message); });
}

// The announcer is cleared first so that no window change calls into a shell being destroyed. The
// server then stops before the control channel is closed.
StandinShell::~StandinShell() {
  windows_->set_announcer(nullptr);
  server_.stop();
  control_.reset();
}

void StandinShell::register_scheme(std::string name, SchemeHandler handler) {
  recorder_->record("shell.register_scheme", name);
  std::lock_guard lock(mutex_);
  // A second registration under the same name replaces the first.
  schemes_[std::move(name)] = std::move(handler);
}

void StandinShell::set_page_handler(SchemeHandler handler) {
  std::lock_guard lock(mutex_);
  pages_ = std::move(handler);
}

void StandinShell::set_permission_check(PermissionCheck check) {
  std::lock_guard lock(mutex_);
  permit_ = std::move(check);
}

void StandinShell::set_unhandled_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  unhandled_ = std::move(handler);
}

void StandinShell::set_invoke_handler(InvokeHandler handler) {
  recorder_->record("shell.set_invoke_handler");
  std::lock_guard lock(mutex_);
  invoke_ = std::move(handler);
}

void StandinShell::set_setup_hook(SetupHook hook) {
  recorder_->record("shell.set_setup_hook");
  std::lock_guard lock(mutex_);
  setup_ = std::move(hook);
}

void StandinShell::set_app_info(std::string name, std::string version) {
  std::lock_guard lock(mutex_);
  app_name_ = std::move(name);
  app_version_ = std::move(version);
}

std::expected<InstanceRole, PlatformError> StandinShell::claim_single_instance(
    std::string_view identifier, std::function<void(SecondLaunch)> on_second) {
  // The claim key joins the identifier and HOME with a newline, so the same identifier under
  // different home folders makes separate claims. With no HOME, the second part is empty.
  recorder_->record("shell.single_instance", std::string(identifier));
  const char* home = std::getenv("HOME");
  SecondLaunch self;
  // getcwd with a null buffer allocates the path, which must then be freed. If getcwd fails, cwd
  // stays empty.
  if (char* cwd = ::getcwd(nullptr, 0)) {
    self.cwd = cwd;
    std::free(cwd);
  }
  // A second launch is posted to the main loop rather than handled on the thread where it arrives.
  // The loop is captured by shared pointer, so the callback does not reach through this shell.
  auto loop = loop_;
  return single_instance_.claim(std::string(identifier) + "\n" + (home ? home : ""), self,
                                [loop, on_second = std::move(on_second)](SecondLaunch launch) {
                                  (void)loop->post([on_second, launch = std::move(launch)]() mutable {
                                    on_second(std::move(launch));
                                  });
                                });
}

std::expected<std::uint16_t, PlatformError> StandinShell::start_serving() {
  auto port = server_.start();
  if (!port) return port;
  // The channel opens only when a descriptor was given, and only once. control_fd_ becomes -1
  // after it is taken over, so starting again after stop_serving keeps the existing channel.
  if (control_fd_ >= 0 && !control_) {
    control_ = std::make_unique<ControlChannel>(
        control_fd_, [this](const json& m) { handle_control(m); },
        [this] {
          // Runs when the driver's end closes. When exit_with_driver_ is set, the loop ends with
          // status 0.
          if (exit_with_driver_) (void)loop_->request_exit(0);
        });
    control_fd_ = -1;
    // The ready message goes out before the existing windows are announced, so the driver learns
    // the port and key first.
    send_control(ready_message());
    // Announces the windows that exist already to the driver.
    windows_->set_announcer([this](const json& message) { on_window_change(message); });
  }
  return port;
}

void StandinShell::stop_serving() { server_.stop(); }

// The driver's first line holds the server's port, the invoke key that each socket's hello must
// carry, and the channel, page and picture addresses.
json StandinShell::ready_message() const {
  return {{"type", "ready"},
          {"port", server_.port()},
          {"key", key_},
          {"channel", "ws://tavo.localhost/__channel"},
          {"page_origin", std::string(kPageOrigin) + "/"},
          {"schemes", {{"clipimage", "http://clipimage.localhost/"}, {"appicon", "http://appicon.localhost/"}}}};
}

// Stores on_event so that later reopen messages can reach it. If serving fails, run returns before
// the loop starts.
std::expected<int, PlatformError> StandinShell::run(std::function<void(RunEvent)> on_event) {
  {
    std::lock_guard lock(mutex_);
    on_event_ = on_event;
  }
  if (auto port = start_serving(); !port) return std::unexpected(port.error());
  SetupHook setup;
  {
    std::lock_guard lock(mutex_);
    setup = setup_;
  }
  (void)loop_->post([setup = std::move(setup), on_event] {
    if (setup) setup();
    if (on_event) on_event(RunEvent::kReady);
  });
  const int status = loop_->run();
  // The exit request is reported and the server stopped only after the loop has returned. The
  // loop's status is then passed back.
  if (on_event) on_event(RunEvent::kExitRequested);
  server_.stop();
  return status;
}

std::expected<void, PlatformError> StandinShell::set_activation_policy(ActivationPolicy policy) {
  // Every policy other than Accessory and Regular is reported as "prohibited".
  const char* name = policy == ActivationPolicy::Accessory ? "accessory"
                     : policy == ActivationPolicy::Regular ? "regular"
                                                           : "prohibited";
  recorder_->record("shell.set_activation_policy", name);
  // A failure injected through the recorder returns before the driver hears of the policy change.
  if (recorder_->should_fail("shell.set_activation_policy"))
    return std::unexpected(PlatformError{injected_failure("shell.set_activation_policy")});
  send_control({{"type", "app"}, {"activation_policy", name}});
  return {};
}

void StandinShell::emit(std::string_view event, const json& payload) {
  recorder_->record("shell.emit", std::string(event));
  // A null window sends the event to every socket that listens for it.
  server_.emit(std::nullopt, std::string(event), compact_json(payload));
}

void StandinShell::emit_to(std::string_view window, std::string_view event, const json& payload) {
  recorder_->record("shell.emit_to", std::string(window) + " " + std::string(event));
  server_.emit(std::string(window), std::string(event), compact_json(payload));
}

void StandinShell::set_navigation_guard(std::function<bool(const NavigationUrl&)> guard) {
  std::lock_guard lock(mutex_);
  navigation_guard_ = std::move(guard);
}

void StandinShell::on_control(std::string op, ControlOp fn) {
  std::lock_guard lock(mutex_);
  control_ops_[std::move(op)] = std::move(fn);
}

void StandinShell::serve(std::string_view host, SchemeRequest request, SchemeResponder respond) {
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Pages are served only for the exact page host. Any other host is looked up as "clipimage"
    // when it is the clipimage host, and as "appicon" otherwise.
    if (host == kPageHost) {
      handler = pages_;
    } else {
      const auto it = schemes_.find(host == kClipImageHost ? "clipimage" : "appicon");
      if (it != schemes_.end()) handler = it->second;
    }
  }
  // Before a handler is registered, for example, a clipimage request gets this 404.
  if (!handler) return respond(not_found());
  handler(request, std::move(respond));
}

void StandinShell::call(std::string window, std::string command, CommandArgs args,
                        std::move_only_function<void(Reply)> reply) {
  auto task = [this, window = std::move(window), command = std::move(command), args = std::move(args),
               reply = std::move(reply)]() mutable {
    // A command containing a colon is one of the shell's own operations, such as app:name. It is
    // answered here without the program's handlers.
    if (command.find(':') != std::string::npos) return reply(shell_op(window, command, args));
    InvokeHandler invoke;
    InvokeHandler unhandled;
    {
      std::lock_guard lock(mutex_);
      invoke = invoke_;
      unhandled = unhandled_;
    }
    // The reply moves into the Responder, which from here on is the only way to answer the page.
    Request request{command, std::move(args), window, Responder(std::move(reply))};
    // A handler that returns true has taken the request and answers through its responder, now or
    // later. The unhandled handler is asked only after the invoke handler declines, and the shell
    // refuses a command only when both decline.
    if (invoke && invoke(request)) return;
    if (unhandled && unhandled(request)) return;
    request.responder.fail(fmt::format("Command {} not found", command));
  };
  // A dropped task (the loop has ended) drops the reply, whose responder
  // then answers the page that the command ended without an answer.
  (void)loop_->post(std::move(task));
}

// Runs on the main loop from call. An unknown colon command gets the same "not found" text as an
// unknown program command.
Reply StandinShell::shell_op(const std::string& window, const std::string& op, const CommandArgs& args) {
  if (op == "app:name" || op == "app:version") {
    std::lock_guard lock(mutex_);
    return ok_reply(op == "app:name" ? app_name_ : app_version_);
  }
  if (op == "window:set_title") {
    const json* title = arg(args, "title");
    // A missing title or a title that is not a string is refused without touching the window.
    if (!title || !title->is_string()) return err_reply("invalid args `title` for command `window:set_title`");
    auto done = windows_->set_title(window, title->get<std::string>());
    return done ? ok_reply(nullptr) : err_reply(done.error().message);
  }
  if (op == "window:start_dragging") {
    auto done = windows_->start_dragging(window);
    return done ? ok_reply(nullptr) : err_reply(done.error().message);
  }
  return err_reply(fmt::format("Command {} not found", op));
}

// Closing a window ends its sockets in the server. Every change, including a closing, is also
// forwarded to the driver.
void StandinShell::on_window_change(const json& message) {
  const std::string change = message.value("change", "");
  // A message without a window object gives an empty label.
  const std::string label = message.contains("window") ? message["window"].value("label", "") : "";
  if (change == "closed") server_.close_window(label);
  // The page learns its window's focus as an event it can listen to.
  if (change == "focused" || change == "blurred") emit_to(label, "shell://focus", change == "focused");
  send_control(message);
}

void StandinShell::announce(const json& message) { send_control(message); }

void StandinShell::send_control(const json& message) {
  if (control_) control_->send(message);
}

void StandinShell::control_reply(const json& message, const ControlResult& result) {
  // A message without an id gets no reply. The id is echoed exactly as given, whatever its JSON
  // type.
  if (!message.contains("id")) return;
  json reply = {{"type", "reply"}, {"id", message["id"]}};
  if (result) reply["ok"] = *result;
  else reply["err"] = result.error();
  send_control(reply);
}

// navigate and window.focus are answered at once on the calling thread. Every other operation is
// posted to the main loop and answered from there.
void StandinShell::handle_control(const json& message) {
  const std::string op = message.value("op", "");
  const std::string label = message.contains("label") && message["label"].is_string()
                                ? message["label"].get<std::string>()
                                : std::string();
  recorder_->record("control." + op, label);
  if (op == "navigate") {
    const std::string url = message.value("url", "");
    return control_reply(message, json{{"allow", windows_->allow_navigation(label, url)}});
  }
  if (op == "window.focus") {
    windows_->report_focus(label, message.value("focused", true));
    return control_reply(message, json(nullptr));
  }
  // The message is copied into the task because the caller's object may be gone by the time the
  // loop runs it.
  auto task = [this, message, op, label]() {
    ControlResult result = json(nullptr);
    if (op == "window.close") {
      // The close request is reported before the window closes. A failure to close becomes the
      // reply's error.
      windows_->report_close_requested(label);
      if (auto done = windows_->close(label); !done) result = std::unexpected(done.error().message);
    } else if (op == "window.create") {
      auto spec = spec_from_json(message.contains("spec") ? message["spec"] : json());
      if (spec) {
        std::lock_guard lock(mutex_);
        // A window created by the driver gets the guard set through set_navigation_guard, copied
        // under the lock.
        spec->allow_navigation = navigation_guard_;
      }
      if (!spec) {
        result = std::unexpected(std::string("invalid window spec"));
      } else if (auto done = windows_->create(*spec); !done) {
        result = std::unexpected(done.error().message);
      } else {
        // On success, the reply carries the window's description; in the control test, ok.label is
        // "guard".
        result = windows_->describe(spec->label);
      }
    } else if (op == "emit") {
      const json payload = message.contains("payload") ? message["payload"] : json(nullptr);
      const std::string event = message.value("event", "");
      if (message.contains("window") && message["window"].is_string())
        emit_to(message["window"].get<std::string>(), event, payload);
      else
        emit(event, payload);
    } else if (op == "reopen") {
      std::function<void(RunEvent)> on_event;
      {
        std::lock_guard lock(mutex_);
        on_event = on_event_;
      }
      if (on_event) on_event(RunEvent::kReopen);
    } else if (op == "quit") {
      (void)loop_->request_exit(0);
    } else {
      // Operations added with on_control are looked up only after the built-in ones, so they
      // cannot replace them. An unknown op is answered with its name in the error text.
      ControlOp fn;
      {
        std::lock_guard lock(mutex_);
        const auto it = control_ops_.find(op);
        if (it != control_ops_.end()) fn = it->second;
      }
      result = fn ? fn(message) : ControlResult(std::unexpected("unknown control operation " + op));
    }
    control_reply(message, result);
  };
  // post fails once the loop has ended. The driver still gets an error reply if the message had an
  // id.
  if (!loop_->post(std::move(task))) control_reply(message, std::unexpected(std::string("the program is ending")));
}

}  // namespace tavo
