#pragma once
// One in-process notification: a name and an optional payload.

#include <any>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    std::any payload;  // empty when the poster gave none
};

}  // namespace platform
