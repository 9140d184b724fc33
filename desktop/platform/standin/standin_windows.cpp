/*
 * Keeps a label-keyed table of window records behind one mutex and announces every change as a
 * JSON message. Mutating calls go through `change`, which records the call, checks the main
 * thread, honours injected failures and applies the edit under the lock. It then builds the
 * announcement and sends it after the lock is released. Window events reach the hook through
 * `fire`, which runs them on the main thread. Each window gets a random token that
 * `label_for_token` maps back to its label, and `parse_navigation_url` splits an address for a
 * window's navigation guard.
 */
#include "desktop/platform/standin/standin_windows.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "desktop/platform/standin/invoke_key.h"

namespace tavo {
namespace {

// Lower-cases byte by byte in the C locale sense. The cast to unsigned char keeps bytes above 127
// from reaching `tolower` as negative values, and UTF-8 bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// 16 random bytes from libsodium become 32 hex characters; the array holds 33 for the terminating
// zero.
std::string new_token() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

PlatformError no_window(std::string_view label) { return {"no window labelled " + std::string(label)}; }

}  // namespace

std::optional<NavigationUrl> parse_navigation_url(std::string_view url) {
  const auto sep = url.find("://");
  // Refuses text with no "://" and text that starts with it, so the scheme is never empty.
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  NavigationUrl out;
  out.scheme = lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  out.path = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const auto colon = authority.rfind(':');
  // A colon followed by ']' sits inside an IPv6 literal: "[::1]" keeps its whole text as host,
  // while "[::1]:80" takes 80 as the port.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const auto digits = authority.substr(colon + 1);
    int port = 0;
    const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The whole text after the colon must be digits in range. "host:" (no digits), "host:8a" and
    // "host:-1" are all refused rather than given a default port.
    if (ec != std::errc{} || p != digits.data() + digits.size() || port < 0 || port > 65535) return std::nullopt;
    out.port = port;
    authority = authority.substr(0, colon);
  }
  out.host = lower(authority);
  return out;
}

StandinWindowService::StandinWindowService(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> loop,
                                           std::string page_origin)
    : recorder_(std::move(recorder)), loop_(std::move(loop)), page_origin_(std::move(page_origin)) {}

// The caller must hold `mutex_`. The flags come from the creation spec and never change
// afterwards, while frame, title, visibility, focus and theme come from the live info.
nlohmann::ordered_json StandinWindowService::describe_locked(const Record& r) const {
  const auto& i = r.info;
  return {{"label", i.label},
          {"token", r.token},
          {"url", page_origin_ + i.page},
          {"title", i.title},
          {"x", i.x},
          {"y", i.y},
          {"width", i.width},
          {"height", i.height},
          {"visible", i.visible},
          {"focused", i.focused},
          {"theme", i.theme ? nlohmann::ordered_json(*i.theme) : nlohmann::ordered_json()},
          {"resizable", r.spec.resizable},
          {"decorations", r.spec.decorations},
          {"transparent", r.spec.transparent},
          {"always_on_top", r.spec.always_on_top},
          {"visible_on_all_workspaces", r.spec.visible_on_all_workspaces},
          {"skip_taskbar", r.spec.skip_taskbar},
          {"shadow", r.spec.shadow}};
}

nlohmann::ordered_json StandinWindowService::describe(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nlohmann::ordered_json() : describe_locked(it->second);
}

// Copies the announcer under the lock and calls it outside. An announcer that calls back into this
// service therefore cannot deadlock on the non-recursive mutex.
void StandinWindowService::announce(nlohmann::ordered_json message) const {
  Announcer announcer;
  {
    std::lock_guard lock(mutex_);
    announcer = announcer_;
  }
  if (announcer) announcer(message);
}

// The hook is read when delivery runs, not when `fire` is called. A hook set between posting and
// running is the one used, and with no hook the event is dropped. The result of `post` is ignored.
void StandinWindowService::fire(std::string label, WindowEvent event) {
  auto deliver = [this, label = std::move(label), event]() {
    EventHook hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(label, event);
  };
  if (loop_->is_main_thread()) deliver();
  else (void)loop_->post(std::move(deliver));
}

std::expected<void, PlatformError> StandinWindowService::create(const WindowSpec& spec) {
  recorder_->record("windows.create", spec.label);
  // The call is recorded before the main-thread and failure checks, so refused calls still show up
  // in the record.
  if (!recorder_->require_main(*loop_, "windows.create")) return std::unexpected(PlatformError{"not on the main thread"});
  if (recorder_->should_fail("windows.create")) return std::unexpected(PlatformError{injected_failure("windows.create")});
  nlohmann::ordered_json message;
  {
    std::lock_guard lock(mutex_);
    // Labels are unique: a duplicate is refused and the existing window is left untouched.
    if (windows_.contains(spec.label)) return std::unexpected(PlatformError{"a window labelled " + spec.label + " exists"});
    Record r{spec, {}, new_token()};
    r.info.label = spec.label;
    r.info.page = spec.page;
    r.info.title = spec.title;
    r.info.width = spec.width;
    r.info.height = spec.height;
    // A stand-in screen of 1512 x 982 points.
    r.info.x = spec.x.value_or(spec.center ? (1512 - spec.width) / 2 : 0);
    r.info.y = spec.y.value_or(spec.center ? (982 - spec.height) / 2 : 0);
    r.info.visible = spec.visible;
    // A hidden window is never created focused, whatever the spec asks.
    r.info.focused = spec.visible && spec.focused;
    r.info.theme = spec.theme;
    // Keeps at most one window focused; windows that lose focus here get no "blurred" announcement
    // or event.
    if (r.info.focused)
      for (auto& [_, other] : windows_) other.info.focused = false;
    // Built before the record is moved into the table, while `r` is still valid.
    message = {{"type", "window"}, {"change", "created"}, {"window", describe_locked(r)}};
    windows_.emplace(spec.label, std::move(r));
  }
  announce(std::move(message));
  return {};
}

bool StandinWindowService::exists(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::optional<WindowInfo> StandinWindowService::info(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.info;
}

std::vector<std::string> StandinWindowService::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

// Shared path for every plain mutation. `op` is recorded as "windows.<op>", and an unknown label
// yields the "no window" error after the call was recorded. `apply` runs while `mutex_` is held,
// so it must not call any method that locks, such as `describe` or `exists`.
std::expected<void, PlatformError> StandinWindowService::change(std::string_view op, std::string_view label,
                                                                const std::function<void(Record&)>& apply,
                                                                std::string_view announce_as) {
  const std::string name = "windows." + std::string(op);
  recorder_->record(name, std::string(label));
  if (!recorder_->require_main(*loop_, name)) return std::unexpected(PlatformError{"not on the main thread"});
  if (recorder_->should_fail(name)) return std::unexpected(PlatformError{injected_failure(name)});
  nlohmann::ordered_json message;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(no_window(label));
    apply(it->second);
    message = {{"type", "window"}, {"change", announce_as}, {"window", describe_locked(it->second)}};
  }
  announce(std::move(message));
  return {};
}

std::expected<void, PlatformError> StandinWindowService::show(std::string_view label) {
  // Showing leaves focus alone.
  return change("show", label, [](Record& r) { r.info.visible = true; }, "shown");
}

std::expected<void, PlatformError> StandinWindowService::hide(std::string_view label) {
  // A hidden window cannot stay focused.
  return change("hide", label, [](Record& r) { r.info.visible = false; r.info.focused = false; }, "hidden");
}

// The lambda may walk `windows_` directly because `change` holds the lock while it runs. Windows
// that lose focus are collected and announced only after the lock is gone. The order is the
// "focused" announcement, then a "blurred" announcement and event for each other window, then the
// focused event.
std::expected<void, PlatformError> StandinWindowService::focus(std::string_view label) {
  std::vector<std::string> blurred;
  auto done = change("focus", label, [&](Record& r) {
    for (auto& [other_label, other] : windows_) {
      if (&other != &r && other.info.focused) {
        other.info.focused = false;
        blurred.push_back(other_label);
      }
    }
    r.info.visible = true;
    r.info.focused = true;
  }, "focused");
  // On failure no window has lost focus, so nothing is announced or fired.
  if (!done) return done;
  for (auto& b : blurred) {
    // `describe` can take the lock again here because `change` has released it.
    announce({{"type", "window"}, {"change", "blurred"}, {"window", describe(b)}});
    fire(std::move(b), WindowEvent::kBlurred);
  }
  fire(std::string(label), WindowEvent::kFocused);
  return {};
}

std::expected<void, PlatformError> StandinWindowService::close(std::string_view label) {
  recorder_->record("windows.close", std::string(label));
  if (!recorder_->require_main(*loop_, "windows.close")) return std::unexpected(PlatformError{"not on the main thread"});
  if (recorder_->should_fail("windows.close")) return std::unexpected(PlatformError{injected_failure("windows.close")});
  nlohmann::ordered_json message;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(no_window(label));
    // Described before erasing, since the description needs the record; the event follows the
    // erase, so the hook sees the window already gone.
    message = {{"type", "window"}, {"change", "closed"}, {"window", describe_locked(it->second)}};
    windows_.erase(it);
  }
  announce(std::move(message));
  fire(std::string(label), WindowEvent::kDestroyed);
  return {};
}

std::expected<void, PlatformError> StandinWindowService::set_title(std::string_view label, std::string_view title) {
  return change("set_title", label, [&](Record& r) { r.info.title = std::string(title); }, "title");
}

std::expected<void, PlatformError> StandinWindowService::set_theme(std::string_view label,
                                                                   std::optional<std::string> theme) {
  auto done = change("set_theme", label, [&](Record& r) { r.info.theme = theme; }, "theme");
  // The theme event fires only when the change succeeded, after the announcement.
  if (done) fire(std::string(label), WindowEvent::kThemeChanged);
  return done;
}

std::expected<void, PlatformError> StandinWindowService::set_frame(std::string_view label, double x, double y,
                                                                   double width, double height) {
  auto done = change("set_frame", label, [&](Record& r) {
    r.info.x = x;
    r.info.y = y;
    r.info.width = width;
    r.info.height = height;
  }, "frame");
  // `kMoved` fires for any frame change, including a resize with the same position.
  if (done) fire(std::string(label), WindowEvent::kMoved);
  return done;
}

std::expected<void, PlatformError> StandinWindowService::navigate(std::string_view label, std::string_view page) {
  // The guard sees the full address, origin plus page. A refusal is recorded under its own name
  // and skips the main-thread and failure checks. An unknown label is refused here as navigation
  // rather than as a missing window.
  if (!allow_navigation(label, page_origin_ + std::string(page))) {
    recorder_->record("windows.navigation_refused", std::string(label));
    return std::unexpected(PlatformError{"navigation refused"});
  }
  return change("navigate", label, [&](Record& r) { r.info.page = std::string(page); }, "navigated");
}

std::expected<void, PlatformError> StandinWindowService::start_dragging(std::string_view label) {
  // Changes nothing; the call is only recorded and announced as "dragging".
  return change("start_dragging", label, [](Record&) {}, "dragging");
}

void StandinWindowService::set_event_hook(EventHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void StandinWindowService::set_announcer(Announcer announcer) {
  std::vector<nlohmann::ordered_json> current;
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
    // Each window is replayed as a "created" message, built under the lock and sent after it, so a
    // new announcer starts with the current state.
    for (const auto& [_, r] : windows_)
      current.push_back({{"type", "window"}, {"change", "created"}, {"window", describe_locked(r)}});
  }
  for (auto& m : current) announce(std::move(m));
}

std::optional<std::string> StandinWindowService::label_for_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> found;
  // Every token is compared, so the time taken says nothing about which.
  for (const auto& [label, r] : windows_)
    if (constant_time_equal(r.token, token) && !found) found = label;
  return found;
}

std::optional<std::string> StandinWindowService::token_of(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.token;
}

// Unlike the service's own calls, a report has no main-thread check and no injected failure. It is
// ignored for an unknown window or when focus is already as reported.
void StandinWindowService::report_focus(std::string_view label, bool focused) {
  std::vector<std::string> blurred;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end() || it->second.info.focused == focused) return;
    // The reported window is not among those blurred, because the early return above guarantees it
    // was not focused.
    if (focused) {
      for (auto& [other_label, other] : windows_) {
        if (other.info.focused) {
          other.info.focused = false;
          blurred.push_back(other_label);
        }
      }
    }
    it->second.info.focused = focused;
  }
  // Recorded only for reports that changed something, with " on" or " off" appended to the label.
  recorder_->record("windows.report_focus", std::string(label) + (focused ? " on" : " off"));
  for (auto& b : blurred) {
    announce({{"type", "window"}, {"change", "blurred"}, {"window", describe(b)}});
    fire(std::move(b), WindowEvent::kBlurred);
  }
  announce({{"type", "window"}, {"change", focused ? "focused" : "blurred"}, {"window", describe(label)}});
  fire(std::string(label), focused ? WindowEvent::kFocused : WindowEvent::kBlurred);
}

void StandinWindowService::report_close_requested(std::string_view label) {
  // Only the event fires; the window remains until `close` is called.
  if (!exists(label)) return;
  fire(std::string(label), WindowEvent::kCloseRequested);
}

bool StandinWindowService::allow_navigation(std::string_view label, std::string_view url) const {
  std::function<bool(const NavigationUrl&)> guard;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    guard = it->second.spec.allow_navigation;
  }
  // Parsed outside the lock with the guard copied out, so the guard may call back into the
  // service.
  const auto parsed = parse_navigation_url(url);
  // With no guard every address is allowed, even one that does not parse; with a guard, an
  // unparseable address is refused without asking it.
  if (!guard) return true;
  return parsed && guard(*parsed);
}

}  // namespace tavo
