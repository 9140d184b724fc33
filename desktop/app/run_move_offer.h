#pragma once
// Whether to offer moving the program into the Applications folder. The
// bundle is the executable's folder three levels up ("<name>.app" in any
// letter case); when the system runs it translocated, the path examined is
// the original it reports (else the bundle's own). When that path lies on a
// read-only volume mounted directly inside "/Volumes", the program runs from
// a disk image; otherwise, when translocated, it runs from where it was
// downloaded (Elsewhere, with the original to be put in the Trash after
// the move when the system reported one). Nothing otherwise, and nothing
// when the executable, the bundle or the volume cannot be examined.
//
// Thread safety: any thread, as the services it asks.

#include <optional>

#include "desktop/state/app_state_records.h"
#include "desktop/platform/paths.h"
#include "desktop/platform/translocation.h"
#include "desktop/platform/volumes.h"

namespace tavo {

std::optional<MoveOffer> detect_move_offer(Paths& paths, Volumes& volumes, Translocation& translocation);

}  // namespace tavo
