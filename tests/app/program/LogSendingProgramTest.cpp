// Sending the logs by mail from the settings window of the running
// program: app::run in a child with a seeded logged-in home registered at
// kamailio, against the HTTPS test PBX, with a recording "xdg-email" first
// on its PATH. A driver inside the child (this binary's start-up hook,
// active only when its variable is set) opens the information pane, clicks
// the send-log row and chooses mail as a user does; the test unpacks what
// the mail program was handed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FlagFile.h"
#include "ProgramRunFixture.h"
#include "SettingsWindowDriver.h"
#include "app/ViewController/Settings/View/SettingsInfoTableViewController.h"
#include "framework/L10n/L10n.h"

// Named: the program test sources are built together.
namespace logsendingprogram {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Four polled steps in the child lead from the menu to the mail button, and each success leaves a
// flag, "step-0" to "step-3". The test waits for the last flag and from then on works from files:
// a shell script in place of the mail program keeps the arguments and a copy of each attachment in
// a folder per call. Script, folders and environment must exist before the child starts, because
// it inherits PATH and TMPDIR at that moment.
constexpr const char* kDriverVariable = "CALVORIA_LOG_SENDING_DRIVER";

fs::path driverFlag(const std::string& name) { return fs::path(std::getenv(kDriverVariable)) / name; }

app::SettingsInfoTableViewController* infoPage() {
    auto* window = apptest::settingsWindow();
    auto* page = window ? window->findChild<app::SettingsInfoTableViewController*>() : nullptr;
    // The page can exist while another pane is in front, so a hidden one is reported as null too.
    return page && page->isVisible() ? page : nullptr;
}

std::vector<std::function<bool()>> mailSteps() {
    using framework::L10n;
    return {
        [] { return apptest::openSettingsFromTheMenu(); },
        [] { return apptest::openPane("settigns.information"); },
        [] { return apptest::clickRowTitled(infoPage(), L10n::sendLogData()); },
        [] {
            auto* window = apptest::settingsWindow();
            auto* sheet = window ? window->findChild<QMessageBox*>("LogSendingOptions") : nullptr;
            if (!sheet || !sheet->isVisible()) return false;
            // The label comes from the same L10n text the test is built with, so no wording is
            // fixed here. A sheet without that button makes the step repeat.
            for (auto* button : sheet->buttons())
                if (button->text().toStdString() == L10n::sendMail()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return true;
                }
            return false;
        },
    };
}

void logSendingDriver() {
    if (!std::getenv(kDriverVariable)) return;
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(mailSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        // The number is raised only after success, so "step-3" means that the mail button was
        // clicked.
        if ((*steps)[*next]()) apptest::writeFlagFile(driverFlag("step-" + std::to_string((*next)++)), "");
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(logSendingDriver)

std::vector<std::string> lines(const fs::path& file) {
    // A file that cannot be opened gives an empty list, which the count of attachments then
    // reports.
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class LogSendingProgram : public apptest::ProgramRunFixture {
protected:
    void TearDown() override {
        if (pid <= 0) return;
        showLogTailOnFailure();
        stop(pid);
    }
    pid_t pid = -1;
};

TEST_F(LogSendingProgram, MailFromTheInformationPaneHandsTheMailProgramOneArchiveWithHeaderAndNewestLog) {
    const std::string user = "anna9m";
    const std::string password = "Log-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(user, password));
    // Needs the port of the running kamailio, so it follows startKamailio().
    const auto anna = registeredLogin(kamailio->tcpPort(), user, password, "localhost");
    ASSERT_TRUE(seedHome([&anna] { return apptest::seedLogin(anna); }));

    // The mail program: records its arguments and keeps a copy of each
    // attachment, one call per line group.
    const fs::path bin = home->path() / "bin";
    const fs::path mails = home->path() / "mails";
    fs::create_directories(bin);
    fs::create_directories(mails);
    {
        // The inner block closes the stream, so the text is flushed and the script is no longer
        // open for writing when the program executes it; Linux refuses to execute a file that is.
        std::ofstream script(bin / "xdg-email");
        // The folder number is the count of earlier calls: the first run finds 0 entries and makes
        // call-0, the next call-1. With "--attach /t/a.zip" the script writes two lines to args
        // and copies a.zip beside them.
        script << "#!/bin/sh\n"
               << "n=$(ls '" << mails.string() << "' | wc -l)\n"
               << "dir='" << mails.string() << "'/call-$n\nmkdir -p \"$dir\"\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/args\"; done\n"
               << "while [ $# -gt 0 ]; do if [ \"$1\" = --attach ]; then cp \"$2\" \"$dir/\"; shift; fi; shift; done\n";
    }
    // Without the execute bit the search through PATH would pass over the script.
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    fs::create_directories(home->path() / "tmp");
    fs::create_directories(driverFlags());
    const char* path = std::getenv("PATH");
    // First place makes the script win over an installed xdg-email; the rest stays because the
    // script itself needs ls, wc, mkdir and cp.
    childEnvironment["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    childEnvironment["TMPDIR"] = (home->path() / "tmp").string();
    childEnvironment[kDriverVariable] = driverFlags().string();
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));

    ASSERT_TRUE(waitDriverFlag("step-3", 60s));
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(mails / "call-0" / "args") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    // The script writes args before it copies the attachments, so seeing args is not enough. The
    // pause also lets an unwanted second call show up in the count.
    std::this_thread::sleep_for(500ms);
    std::size_t calls = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mails)) ++calls;
    ASSERT_EQ(calls, 1u);

    const auto args = lines(mails / "call-0" / "args");
    std::vector<std::string> attached;
    // Stopping one short of the end keeps i + 1 in range, and with no arguments at all the loop
    // does not run.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--attach") attached.push_back(args[i + 1]);
    ASSERT_EQ(attached.size(), 1u);
    // cp kept the file name, so the copy is found by the last part of the original path.
    const fs::path archive = mails / "call-0" / fs::path(attached.front()).filename();
    EXPECT_EQ(archive.extension(), ".zip");
    // Two steps up means the archive lay in a folder of its own: tmp/x/a.zip leads to tmp.
    EXPECT_EQ(fs::path(attached.front()).parent_path().parent_path(), home->path() / "tmp");

    // The archive holds the header file and the newest of the program's logs.
    const fs::path logs = home->path() / ".local/state/calvoria/logs";
    fs::path newest;
    // Newest goes by last write time, not by name; on a tie the first one found stays.
    for (const auto& entry : fs::directory_iterator(logs))
        if (entry.is_regular_file() && (newest.empty() || entry.last_write_time() > fs::last_write_time(newest)))
            newest = entry.path();
    ASSERT_FALSE(newest.empty());
    testsupport::ChildProcess::Options list;
    list.program = "/usr/bin/zipinfo";
    // With -1 zipinfo prints bare entry names, one per line, which the searches below rely on.
    list.args = {"-1", archive.string()};
    auto listed = testsupport::ChildProcess::run(list, 10s);
    ASSERT_TRUE(listed) << listed.error();
    const std::string entries = listed.value().process->stdoutText();
    EXPECT_NE(entries.find("App_Info.txt"), std::string::npos) << entries;
    // The log's full name gets .txt added, so a.log is looked for as a.log.txt.
    EXPECT_NE(entries.find(newest.filename().string() + ".txt"), std::string::npos) << newest << "\n" << entries;

    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

}  // namespace logsendingprogram
