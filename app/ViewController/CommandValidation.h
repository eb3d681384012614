#pragma once
// A screen that shows the state of a menu command it answers (a check
// mark): asked each time a menu of the menu bar opens.

#include <optional>
#include <string>

namespace app {

class CommandValidation {
public:
    virtual ~CommandValidation() = default;
    // On or off for a command shown with a check mark; none: no mark.
    virtual std::optional<bool> commandState(const std::string& action) const = 0;
};

}  // namespace app
