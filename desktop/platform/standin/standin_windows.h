#pragma once
// The stand-in's windows. Each window is a record (its spec, frame,
// visibility, focus, title, appearance) plus the secret token that its page
// presents on the command channel; the channel learns the calling window's
// label only from this token map, never from the page. Every change is
// announced through the announcer (the stand-in's control channel), so the
// page driver can open, show, hide and close one browser page per window;
// the driver's reports of focus, closing and navigation come back here.
//
// Records "windows.<operation>" with the label as detail; each changing
// operation is main-thread only (recorded as a violation elsewhere) and can
// be made to fail.
//
// Thread safety: every method may be called from any thread; the event hook
// runs on the main thread (posted there when the report came from
// elsewhere).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/platform/main_loop.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/windows.h"

namespace tavo {

// Parses "scheme://host[:port]/rest" as a web view does for its guard:
// scheme and host lower-cased. Nothing for text without "://" (an empty
// scheme) or with a port that is not a number up to 65535.
std::optional<NavigationUrl> parse_navigation_url(std::string_view url);

class StandinWindowService final : public WindowService {
 public:
  using Announcer = std::function<void(const nlohmann::ordered_json& message)>;

  // `page_origin` prefixes the pages' addresses: "http://tavo.localhost/".
  StandinWindowService(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> loop,
                       std::string page_origin);

  std::expected<void, PlatformError> create(const WindowSpec& spec) override;
  bool exists(std::string_view label) const override;
  std::optional<WindowInfo> info(std::string_view label) const override;
  std::vector<std::string> labels() const override;
  std::expected<void, PlatformError> show(std::string_view label) override;
  std::expected<void, PlatformError> hide(std::string_view label) override;
  std::expected<void, PlatformError> focus(std::string_view label) override;
  std::expected<void, PlatformError> close(std::string_view label) override;
  std::expected<void, PlatformError> set_title(std::string_view label, std::string_view title) override;
  std::expected<void, PlatformError> set_theme(std::string_view label, std::optional<std::string> theme) override;
  std::expected<void, PlatformError> set_frame(std::string_view label, double x, double y, double width,
                                               double height) override;
  std::expected<void, PlatformError> navigate(std::string_view label, std::string_view page) override;
  std::expected<void, PlatformError> start_dragging(std::string_view label) override;
  void set_event_hook(EventHook hook) override;

  // Where announcements go; null drops them. The current windows are
  // announced to a new announcer at once.
  void set_announcer(Announcer announcer);

  // The label of the window holding `token`, compared in constant time.
  std::optional<std::string> label_for_token(std::string_view token) const;
  std::optional<std::string> token_of(std::string_view label) const;

  // Reports of the page driver (a person or a test acting on the window).
  void report_focus(std::string_view label, bool focused);
  void report_close_requested(std::string_view label);
  // Whether the window's guard lets its page go to `url`.
  bool allow_navigation(std::string_view label, std::string_view url) const;

  // A window's announcement as the driver receives it.
  nlohmann::ordered_json describe(std::string_view label) const;

 private:
  struct Record {
    WindowSpec spec;
    WindowInfo info;
    std::string token;
  };

  std::expected<void, PlatformError> change(std::string_view op, std::string_view label,
                                            const std::function<void(Record&)>& apply, std::string_view announce);
  nlohmann::ordered_json describe_locked(const Record& r) const;
  void announce(nlohmann::ordered_json message) const;
  void fire(std::string label, WindowEvent event);

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> loop_;
  const std::string page_origin_;
  mutable std::mutex mutex_;
  std::map<std::string, Record, std::less<>> windows_;
  EventHook hook_;
  Announcer announcer_;
};

}  // namespace tavo
