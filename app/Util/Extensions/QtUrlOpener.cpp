/*
 * Opens a link through Qt's desktop services on the application's thread, whichever thread asks.
 */
#include "app/Util/Extensions/QtUrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

namespace app {

std::function<bool(const std::string& url)> makeQtUrlOpener() {
    return [](const std::string& url) {
        auto* application = QCoreApplication::instance();
        if (!application) return false;
        const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
        if (!link.isValid()) return false;
        // A blocking queued call to the caller's own thread would deadlock, hence the direct path.
        // Waiting also keeps `opened` alive for the lambda's reference.
        if (QThread::currentThread() == application->thread()) return QDesktopServices::openUrl(link);
        bool opened = false;
        QMetaObject::invokeMethod(
            application, [&opened, link] { opened = QDesktopServices::openUrl(link); }, Qt::BlockingQueuedConnection);
        return opened;
    };
}

}  // namespace app
