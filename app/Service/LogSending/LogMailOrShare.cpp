/*
 * Hands log files to the desktop, either as mail attachments through an external program or as
 * copies in a chosen folder. Mailing is asynchronous: the process object lives on its own until
 * one of its two signal handlers reports the result and schedules its deletion. Sharing blocks in
 * the folder dialog and then copies file by file.
 */
#include "app/Service/LogSending/LogMailOrShare.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <system_error>

#include "QVLogging/LoggerProvider.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

class DesktopLogMailOrShare final : public LogMailOrShare {
public:
    void mail(const std::string& subject, const std::string& body,
              const std::vector<std::filesystem::path>& attachments, std::function<void(bool)> done) override {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        if (program.isEmpty()) {
            qvlogging::LoggerProvider::shared()->warning("No xdg-email to hand the logs to a mail program");
            // Here the callback runs before mail() returns, so callers must be ready for an
            // immediate answer.
            done(false);
            return;
        }
        // The arguments go to the program as a list and not through a shell, so spaces or quotes
        // in the subject, body or paths need no escaping.
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), QString::fromStdString(subject),
                              QStringLiteral("--body"), QString::fromStdString(body)};
        for (const auto& file : attachments)
            arguments << QStringLiteral("--attach") << QString::fromStdString(file.string());
        // Has no parent; the handlers below free it.
        auto* process = new QProcess;
        QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
            const bool sent = status == QProcess::NormalExit && code == 0;
            if (!sent) qvlogging::LoggerProvider::shared()->warning("xdg-email did not take the mail: " + std::to_string(code));
            // Deletion is deferred because the process is still emitting the signal that led here.
            process->deleteLater();
            done(sent);
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
            // A process that fails to start emits no finished signal, so this handler must answer.
            // After a crash, finished does follow, and answering here too would run `done` twice.
            if (error != QProcess::FailedToStart) return;
            qvlogging::LoggerProvider::shared()->warning("xdg-email could not be started");
            process->deleteLater();
            done(false);
        });
        process->start(program, arguments);
    }

    void share(QWidget* from, const std::vector<std::filesystem::path>& files) override {
        const QString folder = QFileDialog::getExistingDirectory(
            from ? from->window() : nullptr, QString::fromStdString(framework::L10n::shareContentLogs()),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // A cancelled dialog gives an empty path.
        if (folder.isEmpty()) return;
        const std::filesystem::path target = folder.toStdString();
        for (const auto& file : files) {
            // With an error code a failed copy does not throw, so the remaining files are still
            // tried.
            std::error_code error;
            std::filesystem::copy_file(file, target / file.filename(), std::filesystem::copy_options::overwrite_existing,
                                       error);
            if (error) qvlogging::LoggerProvider::shared()->warning("A log file could not be copied to the chosen folder");
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
};

}  // namespace

std::shared_ptr<LogMailOrShare> LogMailOrShare::desktop() { return std::make_shared<DesktopLogMailOrShare>(); }

}  // namespace app
