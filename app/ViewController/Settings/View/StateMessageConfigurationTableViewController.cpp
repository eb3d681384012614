#include "app/ViewController/Settings/View/StateMessageConfigurationTableViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

StateMessageConfigurationTableViewController::StateMessageConfigurationTableViewController(
    std::vector<std::string> stateMessages, QWidget* parent)
    : QVSimpleTableViewController(parent),
      stateMessages_(std::move(stateMessages)),
      cancel_(new QPushButton(QString::fromStdString(L10n::cancel()), this)),
      save_(new QPushButton(QString::fromStdString(L10n::saveButton()), this)) {
    setObjectName(QStringLiteral("StateMessageConfigurationTableViewController"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(cancel_);
    bar->addStretch();
    bar->addWidget(save_);
    save_->setDefault(true);
    static_cast<QBoxLayout*>(layout())->insertLayout(0, bar);
    connect(cancel_, &QPushButton::clicked, this, [this] { popSelf(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveChanges(); });
}

void StateMessageConfigurationTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    setWindowTitle(QString::fromStdString(L10n::statusMeldungDefaults()));
    RowList list;
    for (std::size_t i = 0; i < stateMessages_.size(); ++i) {
        auto store = whileWidgetLives(this, [i](StateMessageConfigurationTableViewController& page, const std::string& text) {
            if (i < page.stateMessages_.size()) page.stateMessages_[i] = text;
        });
        list.push_back(QVSimpleTableViewRow::make(std::string(), QVSimpleTableViewRowType::textView)
                           ->withTextfieldTextAlignment(TextAlignment::left)
                           ->withHint(L10n::statusOwnTextHint())
                           ->withCurrentEditTextFieldValue(stateMessages_[i])
                           ->withReturnKeyType(ReturnKeyType::done)
                           ->withReturnKeyBlock(store)
                           ->onDidChangeTextBlock(store));
    }
    setSimpleSections({QVSimpleTableViewSection::make()->withRows([&] { return list; })});
}

void StateMessageConfigurationTableViewController::popSelf() {
    // Opened from the settings window the page is the root of a window of its
    // own: closing that window is what leaves it.
    const auto* stack = uikit::NavigationStack::of(this);
    if ((stack && stack->count() >= 2) || uikit::Presentation::of(this)) {
        popOrDismiss();
        return;
    }
    SceneCoordinator::closeWindowScene(this);
}

void StateMessageConfigurationTableViewController::saveChanges() {
    // A field being edited hands over its text first.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    auto manager = SettingsLinks::current().settingsManager();
    if (!manager) return;
    // Held weakly: a page closed meanwhile is not kept alive by the request.
    auto answer = whileWidgetLives(this, [](StateMessageConfigurationTableViewController& page, bool saved) {
        if (saved) {
            page.popSelf();
            return;
        }
        showSettingsAlert(&page, L10n::error(), L10n::statusTextsSaveFailed());
    });
    manager->setPEPDEfaultMessages(stateMessages_, [answer](framework::ServerSettingsManager::WriteResult result) {
        const bool saved = result.ok();
        if (!saved)
            qvlogging::LoggerProvider::shared()->error("Status texts not saved at the PBX: " +
                                                       result.error().localizedDescription());
        platform::MainQueue::async([answer, saved]() mutable { answer(saved); });
    });
}

}  // namespace app
