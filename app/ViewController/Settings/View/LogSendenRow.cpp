/*
 * Collects log files, packs them into an archive and hands it to mail or share, starting from a
 * settings row. Control passes from the row to the choice dialog, then to collecting, packing and
 * the final hand-over; collecting and packing run in the background and return to the main thread.
 * The screen travels as a QPointer that is checked on each return, so closing the screen ends the
 * flow quietly. Log groups, header, background work and the mail or share object come from
 * LogSendingLinks.
 */
#include "app/ViewController/Settings/View/LogSendenRow.h"

#include <QMessageBox>
#include <QPushButton>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/LogSending/LogSendingFiles.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "framework/L10n/L10n.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;
namespace fs = std::filesystem;

// The one instance every step of the flow reads. The reference is mutable, so replacing a member
// changes what later steps call.
LogSendingLinks& LogSendingLinks::current() {
    static LogSendingLinks links = production();
    return links;
}

LogSendingLinks LogSendingLinks::production() {
    LogSendingLinks links;
    links.groups = [] { return LogFileGroup::loadAll(); };
    links.logHeader = [] { return ServiceLogging::shared()->logHeader(); };
    links.mailOrShare = [] {
        // Made on the first call and kept for the life of the process, so later calls return the
        // same object.
        static auto desktop = LogMailOrShare::desktop();
        return desktop;
    };
    links.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    return links;
}

QVSimpleTableViewRow::Ptr logSendenRow(QVSimpleTableViewController* screen) {
    QPointer<QVSimpleTableViewController> weak(screen);
    return QVSimpleTableViewRow::make(L10n::sendLogData(), QVSimpleTableViewRowType::detail)
        ->withAccessoryType(CellAccessoryType::disclosureIndicator)
        ->onSelect([weak](QWidget* cell) {
            if (weak) presentLogSendingOptions(weak, cell);
        });
}

void presentLogSendingOptions(QVSimpleTableViewController* screen, QWidget* sourceView) {
    if (!screen) return;
    auto* sheet = new QMessageBox(screen->window());
    sheet->setObjectName(QStringLiteral("LogSendingOptions"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setText(QString::fromStdString(L10n::sendLogData()));
    sheet->setInformativeText(QString::fromStdString(L10n::shareLogsDescription()));
    auto* mail = sheet->addButton(QString::fromStdString(L10n::sendMail()), QMessageBox::AcceptRole);
    auto* share = sheet->addButton(QString::fromStdString(L10n::shareContentLogs()), QMessageBox::AcceptRole);
    sheet->addButton(QString::fromStdString(L10n::cancel()), QMessageBox::RejectRole);
    QPointer<QVSimpleTableViewController> weak(screen);
    QPointer<QWidget> source(sourceView);
    // With the screen as context object, Qt drops the connection when the screen is destroyed.
    // useMail is the only difference between the two buttons.
    QObject::connect(mail, &QPushButton::clicked, screen, [weak, source] {
        if (weak) collectLogFilesForSending(weak, source, logsending::kMaxGroupBytes, true);
    });
    QObject::connect(share, &QPushButton::clicked, screen, [weak, source] {
        if (weak) collectLogFilesForSending(weak, source, logsending::kMaxGroupBytes, false);
    });
    // Shows the dialog without waiting, so this function returns before a choice is made and
    // WA_DeleteOnClose frees the dialog later. Cancel has no handler: it just closes the dialog.
    sheet->open();
}

void collectLogFilesForSending(QVSimpleTableViewController* screen, QWidget* sourceView, std::uintmax_t maxBytes,
                               bool useMail) {
    // Only the files' attributes are read, and off the main thread: a large
    // log folder never stalls the screen.
    QPointer<QVSimpleTableViewController> weak(screen);
    QPointer<QWidget> source(sourceView);
    auto& links = LogSendingLinks::current();
    // Copied on the main thread, so that the background work calls its own copy and does not read
    // the shared links from another thread.
    auto groups = links.groups;
    links.background([weak, source, maxBytes, useMail, groups] {
        auto files = logsending::collectLogFiles(groups(), maxBytes);
        // Widgets may be used only on the main thread, so the result goes back there before the
        // screen is touched. The lambda is mutable so that the file list can be moved on instead
        // of copied.
        platform::MainQueue::async([weak, source, files = std::move(files), useMail]() mutable {
            if (weak) zipAndPresentLogFiles(weak, std::move(files), source, useMail);
        });
    });
}

void zipAndPresentLogFiles(QVSimpleTableViewController* screen, std::vector<fs::path> files, QWidget* sourceView,
                           bool useMail) {
    // The overlay goes up before the work starts. It is then held weakly, because it may already
    // be gone when the archive is finished.
    auto* indicator = new ModalActivityIndicatorViewController;
    uikit::Presentation::present(screen, indicator, uikit::Presentation::Style::overFullScreen);
    QPointer<ModalActivityIndicatorViewController> shown(indicator);
    QPointer<QVSimpleTableViewController> weak(screen);
    QPointer<QWidget> source(sourceView);
    auto& links = LogSendingLinks::current();
    // Read here on the main thread and passed on by value; the background work uses only the
    // finished text.
    const std::string header = links.logHeader();
    links.background([weak, source, shown, useMail, header, files = std::move(files)] {
        // Holds one path on success and stays empty when the folder or the archive fails. The flow
        // goes on either way, so the overlay is taken down after a failure too; the mail branch
        // then passes on its text without attachments.
        std::vector<fs::path> archive;
        if (auto folder = logsending::replaceArchiveFolder()) {
            auto result = logsending::makeArchive(files, header, *folder);
            if (result.ok()) archive.push_back(result.archive);
            else qvlogging::LoggerProvider::shared()->error("The log archive could not be made");
        } else {
            qvlogging::LoggerProvider::shared()->error("No private folder for the log archive");
        }
        platform::MainQueue::async([weak, source, shown, useMail, archive = std::move(archive)]() mutable {
            if (shown) shown->dismiss();
            // The next pass of the main queue, when the overlay is gone.
            platform::MainQueue::async([weak, source, useMail, archive = std::move(archive)]() mutable {
                if (weak) presentLogFiles(weak, std::move(archive), source, useMail);
            });
        });
    });
}

void presentLogFiles(QVSimpleTableViewController* screen, std::vector<fs::path> files, QWidget* sourceView,
                     bool useMail) {
    (void)sourceView;
    auto mailOrShare = LogSendingLinks::current().mailOrShare();
    if (!useMail) {
        mailOrShare->share(screen, logsending::shareableFiles(files));
        return;
    }
    // Files that are not archives travel under a ".txt" name: a copy of
    // each goes next to them in a private folder under that name.
    std::vector<fs::path> attachments;
    // Made only when a first file needs another name, then shared by the later ones. Without a
    // folder such a file is left out, and the next one tries again.
    std::optional<fs::path> renamed;
    for (const auto& file : files) {
        // With an error code a failed check gives false instead of throwing, so a file that has
        // vanished is skipped and the others still go.
        std::error_code error;
        if (!fs::is_regular_file(file, error)) continue;
        const std::string name = logsending::attachmentName(file);
        if (name == file.filename().string()) {
            attachments.push_back(file);
            continue;
        }
        if (!renamed) renamed = logsending::makePrivateFolder();
        if (!renamed) continue;
        // Only a completed copy is attached; a failed one drops this file and the loop goes on.
        if (fs::copy_file(file, *renamed / name, fs::copy_options::overwrite_existing, error))
            attachments.push_back(*renamed / name);
    }
    const std::string body = logsending::mailBody(LogSendingLinks::current().logHeader());
    QPointer<QVSimpleTableViewController> weak(screen);
    mailOrShare->mail(L10n::mailLogDataSubject(), body, attachments, [weak](bool sent) {
        // Runs when the outcome is known, perhaps after the screen has closed; the alert needs a
        // screen to stand on.
        if (sent || !weak) return;
        showSettingsAlert(weak, L10n::error(), L10n::mailAccountNotConfigured());
    });
}

}  // namespace app
