#pragma once
// Puts a sign for the application's state in front of every message, so a
// reader sees in which state each line was written.
//
// The program forwards its life-cycle notifications to the formatter (the
// on...() calls); they may come from any thread.

#include <QVLogging/LogFormatter.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace qvlogging {

enum class ApplicationState { active, inactive, background, unknown };

// The state signs, one code point each, in this order; a reader of the log
// (the program's log viewer) finds and draws them by this table.
enum class AppStateSign : std::size_t { active, inactive, background, comingToForeground, unknown };
inline constexpr std::array<char32_t, 5> kAppStateSigns{
    U'\U0001F7E2',  // active: green circle
    U'\U0001F7E8',  // inactive, or about to resign active: yellow square
    U'\U0001F7E5',  // background: red square
    U'\U0001F7E6',  // about to enter the foreground: blue square
    U'\U0001F937',  // unknown state: shrug
};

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
