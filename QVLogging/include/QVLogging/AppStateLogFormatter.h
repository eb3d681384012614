#pragma once
// Puts a sign for the application's state in front of every message, so a
// reader sees in which state each line was written.
//
// The program forwards its life-cycle notifications to the formatter (the
// on...() calls); they may come from any thread.

#include <QVLogging/LogFormatter.h>

#include <atomic>
#include <string_view>

namespace qvlogging {

enum class ApplicationState { active, inactive, background, unknown };

class AppStateLogFormatter final : public LogFormatter {
public:
    explicit AppStateLogFormatter(ApplicationState current = ApplicationState::active);

    void onWillEnterForeground();
    void onDidEnterBackground();
    void onDidBecomeActive();
    void onWillResignActive();

    // The sign and a blank: green circle, yellow square, red square, blue
    // square (coming to the foreground) or shrug (unknown state).
    std::string_view prefix() const;

    void format(const LogDetails& details, std::string& message) const override;
    std::string debugDescription() const override;

private:
    std::atomic<int> prefix_;
};

}  // namespace qvlogging
