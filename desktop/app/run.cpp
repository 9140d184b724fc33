#include "desktop/app/run.h"

#include <chrono>
#include <thread>

#include "core/panic.h"
#include "desktop/state/context.h"
#include "desktop/app/embedded_pages.h"
#include "desktop/state/history_close.h"
#include "desktop/state/log.h"
#include "desktop/ui/navigation.h"
#include "desktop/app/run_schemes.h"
#include "desktop/app/run_setup.h"
#include "desktop/ui/windows.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/updates/service_client.h"

namespace tavo {

namespace {

// The background threads look at their switch at least once a second.
constexpr std::chrono::seconds kThreadsStopWait{2};

// After the event loop: the threads that write to the history stop, and the
// history is closed, so that what was copied lives in the database file
// itself and not only in its log, which a damaged disk or a copy of the
// folder without it would lose.
void shut_down(const App& app) {
  app.threads->request_stop();
  const auto until = std::chrono::steady_clock::now() + kThreadsStopWait;
  while (app.threads->live.load() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A thread still busy finds the history closed and stores nothing more.
  if (const auto state = app_state(*app.registry)) {
    if (auto closed = close_history(*state); !closed) log_message("could not close the history: " + closed.error());
  }
}

}  // namespace

WindowSpec window_spec_of(const WindowEntry& entry, std::optional<std::string> theme) {
  WindowSpec spec;
  spec.label = entry.label;
  spec.page = entry.page;
  spec.title = entry.title;
  spec.width = entry.width;
  spec.height = entry.height;
  spec.center = entry.center;
  spec.resizable = entry.resizable;
  spec.visible = entry.visible;
  spec.focused = entry.visible;
  spec.decorations = entry.decorations;
  spec.transparent = entry.transparent;
  spec.always_on_top = entry.always_on_top;
  spec.visible_on_all_workspaces = entry.visible_on_all_workspaces;
  spec.skip_taskbar = entry.skip_taskbar;
  spec.shadow = entry.shadow;
  spec.theme = std::move(theme);
  spec.allow_navigation = is_app_url;
  spec.deny_new_windows = true;
  return spec;
}

void on_window_event(const App& app, std::string_view label, WindowEvent event) {
  on_window_event(program_ui(app), label, event);
}

void on_run_event(const App& app, const RunHooks& hooks, RunEvent event) {
  if (event != RunEvent::kReopen) return;
  if (hooks.open_settings_window) hooks.open_settings_window(app, std::nullopt);
  else open_settings_window(program_ui(app), std::nullopt);
}

void on_second_instance(const App& app, const RunHooks& hooks, const SecondLaunch&) {
  // The second launch's arguments and folder are not used.
  on_run_event(app, hooks, RunEvent::kReopen);
}

int run(RunOptions options) {
  auto app = std::make_shared<App>();
  app->platform = options.platform;
  app->shell = options.shell;
  app->registry = std::make_shared<StateRegistry>();
  if (options.threads) app->threads = options.threads;
  // The usage report and its commands reach the maker's service through the
  // service client; the address and version are read per request, since
  // setup fixes them after this point.
  app->post_json = [](std::string_view path,
                      const nlohmann::ordered_json& body) -> std::expected<nlohmann::ordered_json, UsageServiceError> {
    const auto client = service_client(service_base_url(), app_version_text());
    auto answer = post_json(client, path, nlohmann::json(body));
    if (!answer) return std::unexpected(UsageServiceError{answer.error().code});
    return std::move(*answer);
  };
  RunHooks hooks = options.hooks;
  if (!hooks.serve_app_icon) hooks.serve_app_icon = app_icon_handler(app->registry, app->platform);
  if (!hooks.serve_clip_image) hooks.serve_clip_image = clip_image_handler(app->registry, app->platform);
  Shell& shell = *app->shell;

  shell.register_scheme("appicon", hooks.serve_app_icon);
  shell.register_scheme("clipimage", hooks.serve_clip_image);

  // The launch-at-login, opener, updater and shortcut services come from the
  // platform; setup decides what to register with them.
  auto role = shell.claim_single_instance(kAppIdentifier,
                                          [app, hooks](SecondLaunch launch) { on_second_instance(*app, hooks, launch); });
  // Without the rule the program still starts; a second launch then runs too.
  if (!role) log_message("single instance: " + role.error().message);
  else if (*role == InstanceRole::kHandedOver) return 0;

  shell.set_setup_hook([app] { setup(*app); });
  app->platform.windows->set_event_hook(
      [app](std::string_view label, WindowEvent event) { on_window_event(*app, label, event); });
  shell.set_invoke_handler([app](Request& request) {
    // Made per request: the state exists only once setup has run.
    return invoke_handler(
        CommandApp{app_state(*app->registry), app->platform, std::make_shared<const UiApp>(program_ui(*app)),
                   app->post_json},
        request);
  });

  auto context = build_context_on_thread(embedded_page_table());
  if (!context) panic(context.error());
  app->context = std::make_shared<const AppContext>(std::move(*context));

  // Building the application: the pages, the permission check and the
  // application's information come from the context.
  const auto ctx = app->context;
  shell.set_page_handler([ctx](const SchemeRequest& request, SchemeResponder respond) {
    auto page = answer_page_request(*ctx->pages, ctx->security.csp, "http://tavo.localhost", request.target);
    respond(SchemeResponse{page.status, std::move(page.headers), std::move(page.body)});
  });
  shell.set_permission_check([ctx](std::string_view command, std::string_view window) {
    return ctx->permissions.check(command, window, window, PageOrigin::kApp);
  });
  shell.set_app_info(ctx->product_name, ctx->version);

  auto status = shell.run([app, hooks](RunEvent event) { on_run_event(*app, hooks, event); });
  if (!status) panic("error while running Tavo: " + status.error().message);
  shut_down(*app);
  return *status;
}

}  // namespace tavo
