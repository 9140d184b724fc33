/*
 * Calls the capture code's scheme servers when the state and the services they need exist, and
 * otherwise returns the default ServedPicture, a 404 with no headers or body. The response body is
 * copied into a plain string.
 */
#include "desktop/app/run_schemes_serve.h"

#include "desktop/state/app_state.h"
#include "desktop/capture/schemes.h"

namespace tavo {

namespace {

ServedPicture to_served(SchemeResponse response) {
  return ServedPicture{response.status, std::move(response.headers),
                       std::string(response.body.begin(), response.body.end())};
}

}  // namespace

ServedPicture serve_clip_image_of(const std::shared_ptr<AppState>& state, const Platform& platform,
                                  std::string_view target) {
  if (!state || !platform.clock) return {};
  return to_served(serve_clip_image(*state, *platform.clock, target));
}

ServedPicture serve_app_icon_of(const std::shared_ptr<AppState>& state, const Platform& platform,
                                std::string_view target) {
  // Icons also need the workspace service; a missing one answers 404, as a missing state does.
  if (!state || !platform.clock || !platform.workspace) return {};
  return to_served(serve_app_icon(*state, *platform.workspace, *platform.clock, target));
}

}  // namespace tavo
