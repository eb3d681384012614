#include "app/Views/RedirectionConfigurationTableViewController.h"

#include <QToolButton>

#include "app/Service/SIPServiceLinks.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewModels/RedirectionEditorModel.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

using framework::L10n;
using namespace qvrsimpleui;

namespace {

std::string actionText(Redirection::Action action, const std::string& number) {
    switch (action) {
        case Redirection::Action::no: return "-";
        case Redirection::Action::voicemail: return L10n::detailUmleitungMailbox();
        case Redirection::Action::toPhoneNumber: return number;
    }
    return "-";
}

}  // namespace

// The model's way back to the screen: sections, the open editor and the
// alerts, which go onto the editor on top (or the screen itself).
struct RedirectionConfigurationTableViewController::Links final : RedirectionScreenLink, AlertPresenterLink {
    QPointer<RedirectionConfigurationTableViewController> screen;
    void reloadSections() override {
        if (screen) screen->reloadSections();
    }
    void popEditor() override {
        auto* stack = screen ? uikit::NavigationStack::of(screen) : nullptr;
        if (stack && stack->top() != screen) stack->pop();
    }
    void present(AlertModel alert, const std::string&, bool) override {
        if (screen) screen->showOnEditor(alert.title, alert.message);
    }
    void openAppSettings() override {}
};

RedirectionConfigurationTableViewController::RedirectionConfigurationTableViewController(
    std::shared_ptr<QVServiceManager> service, QWidget* parent)
    : QVSimpleTableViewController(parent), links_(std::make_shared<Links>()) {
    setObjectName(QStringLiteral("RedirectionConfigurationTableViewController"));
    links_->screen = this;
    if (!service && SettingsLinks::current().service) service = SettingsLinks::current().service();
    model_ = std::make_unique<RedirectionEditorModel>(std::move(service), links_, links_);
}

RedirectionConfigurationTableViewController::~RedirectionConfigurationTableViewController() = default;

const std::vector<Redirection::Ptr>& RedirectionConfigurationTableViewController::redirections() const {
    return model_->redirections;
}

void RedirectionConfigurationTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    navigationItem().title = QString::fromStdString(L10n::settingsRedirection());
    uikit::navigationItemDidChange(this);
    reloadSections();
}

void RedirectionConfigurationTableViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    auto* stack = uikit::NavigationStack::of(this);
    if (!stack || stack->screenAt(0) == this) {
        auto* done = makeBarButton(L10n::done(), "dismissAnimated", this);
        connect(done, &QToolButton::clicked, this, &RedirectionConfigurationTableViewController::dismissAnimated);
        navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{done};
        uikit::navigationItemDidChange(this);
    }
    loadRedirections();
}

void RedirectionConfigurationTableViewController::dismissAnimated() {
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
}

void RedirectionConfigurationTableViewController::loadRedirections() {
    if (model_) model_->load();
}

void RedirectionConfigurationTableViewController::reloadSections() {
    SectionList sections;
    const auto& rules = model_->redirections;
    for (std::size_t position = 0; position < rules.size(); ++position) {
        const auto& rule = rules[position];
        if (!rule) continue;
        const Redirection copy = *rule;
        sections.push_back(
            QVSimpleTableViewSection::make()
                ->withTitle(rule->intern ? L10n::umleitungIntern() : L10n::umleitungExtern())
                ->withRows([&] {
                    return RowList{
                        QVSimpleTableViewRow::make(copy.action == Redirection::Action::no
                                                       ? L10n::detailUmleitungTitle()
                                                       : copy.actionDelay.selectViewControllerTitle(),
                                                   actionText(copy.action, copy.actionPhoneNumber),
                                                   QVSimpleTableViewRowType::detail)
                            ->onSelect(whileWidgetLives(this, [copy, position](RedirectionConfigurationTableViewController& screen, QWidget*) {
                                auto* editor = new RedirectionCallTableViewController(
                                    &screen, &screen, false, copy.intern, copy.actionDelay, copy.action,
                                    copy.actionPhoneNumber);
                                editor->position = position;
                                screen.open(editor);
                            })),
                        QVSimpleTableViewRow::make(L10n::parallelrufItem(),
                                                   copy.paralellCallActive ? copy.paralellCallPhoneNumber : "-",
                                                   QVSimpleTableViewRowType::detail)
                            ->onSelect(whileWidgetLives(this, [copy, position](RedirectionConfigurationTableViewController& screen, QWidget*) {
                                auto* editor = new RedirectionParallelCallTableViewController;
                                editor->isParallelCallActive = copy.paralellCallActive;
                                editor->parallelCallNumber = copy.paralellCallPhoneNumber;
                                editor->isIntern = copy.intern;
                                editor->position = position;
                                editor->setDelegate(&screen, &screen);
                                screen.open(editor);
                            })),
                        QVSimpleTableViewRow::make(L10n::belegtItem(),
                                                   actionText(copy.busyAction, copy.busyActionPhoneNumber),
                                                   QVSimpleTableViewRowType::detail)
                            ->onSelect(whileWidgetLives(this, [copy, position](RedirectionConfigurationTableViewController& screen, QWidget*) {
                                auto* editor = new RedirectionCallTableViewController(
                                    &screen, &screen, true, copy.intern, std::nullopt, copy.busyAction,
                                    copy.busyActionPhoneNumber);
                                editor->position = position;
                                screen.open(editor);
                            }))};
                }));
    }
    if (sections.empty()) {
        sections.push_back(QVSimpleTableViewSection::make()->withRows([] {
            return RowList{QVSimpleTableViewRow::make(L10n::loadingRedirections(), QVSimpleTableViewRowType::detail)
                               ->withSpinner(true)};
        }));
    }
    setSimpleSections(std::move(sections));
}

void RedirectionConfigurationTableViewController::open(QWidget* editor) {
    auto push =
        whileWidgetLives(this, [](RedirectionConfigurationTableViewController& screen, QWidget* opened, bool& pushed) {
            if (auto* stack = uikit::NavigationStack::of(&screen)) {
                stack->push(opened);
                pushed = true;
            }
        });
    QPointer<QWidget> pending(editor);
    platform::MainQueue::async([push, pending]() mutable {
        if (!pending) return;
        bool pushed = false;
        push(pending.data(), pushed);
        // An editor that no stack took (the screen went, or stands in none)
        // goes with the hop.
        if (!pushed) delete pending.data();
    });
}

void RedirectionConfigurationTableViewController::showOnEditor(const std::string& title, const std::string& message) {
    auto* stack = uikit::NavigationStack::of(this);
    QWidget* target = stack && stack->top() ? stack->top() : this;
    showAlertOnMain(*target, title, message);
}

void RedirectionConfigurationTableViewController::redirectionCallTableViewControllerDidSave(
    RedirectionCallTableViewController& editor) {
    model_->apply(RedirectionEditorModel::CallChange{editor.isIntern, editor.isBusy, editor.action,
                                                     editor.redirectNumber,
                                                     editor.isBusy ? std::nullopt : editor.currentDeley,
                                                     editor.position});
}

void RedirectionConfigurationTableViewController::redirectionParallelCallTableViewControllerDidSave(
    RedirectionParallelCallTableViewController& editor) {
    model_->apply(RedirectionEditorModel::ParallelCallChange{editor.isIntern, editor.parallelCallNumber,
                                                             editor.isParallelCallActive, editor.position});
}

}  // namespace app
