#pragma once
// A screen whose own part is not built yet: an empty controller named
// after the screen, with its title, that records the operations other
// screens call on it (in call order) so callers can be checked. The
// screen's own part replaces it. Main thread.

#include <string>
#include <vector>

#include "uikit/ViewController.h"

namespace app {

class PlaceholderScreen : public uikit::ViewController {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const char* screenName, QWidget* parent = nullptr);
    // Records an operation the screen's part will perform.
    void perform(const std::string& operation) { calls_.push_back(operation); }
    const std::vector<std::string>& calls() const { return calls_; }
    // The commands the screen's part answers; a performed one is recorded.
    void setAnsweredActions(std::vector<std::string> actions) { answered_ = std::move(actions); }
    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override { perform(action); }

private:
    std::vector<std::string> calls_;
    std::vector<std::string> answered_;
};

}  // namespace app
