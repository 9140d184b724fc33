#pragma once
// Whether to offer moving the program into the Applications folder: when
// its bundle (the executable's folder three levels up, "<name>.app" in any
// letter case) lies on a read-only volume mounted directly inside
// "/Volumes", it runs from a disk image. Nothing otherwise, and nothing
// when the executable, the bundle or the volume cannot be examined.
//
// A translocated bundle (the other case of the offer) is not recognised:
// this platform has no translocation service yet.
//
// Thread safety: any thread, as the services it asks.

#include <optional>

#include "desktop/state/app_state_records.h"
#include "desktop/platform/paths.h"
#include "desktop/platform/volumes.h"

namespace tavo {

std::optional<MoveOffer> detect_move_offer(Paths& paths, Volumes& volumes);

}  // namespace tavo
