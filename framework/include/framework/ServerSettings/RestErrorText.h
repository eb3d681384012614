#pragma once
// Display text of the REST client's error. The texts never show the user
// name or the password of refused credentials.

#include <optional>
#include <string>

namespace velisto {
class BaseRestControllerError;
}

namespace framework {

std::string localizedDescription(const velisto::BaseRestControllerError& error);

// Always present; equal to localizedDescription().
std::optional<std::string> errorDescription(const velisto::BaseRestControllerError& error);

}  // namespace framework
