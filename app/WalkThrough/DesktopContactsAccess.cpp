/*
 * Backs the process's address book with one stored string: the status closure reads it afresh at
 * each call, and the prompt closure opens a dialog whose outcome overwrites it. Both closures
 * share ownership of the preferences, so these live as long as the installed options need them.
 */
#include "app/WalkThrough/DesktopContactsAccess.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/WalkThrough/InfoPlistStrings.h"
#include "framework/L10n/L10n.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"

namespace app {

framework::CNAuthorizationStatus DesktopContactsAccess::status(platform::DefaultsSuite& preferences) {
    const auto answer = preferences.string(kAnswerKey);
    if (!answer) return framework::CNAuthorizationStatus::notDetermined;
    // Any stored text other than "authorized" counts as denied, so an unexpected value neither
    // grants access nor brings the question back.
    return *answer == "authorized" ? framework::CNAuthorizationStatus::authorized
                                   : framework::CNAuthorizationStatus::denied;
}

void DesktopContactsAccess::store(platform::DefaultsSuite& preferences, bool allowed) {
    (void)preferences.set(kAnswerKey, platform::DefaultsValue(allowed ? "authorized" : "denied"));
}

void DesktopContactsAccess::install(std::shared_ptr<platform::DefaultsSuite> preferences) {
    auto options = framework::AddressBook::processOptions();
    options.status = [preferences] { return status(*preferences); };
    options.prompt = [preferences](std::function<void()> answered) {
        // Widgets belong to the main thread, so the dialog is built there whichever thread asks.
        platform::MainQueue::async([preferences, answered] {
            auto* box = new QMessageBox(QMessageBox::Question,
                                        QString::fromStdString(framework::L10n::conctactsPermissionTitle()),
                                        QString::fromStdString(InfoPlistStrings::localized("NSContactsUsageDescription")),
                                        QMessageBox::NoButton, QApplication::activeWindow());
            QPushButton* allow = box->addButton(QObject::tr("Allow"), QMessageBox::AcceptRole);
            box->addButton(QObject::tr("Don't Allow"), QMessageBox::RejectRole);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // The answer is stored before answered() runs, so a status read in that callback
            // already sees it. Leaving the box without Allow, for example with Escape, stores a
            // denial.
            QObject::connect(box, &QMessageBox::finished, box, [box, allow, preferences, answered](int) {
                store(*preferences, box->clickedButton() == allow);
                answered();
            });
            box->open();
        });
    };
    framework::AddressBook::install(std::make_shared<framework::AddressBook>(std::move(options)));
}

}  // namespace app
