#pragma once
// A plain screen for navigation tests, where a real screen would bring its
// services along: an empty controller named after the screen, showing its
// name, that records the operations other screens call on it (in call
// order) so callers can be checked. Main thread.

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
