/*
 * Wraps the serve functions as shell scheme handlers. Each handler captures the registry and the
 * platform by value, looks the state up per request, and converts the neutral answer into the
 * shell's response before responding once.
 */
#include "desktop/app/run_schemes.h"

#include <string>
#include <utility>
#include <vector>

#include "desktop/app/run_schemes_serve.h"

namespace tavo {

namespace {

// Moves the headers and the body; the status passes unchanged, so the 404 default reaches the
// shell.
SchemeResponse to_shell(ServedPicture served) {
  return SchemeResponse{served.status, std::move(served.headers), std::move(served.body)};
}

}  // namespace

SchemeHandler clip_image_handler(std::shared_ptr<StateRegistry> registry, Platform platform) {
  return [registry = std::move(registry), platform = std::move(platform)](const SchemeRequest& request,
                                                                          SchemeResponder respond) {
    respond(to_shell(serve_clip_image_of(app_state(*registry), platform, request.target)));
  };
}

SchemeHandler app_icon_handler(std::shared_ptr<StateRegistry> registry, Platform platform) {
  return [registry = std::move(registry), platform = std::move(platform)](const SchemeRequest& request,
                                                                          SchemeResponder respond) {
    respond(to_shell(serve_app_icon_of(app_state(*registry), platform, request.target)));
  };
}

}  // namespace tavo
