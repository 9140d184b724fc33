#pragma once
// The stand-in's installed application: a bundle folder in the stand-in's
// Applications folder, "$HOME/Applications/Tavo.app" unless a test names
// another, and a relaunch that is only recorded.
//
// Records "app.bundle_path", "app.set_aside" and "app.put_in_place" (the
// two paths, "from -> to", as the detail) and "app.relaunch" (the bundle's
// path as the detail); all but relaunch can be made to fail. The renames
// are plain renames. relaunch asks the main loop to end with status 0, as
// the program's own end would.
//
// Thread safety: every method may be called from any thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/app_bundle.h"
#include "desktop/platform/main_loop.h"
#include "desktop/platform/paths.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class StandinAppBundle final : public AppBundle {
 public:
  StandinAppBundle(std::shared_ptr<Recorder> recorder, std::shared_ptr<Paths> paths,
                   std::shared_ptr<MainLoop> main_loop, std::string bundle_name = "Tavo.app");

  std::expected<std::filesystem::path, PlatformError> bundle_path() override;
  std::expected<void, PlatformError> set_aside(const std::filesystem::path& installed,
                                               const std::filesystem::path& aside) override;
  std::expected<void, PlatformError> put_in_place(const std::filesystem::path& bundle,
                                                  const std::filesystem::path& installed) override;
  void relaunch(const std::filesystem::path& bundle) override;

  void set_bundle_path(std::filesystem::path path);
  // The bundles relaunch was asked to start, oldest first.
  std::vector<std::filesystem::path> relaunches() const;

 private:
  std::expected<void, PlatformError> rename(std::string_view op, const std::filesystem::path& from,
                                            const std::filesystem::path& to);

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<Paths> paths_;
  const std::shared_ptr<MainLoop> main_loop_;
  const std::string bundle_name_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> bundle_;
  std::vector<std::filesystem::path> relaunches_;
};

}  // namespace tavo
