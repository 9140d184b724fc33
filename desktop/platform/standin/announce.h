#pragma once
// How a stand-in service tells the outside (the stand-in shell's control
// channel to the page driver, a test) what it now looks like: one JSON
// object per change, {"type": <service>, …the whole state of that service…},
// the same form the stand-in windows announce in. The stand-in calls it
// without holding its own state lock, so the receiver may call back into
// the service.

#include <functional>

#include <nlohmann/json.hpp>

namespace tavo {

using StandinAnnouncer = std::function<void(const nlohmann::ordered_json& message)>;

}  // namespace tavo
