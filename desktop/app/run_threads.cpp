#include "desktop/app/run_threads.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/panic.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/capture/copy_keys.h"
#include "desktop/capture/password_managers.h"
#include "desktop/capture/watcher.h"
#include "desktop/app/run_updates.h"
#include "desktop/paste/paste_tap.h"
#include "desktop/ui/guard_card.h"

namespace tavo {

void start_detached(const std::shared_ptr<BackgroundThreads>& threads, std::function<void()> body) {
  threads->live.fetch_add(1);
  try {
    std::thread([threads, body = std::move(body)] {
      // Nothing here can recover from an exception that left the body.
      try {
        body();
      } catch (...) {
        panic(current_exception_text());
      }
      threads->live.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    panic(std::string("unable to start a background thread: ") + e.what());
  }
}

void start_background_threads(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads,
                              PostJson post_json) {
  const std::shared_ptr<AppState> state = ui.state();
  const auto shell = ui.shell;
  const EmitEvent emit = [shell](std::string_view event, const nlohmann::ordered_json& payload) {
    shell->emit(event, payload);
  };

  // After it used up an armed "ignore next copy", the watcher has the
  // menu's check mark and the icon follow.
  WatcherHooks hooks{emit, [ui] { post_skip_next_sync(ui); }, {}};
  // The watcher takes the pasteboard's change count as its starting point
  // here, before its thread runs, so a copy made while the thread is still
  // being scheduled is seen as a change rather than taken as the baseline.
  auto watcher = std::make_shared<PasteboardWatcher>(state, ui.platform, hooks);
  start_detached(threads, [watcher, threads] { watcher->run(threads->running); });

  start_maintenance_thread(ui, threads, std::move(post_json));

  start_detached(threads, [state, platform = ui.platform, threads] {
    CopyKeyListener listener(state->fast_append_switch, state, platform.event_taps, platform.clock);
    listener.run(threads->running);
  });

  // The paste guard's key tap shows and hides the card through the main
  // loop; it never waits for either.
  PasteTapHooks guard_hooks{[ui] { post_show_guard(ui); }, [ui] { hide_guard(ui); }};
  start_detached(threads, [state, platform = ui.platform, guard_hooks, threads] {
    PasteKeyWatcher tap(state->guard_keys_switch, state, platform, guard_hooks);
    tap.run(threads->running);
  });

  start_detached(threads, [state, platform = ui.platform, emit] { find_password_managers(state, platform, emit); });

  start_update_threads(ui, threads);
}

}  // namespace tavo
