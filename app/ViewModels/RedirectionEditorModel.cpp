#include "app/ViewModels/RedirectionEditorModel.h"

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/SIPServiceLinks.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "pjsipkit/UUID.h"

namespace app {
namespace {

void presentRedirectionAlert(const std::shared_ptr<AlertPresenterLink>& alerts, std::string title, std::string message) {
    if (!alerts) return;
    AlertModel alert;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.actions.push_back(AlertAction{framework::L10n::ok(), AlertAction::Style::defaultStyle, nullptr});
    alerts->present(std::move(alert), sip::UUID::random().toString(), true);
}

}  // namespace

RedirectionEditorModel::RedirectionEditorModel(std::shared_ptr<QVServiceManager> service,
                                               std::weak_ptr<RedirectionScreenLink> screen,
                                               std::shared_ptr<AlertPresenterLink> alerts)
    : service_(std::move(service)), screen_(std::move(screen)), alerts_(std::move(alerts)) {}

void RedirectionEditorModel::load() {
    std::weak_ptr<int> alive = alive_;
    service_->loadUmleitungen([this, alive](QVServiceManager::RedirectionsResult result) {
        platform::MainQueue::async([this, alive, result = std::move(result)] {
            auto screen = screen_.lock();
            if (!alive.lock() || !screen) return;
            redirections = result ? result.value() : std::vector<Redirection::Ptr>{};
            screen->reloadSections();
            if (!result) presentRedirectionAlert(alerts_, kLoadErrorTitle, result.failure().localizedDescription());
        });
    });
}

Redirection::Ptr RedirectionEditorModel::ruleFor(bool isIntern) const {
    for (const auto& rule : redirections) {
        if (rule && rule->intern == isIntern) return rule;
    }
    return nullptr;
}

void RedirectionEditorModel::apply(const CallChange& change) {
    auto rule = ruleFor(change.isIntern);
    if (!rule) return;
    if (change.isBusy) {
        if (change.action) rule->busyAction = *change.action;
        if (change.redirectNumber) rule->busyActionPhoneNumber = *change.redirectNumber;
    } else {
        if (change.action) rule->action = *change.action;
        if (change.redirectNumber) rule->actionPhoneNumber = *change.redirectNumber;
        if (change.currentDeley) rule->actionDelay = *change.currentDeley;
    }
    save();
}

void RedirectionEditorModel::apply(const ParallelCallChange& change) {
    auto rule = ruleFor(change.isIntern);
    if (!rule) return;
    if (change.parallelCallNumber) rule->paralellCallPhoneNumber = *change.parallelCallNumber;
    rule->paralellCallActive = change.isParallelCallActive;
    save();
}

void RedirectionEditorModel::save() {
    std::weak_ptr<int> alive = alive_;
    service_->save(redirections, [this, alive](QVServiceManager::ServiceResult result) {
        platform::MainQueue::async([this, alive, result = std::move(result)] {
            auto screen = screen_.lock();
            if (!alive.lock() || !screen) return;
            if (result) {
                screen->reloadSections();
                screen->popEditor();
                return;
            }
            // The changed values stay in the list: the user may try again.
            if (result.failure().kind() == framework::QVServiceManagerError::Case::invalidServerVersion) {
                presentRedirectionAlert(alerts_, framework::L10n::error(),
                                        framework::L10n::cannotSaveRedirectionWithThisServerversion());
            }
            presentRedirectionAlert(alerts_, framework::L10n::umleitungSaveFailed(),
                                    result.failure().localizedDescription());
        });
    });
}

}  // namespace app
