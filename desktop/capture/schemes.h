#pragma once
// The two address schemes through which the pages load pictures and icons:
//   clipimage  /{clip id}?key={access key}[&thumb=1]  a picture clip's picture or thumbnail
//   appicon    /{bundle identifier, percent-encoded}[?…]  a source application's icon
// The shell routes each request here with its target (the path and query as
// the request line carries them, e.g. "/42?key=0123456789abcdef"); on this
// system the pages reach them as "http://clipimage.localhost/…" and
// "http://appicon.localhost/…". The host is not examined.
//
// A served answer is 200 with "cache-control: no-store" (so the web view
// asks again for every image element and never shows a deleted picture from
// a cache) and "content-type: image/png", in that order, and the PNG bytes.
// Anything else is 404 with no header and an empty body: neither scheme
// tells more about whether a clip exists.
//
// The access key is the short id of the picture's hash (as the clip's search
// row carries it): knowing a clip's id is not enough to see its picture.
//
// Thread safety: any thread, any number at once. serve_clip_image holds the
// engine lock only while it finds the clip and copies its picture data; all
// file work happens after. A thumbnail made again may be written after its
// clip was deleted; the next prune_files removes it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vault.h"

namespace tavo {

class AppState;
class Clock;
class Workspace;

inline constexpr std::string_view kClipImageScheme = "clipimage";
inline constexpr std::string_view kAppIconScheme = "appicon";

struct SchemeResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  Bytes body;
  bool operator==(const SchemeResponse&) const = default;
};

SchemeResponse png_response(Bytes png);
SchemeResponse not_found_response();

// A picture (query "key={key}") or its thumbnail (query "key={key}&thumb=1",
// exactly) of the alive picture clip whose id the path names. A missing
// thumbnail file is made again from the picture and stored when it can be.
SchemeResponse serve_clip_image(AppState& state, Clock& clock, std::string_view target);

// The icon of the application whose bundle identifier the path names
// (percent-decoded; the query is ignored). See icon_cache.h.
SchemeResponse serve_app_icon(AppState& state, Workspace& workspace, Clock& clock,
                              std::string_view target);

}  // namespace tavo
