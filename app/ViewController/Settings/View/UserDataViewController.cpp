#include "app/ViewController/Settings/View/UserDataViewController.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>

#include "QVLogging/LoggerProvider.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

namespace {
qvlogging::Logger& userDataLog() { return *qvlogging::LoggerProvider::shared(); }
QString userDataText(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

UserDataViewController::UserDataViewController(QWidget* parent)
    : QVSimpleTableViewController(parent), logoutBar_(new QPushButton(userDataText(L10n::settingsLogout()), this)) {
    setObjectName(QStringLiteral("UserDataViewController"));
    logoutBar_->setObjectName(QStringLiteral("logoutBarButton"));
    logoutBar_->setFlat(true);
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(logoutBar_);
    static_cast<QBoxLayout*>(layout())->insertLayout(0, bar);
    connect(logoutBar_, &QPushButton::clicked, this, [this] { askForLogout(true); });
}

QMessageBox* UserDataViewController::question() const { return question_.data(); }

void UserDataViewController::viewDidLoad() {
    buildTable();
    QVSimpleTableViewController::viewDidLoad();
}

void UserDataViewController::buildTable() {
    const auto account = SettingsLinks::current().account();
    // REST data first here (the settings root shows the RPC host first).
    std::optional<std::string> server = account.restHost ? account.restHost : account.rpcHost;
    setSimpleSections(
        {QVSimpleTableViewSection::make()
             ->withTitle(L10n::loginServer())
             ->withFooter(L10n::loginServerHint())
             ->withRows([&] {
                 return RowList{QVSimpleTableViewRow::make(std::string(), server.value_or(std::string()),
                                                           QVSimpleTableViewRowType::detail)};
             }),
         QVSimpleTableViewSection::make()
             ->withTitle(L10n::loginUserInfos())
             ->withFooter(L10n::loggedIn())
             ->withRows([&] {
                 return RowList{QVSimpleTableViewRow::make(L10n::username(),
                                                           account.displayUsername.value_or(std::string()),
                                                           QVSimpleTableViewRowType::detail)};
             }),
         QVSimpleTableViewSection::make()->withRows([&] {
             return RowList{QVSimpleTableViewRow::make(L10n::settingsLogout(), QVSimpleTableViewRowType::detail)
                                ->withBackgroundColor(QColor(Qt::red))
                                ->withTitleColor(QColor(Qt::white))
                                ->onSelect(whileWidgetLives(this, [](UserDataViewController& page, QWidget*) {
                                    page.askForLogout(false);
                                }))};
         })});
}

void UserDataViewController::askForLogout(bool fromBarButton) {
    if (running_) return;
    auto* box = new QMessageBox(window());
    box->setObjectName(fromBarButton ? QStringLiteral("logoutSheet") : QStringLiteral("logoutAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(userDataText(L10n::confirmLogout()));
    auto* logoutButton = box->addButton(userDataText(L10n::settingsLogout()), QMessageBox::DestructiveRole);
    auto* removeButton = box->addButton(userDataText(L10n::settingsRemoveAccount()), QMessageBox::DestructiveRole);
    box->addButton(userDataText(L10n::cancel()), QMessageBox::RejectRole);
    logoutButton->setObjectName(QStringLiteral("logout"));
    removeButton->setObjectName(QStringLiteral("removeAccount"));
    connect(box, &QMessageBox::buttonClicked, this,
            whileWidgetLives(this, [logoutButton, removeButton](UserDataViewController& page, QAbstractButton* clicked) {
                if (clicked == logoutButton) page.logout(false);
                else if (clicked == removeButton) page.confirmRemoval();
            }));
    question_ = box;
    box->open();
}

void UserDataViewController::confirmRemoval() {
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("removeAccountAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(userDataText(L10n::settingsRemoveAccount()));
    box->setInformativeText(userDataText(L10n::settingsRemoveAccountExplanation()));
    auto* removeButton = box->addButton(userDataText(L10n::settingsRemoveAccount()), QMessageBox::DestructiveRole);
    removeButton->setObjectName(QStringLiteral("removeAccount"));
    box->addButton(userDataText(L10n::cancel()), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this,
            whileWidgetLives(this, [removeButton](UserDataViewController& page, QAbstractButton* clicked) {
                if (clicked == removeButton) page.logout(true);
            }));
    question_ = box;
    box->open();
}

void UserDataViewController::logout(bool deleteMessageDB) {
    if (running_) return;
    running_ = true;
    auto indicator = PageActivityIndicator::show(this, kLogoutSafety);
    // Only this page closes, and only while it exists: a late answer never
    // reaches whatever is shown in its place.
    auto done = whileWidgetLives(this, [](UserDataViewController& page) {
        page.running_ = false;
        platform::MainQueue::async(whileWidgetLives(&page, [](UserDataViewController& shown) { shown.goBack(); }));
    });
    SettingsLinks::current().logout(deleteMessageDB, [done, indicator] {
        platform::MainQueue::async([done, indicator]() mutable {
            indicator->finish();
            done();
        });
    });
}

void UserDataViewController::goBack() {
    userDataLog().info("Will Close QVRUserDataViewController");
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
}

}  // namespace app
