#pragma once
// The send-log row any table screen can place, and its flow: a choice of
// mail or share, then the newest log files of each group (4 MiB per group,
// sized off the main thread) packed into an archive in a private folder
// under a waiting overlay, then the archive mailed or offered. A mail that
// no mail program takes ends in the "no mail account" alert once the
// overlay is gone. The row and the choice hold the screen weakly: a screen
// that is gone makes them do nothing. Main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Service/LogSending/LogMailOrShare.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"

namespace app {

struct LogSendingLinks {
    // The log file groups; runs off the main thread.
    std::function<std::vector<LogFileGroup>()> groups;
    // The diagnostic header for the archive's info file and the mail.
    std::function<std::string()> logHeader;
    std::function<std::shared_ptr<LogMailOrShare>()> mailOrShare;
    // Runs work on a background thread.
    std::function<void(std::function<void()>)> background;

    static LogSendingLinks& current();
    static LogSendingLinks production();
};

// A new row on every call.
qvrsimpleui::QVSimpleTableViewRow::Ptr logSendenRow(qvrsimpleui::QVSimpleTableViewController* screen);

// The steps of the flow, in calling order.
void presentLogSendingOptions(qvrsimpleui::QVSimpleTableViewController* screen, QWidget* sourceView);
void collectLogFilesForSending(qvrsimpleui::QVSimpleTableViewController* screen, QWidget* sourceView,
                               std::uintmax_t maxBytes, bool useMail);
void zipAndPresentLogFiles(qvrsimpleui::QVSimpleTableViewController* screen, std::vector<std::filesystem::path> files,
                           QWidget* sourceView, bool useMail);
void presentLogFiles(qvrsimpleui::QVSimpleTableViewController* screen, std::vector<std::filesystem::path> files,
                     QWidget* sourceView, bool useMail);

}  // namespace app
