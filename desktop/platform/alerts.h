#pragma once
// Modal alerts. Before one shows, the program is brought to the front.
//
// Thread safety: show_alert is main-thread only; called on any other thread
// it shows nothing and answers false.

#include <string>
#include <string_view>
#include <vector>

namespace tavo {

class Alerts {
 public:
  virtual ~Alerts() = default;

  // Shows a modal alert with `message` as its title, `informative` below it
  // and the buttons in the given order; blocks until it is dismissed. True
  // exactly when the first button was chosen.
  virtual bool show_alert(std::string_view message, std::string_view informative,
                          const std::vector<std::string>& buttons) = 0;
};

}  // namespace tavo
