#pragma once
// The service object's password page: the walkthrough's password re-entry
// over the main window. Main queue.

#include "app/Service/ServiceLinks.h"

namespace app {

class WalkThroughPasswordPage final : public PasswordPageLink {
public:
    bool canPresent() override;
    void askForPassword(std::function<void(std::optional<std::string>)> completion) override;
};

}  // namespace app
