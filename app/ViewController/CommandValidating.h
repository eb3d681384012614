#pragma once
// A screen that gives the menu bar the check state of the commands it
// answers (the desktop's command validation).

#include <optional>
#include <string>

namespace app {

class CommandValidating {
public:
    virtual ~CommandValidating() = default;
    // On, off, or none to leave the command as it is.
    virtual std::optional<bool> validateCommand(const std::string& action) const = 0;
};

}  // namespace app
