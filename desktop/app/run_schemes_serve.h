#pragma once
// The scheme answers of desktop/capture/schemes.h in a form free of both
// response types (the shell's and the schemes'), so that each side's
// translation unit sees only its own. Null state: 404.
//
// Thread safety: as serve_clip_image and serve_app_icon.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/platform/platform.h"

namespace tavo {

class AppState;

struct ServedPicture {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

ServedPicture serve_clip_image_of(const std::shared_ptr<AppState>& state, const Platform& platform,
                                  std::string_view target);
ServedPicture serve_app_icon_of(const std::shared_ptr<AppState>& state, const Platform& platform,
                                std::string_view target);

}  // namespace tavo
