/*
 * Ties a waiting overlay to a shared session, and builds a one-button alert that does not block
 * its caller. The session's finished_ flag turns the later of two finish() calls into a no-op.
 */
#include "app/ViewController/Settings/View/PageActivityIndicator.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

std::shared_ptr<PageActivityIndicator> PageActivityIndicator::show(QWidget* page, std::chrono::seconds safety) {
    auto session = std::make_shared<PageActivityIndicator>();
    auto* indicator = new ModalActivityIndicatorViewController;
    session->indicator_ = indicator;
    uikit::Presentation::present(page, indicator, uikit::Presentation::Style::overFullScreen);
    // The lambda's copy keeps the session alive for the timer, even when the caller drops its own.
    platform::MainQueue::asyncAfter(safety, [session] { session->finish(); });
    return session;
}

bool PageActivityIndicator::finish() {
    if (finished_) return false;
    finished_ = true;
    // The overlay may be gone already; the QPointer is then null and the first call still answers
    // true.
    if (indicator_) indicator_->dismiss();
    return true;
}

QMessageBox* showSettingsAlert(QWidget* page, const std::string& title, const std::string& message) {
    auto* box = new QMessageBox(page ? page->window() : nullptr);
    box->setObjectName(QStringLiteral("SettingsAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(QString::fromStdString(title));
    if (!message.empty()) box->setInformativeText(QString::fromStdString(message));
    box->addButton(QString::fromStdString(framework::L10n::ok()), QMessageBox::AcceptRole);
    // open() returns at once, and the box deletes itself on close, so the returned pointer is good
    // only until then.
    box->open();
    return box;
}

}  // namespace app
