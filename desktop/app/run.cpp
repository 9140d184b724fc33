#include "desktop/app/run.h"

#include "core/panic.h"
#include "desktop/app/context.h"
#include "desktop/app/embedded_pages.h"
#include "desktop/app/log.h"
#include "desktop/app/navigation.h"
#include "desktop/app/run_setup.h"
#include "desktop/ipc/dispatcher.h"

namespace tavo {

namespace {

void not_served(const SchemeRequest&, SchemeResponder respond) { respond(SchemeResponse{404, {}, {}}); }

constexpr double kSettingsWidth = 760;
constexpr double kSettingsHeight = 580;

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

void close_viewer(const App& app) {
  if (auto state = app_state(*app.registry)) state->viewer_slot.lock()->reset();
  if (app.platform.windows->exists("viewer")) (void)app.platform.windows->hide("viewer");
}

void hide_popup(const App& app) {
  (void)app.platform.windows->hide("popup");
  close_viewer(app);
}

void open_settings_window(const App& app, std::optional<std::string> tab) {
  hide_popup(app);
  (void)app.shell->set_activation_policy(ActivationPolicy::Regular);
  auto& windows = *app.platform.windows;
  if (windows.exists("settings")) {
    (void)windows.focus("settings");
    if (tab) app.shell->emit_to("settings", "tavo://settings-tab", *tab);
    return;
  }
  std::optional<std::string> theme;
  if (auto state = app_state(*app.registry)) {
    const Theme t = state->config.lock()->theme;
    if (t != Theme::System) theme = std::string(theme_name(t));
  }
  WindowSpec spec;
  spec.label = "settings";
  spec.page = "settings.html#" + tab.value_or("");
  spec.title = app.context->product_name;
  spec.width = kSettingsWidth;
  spec.height = kSettingsHeight;
  spec.center = true;
  spec.resizable = false;
  spec.theme = std::move(theme);
  spec.allow_navigation = is_app_url;
  if (auto made = windows.create(spec); !made) log_message("could not open settings: " + made.error().message);
}

void on_window_event(const App& app, std::string_view label, WindowEvent event) {
  if (label == "popup" && event == WindowEvent::kBlurred) {
    hide_popup(app);
  } else if (label == "settings" && event == WindowEvent::kDestroyed) {
    (void)app.shell->set_activation_policy(ActivationPolicy::Accessory);
  }
}

void on_run_event(const App& app, const RunHooks& hooks, RunEvent event) {
  if (event != RunEvent::kReopen) return;
  if (hooks.open_settings_window) hooks.open_settings_window(app, std::nullopt);
  else open_settings_window(app, std::nullopt);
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
  const RunHooks hooks = options.hooks;
  Shell& shell = *app->shell;

  shell.register_scheme("appicon", hooks.serve_app_icon ? hooks.serve_app_icon : SchemeHandler(not_served));
  shell.register_scheme("clipimage", hooks.serve_clip_image ? hooks.serve_clip_image : SchemeHandler(not_served));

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
    return invoke_handler(CommandApp{app_state(*app->registry), app->platform}, request);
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
  return *status;
}

}  // namespace tavo
