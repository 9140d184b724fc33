/*
 * Builds the application context from compiled-in settings and runs that build on a thread of its
 * own with a large stack. generated_context fills each field from the build constants, adding the
 * panel's window entry and a drawn default icon. build_context_on_thread starts a thread that
 * writes its result into a ThreadSlot, waits for it, and turns an empty slot into an error.
 * AppContext::window looks up entries by label with a linear search.
 */
#include "desktop/state/app_context.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

#include "desktop/state/build_settings.h"
#include "desktop/state/context.h"

namespace tavo {
namespace {

// The panel is not made at start (create is false), starts hidden, borderless and transparent, and
// stays above other windows on every workspace; its effects list three materials, active, radius
// 24.
WindowEntry panel_entry() {
  WindowEntry w;
  w.label = "popup";
  w.create = false;
  w.page = "index.html";
  w.center = true;
  w.width = 860;
  w.height = 560;
  w.resizable = false;
  w.title = "Tavo";
  w.transparent = true;
  w.visible = false;
  w.decorations = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = true;
  w.shadow = false;
  w.effects = {{WindowEffect::kGlassRegular, WindowEffect::kPopover, WindowEffect::kAcrylic},
               EffectState::kActive,
               24,
               std::nullopt,
               false};
  return w;
}

// A rounded square in the accent colour.
std::vector<std::uint8_t> default_icon() {
  constexpr int kSize = 32;
  constexpr int kRadius = 7;
  std::vector<std::uint8_t> px(kSize * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Horizontal distance to the nearest corner circle's centre, zero in the middle band: x=0
      // gives 7, x=31 gives 31-24=7, x=10 gives 0. Pixel (0,0) then has 49+49=98>49 and stays
      // transparent.
      const int cx = x < kRadius ? kRadius - x : (x >= kSize - kRadius ? x - (kSize - kRadius - 1) : 0);
      const int cy = y < kRadius ? kRadius - y : (y >= kSize - kRadius ? y - (kSize - kRadius - 1) : 0);
      if (cx * cx + cy * cy > kRadius * kRadius) continue;
      // RGBA, four bytes per pixel, rows one after another: pixel (x,y) starts at (y*32+x)*4.
      auto* p = &px[static_cast<std::size_t>((y * kSize + x) * 4)];
      p[0] = 0x2D;
      p[1] = 0x55;
      p[2] = 0xE0;
      p[3] = 0xFF;
    }
  }
  return px;
}

struct ThreadSlot {
  const EmbeddedTable* pages = nullptr;
  std::optional<AppContext> context;
};

void* context_thread_main(void* arg) {
  auto* slot = static_cast<ThreadSlot*>(arg);
  // Any exception is caught here, so none leaves the thread's entry point; the empty slot is what
  // the caller sees.
  try {
    slot->context = generated_context(*slot->pages);
  } catch (const std::exception&) {
    // Leaves the slot empty; start-up reports the failure.
  }
  return nullptr;
}

}  // namespace

const WindowEntry* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppContext generated_context(const EmbeddedTable& pages) {
  AppContext c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kAppVersionText);
  c.semver = app_version();
  c.identifier = std::string(kAppIdentifier);
  c.package_name = std::string(kProductName);
  c.windows.push_back(panel_entry());
  c.security.csp = std::string(kContentSecurityPolicy);
  c.updater.endpoints.push_back(std::string(update_server_origin()) + "/stable/latest.json?target={{target}}-{{arch}}");
  c.updater.pubkey = std::string(updater_public_key());
  c.app_manifest = app_manifest();
  c.shell_manifests = shell_manifests();
  c.permissions = PermissionTable::built_in();
  c.pages = &pages;
  c.default_window_icon = default_icon();
  c.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.png"};
  c.packaging.minimum_system_version = "12.0";
  return c;
}

std::expected<AppContext, std::string> build_context_on_thread(const EmbeddedTable& pages) {
  // The slot lives on the caller's stack; pthread_join below returns only after the thread has
  // finished writing to it.
  ThreadSlot slot{&pages, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &slot);
  pthread_attr_destroy(&attr);
  // rc holds the first failure, either of setting the stack size or of creating the thread.
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!slot.context) return std::unexpected(std::string("the application context failed during creation"));
  return std::move(*slot.context);
}

}  // namespace tavo
