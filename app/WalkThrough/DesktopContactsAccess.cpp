#include "app/WalkThrough/DesktopContactsAccess.h"

#include <QApplication>
#include <QMessageBox>

#include "app/WalkThrough/InfoPlistStrings.h"
#include "framework/L10n/L10n.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"

namespace app {

framework::CNAuthorizationStatus DesktopContactsAccess::status(platform::DefaultsSuite& preferences) {
    const auto answer = preferences.string(kAnswerKey);
    if (!answer) return framework::CNAuthorizationStatus::notDetermined;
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
        platform::MainQueue::async([preferences, answered] {
            auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(framework::L10n::conctactsPermissionTitle()),
                                        QString::fromStdString(InfoPlistStrings::localized("NSContactsUsageDescription")),
                                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
            box->setButtonText(QMessageBox::Yes, QObject::tr("Allow"));
            box->setButtonText(QMessageBox::No, QObject::tr("Don't Allow"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QMessageBox::finished, box, [preferences, answered](int result) {
                store(*preferences, result == QMessageBox::Yes);
                answered();
            });
            box->open();
        });
    };
    framework::AddressBook::install(std::make_shared<framework::AddressBook>(std::move(options)));
}

}  // namespace app
