/*
 * Carries an edit of a forwarding rule to the service and its answer back to the screen. An edit
 * finds its rule, alters a copy of the list, checks the number and hands the copy to `save`, which
 * adopts it on success. Service answers hop to the main queue, then pass the lifetime guard and
 * the lock on the screen before they touch anything. A true from `apply` means the change passed
 * the checks, not that the server accepted it.
 */
#include "app/ViewModels/RedirectionEditorModel.h"

#include "QVLogging/LoggerProvider.h"
#include "app/Service/QVServiceManager/ServiceForwarding.h"
#include "app/Service/SIPServiceLinks.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "pjsipkit/UUID.h"

namespace app {
namespace {

void presentRedirectionAlert(const std::shared_ptr<AlertPresenterLink>& alerts, std::string title, std::string message) {
    // Without a presenter the message is dropped; the callers' results stay the same.
    if (!alerts) return;
    AlertModel alert;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.actions.push_back(AlertAction{framework::L10n::ok(), AlertAction::Style::defaultStyle, nullptr});
    alerts->present(std::move(alert), sip::UUID::random().toString(), true);
}

}  // namespace

// Only the forwarding part of the service is kept. It may be null, in which case `load` and `save`
// do nothing.
RedirectionEditorModel::RedirectionEditorModel(std::shared_ptr<QVServiceManager> service,
                                               std::weak_ptr<RedirectionScreenLink> screen,
                                               std::shared_ptr<AlertPresenterLink> alerts)
    : service_(serviceForwarding(service)), screen_(std::move(screen)), alerts_(std::move(alerts)) {}

void RedirectionEditorModel::load() {
    if (!service_) return;
    auto shown = lifetime_.guard([this](const ServiceForwarding::RedirectionsResult& result) {
        auto screen = screen_.lock();
        // With the screen closed the whole answer is dropped, including the log line and the
        // alert.
        if (!screen) return;
        // A failed load empties the list instead of keeping the old rules. While it is empty,
        // `apply` finds no rule and returns false.
        redirections = result ? result.value() : std::vector<Redirection::Ptr>{};
        screen->reloadSections();
        if (!result) {
            // The user reads what failed and what to do; the service's
            // own text is for the log.
            qvlogging::LoggerProvider::shared()->error("Call forwarding not loaded: " +
                                                       result.error().localizedDescription());
            presentRedirectionAlert(alerts_, framework::L10n::error(), framework::L10n::redirectionLoadFailed());
        }
    });
    service_->loadUmleitungen([shown](ServiceForwarding::RedirectionsResult result) {
        // The hop comes before the guarded closure runs, so `redirections` is written on the main
        // queue whichever thread the service answers on.
        platform::MainQueue::async([shown, result = std::move(result)]() mutable { shown(result); });
    });
}

Redirection::Ptr RedirectionEditorModel::ruleFor(bool isIntern) const {
    for (const auto& rule : redirections) {
        if (rule && rule->intern == isIntern) return rule;
    }
    return nullptr;
}

// Only forwarding to a phone number needs one. An absent action compares unequal and so lacks
// nothing.
bool RedirectionEditorModel::lacksNumber(std::optional<Redirection::Action> action,
                                         const std::optional<std::string>& number) {
    return action == Redirection::Action::toPhoneNumber && (!number || number->empty());
}

// An inactive parallel call needs no number, so it can be switched off with the number left empty.
bool RedirectionEditorModel::lacksNumber(bool parallelCallActive, const std::optional<std::string>& number) {
    return parallelCallActive && (!number || number->empty());
}

std::optional<std::size_t> RedirectionEditorModel::indexFor(bool isIntern, std::optional<std::size_t> position) const {
    // The position is checked again because a load may have replaced the list since the editor
    // opened. The range test must come first, then the null test, before the rule is read.
    if (position && *position < redirections.size() && redirections[*position] &&
        redirections[*position]->intern == isIntern)
        return position;
    // Takes the first rule of the kind. With an external rule at 0 and an internal one at 1, a
    // change for the internal kind with position 0 or 5 ends up at 1.
    for (std::size_t i = 0; i < redirections.size(); ++i)
        if (redirections[i] && redirections[i]->intern == isIntern) return i;
    return std::nullopt;
}

std::vector<Redirection::Ptr> RedirectionEditorModel::copyOfRules() const {
    std::vector<Redirection::Ptr> copy;
    copy.reserve(redirections.size());
    // Copying the pointers alone would let an edit show in `redirections` before the server
    // answered. Null entries are kept so that an index into one list fits the other.
    for (const auto& rule : redirections) copy.push_back(rule ? std::make_shared<Redirection>(*rule) : nullptr);
    return copy;
}

// Looks only at the part being edited, with `parallel` taking precedence over `busy`. A missing
// busy number therefore does not block a change of the normal action.
bool RedirectionEditorModel::refuseWithoutNumber(const Redirection& rule, bool busy, bool parallel) {
    const bool lacking = parallel ? lacksNumber(rule.paralellCallActive, rule.paralellCallPhoneNumber)
                         : busy   ? lacksNumber(rule.busyAction, rule.busyActionPhoneNumber)
                                  : lacksNumber(rule.action, rule.actionPhoneNumber);
    if (lacking)
        presentRedirectionAlert(alerts_, framework::L10n::emptyNumberErrorTitle(),
                                framework::L10n::emptyNumberErrorMessage());
    return lacking;
}

bool RedirectionEditorModel::apply(const CallChange& change) {
    const auto index = indexFor(change.isIntern, change.position);
    if (!index) return false;
    auto rules = copyOfRules();
    // Safe to dereference: `indexFor` returns only positions that hold a rule, and the copy has
    // the same order.
    auto& rule = *rules[*index];
    if (change.isBusy) {
        if (change.action) rule.busyAction = *change.action;
        if (change.redirectNumber) rule.busyActionPhoneNumber = *change.redirectNumber;
    } else {
        if (change.action) rule.action = *change.action;
        if (change.redirectNumber) rule.actionPhoneNumber = *change.redirectNumber;
        // The delay belongs to the normal action; one handed in with a busy change is ignored.
        if (change.currentDeley) rule.actionDelay = *change.currentDeley;
    }
    // Checked after the merge, so a number already stored counts. Choosing forwarding to a phone
    // number without handing in a number passes if the rule still holds "200". On refusal the copy
    // simply goes out of scope.
    if (refuseWithoutNumber(rule, change.isBusy, false)) return false;
    save(std::move(rules));
    return true;
}

bool RedirectionEditorModel::apply(const ParallelCallChange& change) {
    const auto index = indexFor(change.isIntern, change.position);
    if (!index) return false;
    auto rules = copyOfRules();
    auto& rule = *rules[*index];
    if (change.parallelCallNumber) rule.paralellCallPhoneNumber = *change.parallelCallNumber;
    // The switch is written on every change, as it has no absent state; the number above is kept
    // when none came.
    rule.paralellCallActive = change.isParallelCallActive;
    if (refuseWithoutNumber(rule, false, true)) return false;
    save(std::move(rules));
    return true;
}

// Sends copies too, so editing `redirections` while the request runs does not alter what is being
// saved.
void RedirectionEditorModel::save() { save(copyOfRules()); }

void RedirectionEditorModel::save(std::vector<Redirection::Ptr> rules) {
    if (!service_) return;
    // The closure keeps its own list of the sent rules, so an answer adopts the rules of its own
    // request even if another save was started meanwhile.
    auto saved = lifetime_.guard([this, rules](const ServiceForwarding::ServiceResult& result) {
        auto screen = screen_.lock();
        if (!screen) return;
        if (result) {
            // The server took exactly these rules.
            redirections = rules;
            // The sections are rebuilt before the editor is popped, so the screen beneath already
            // has the new rules. Both failure paths leave the editor open.
            screen->reloadSections();
            screen->popEditor();
            return;
        }
        // The refused change is dropped with its copy; the list keeps
        // what the server holds.
        if (result.error().kind() == framework::QVServiceManagerError::Case::invalidServerVersion) {
            presentRedirectionAlert(alerts_, framework::L10n::error(),
                                    framework::L10n::cannotSaveRedirectionWithThisServerversion());
            return;
        }
        qvlogging::LoggerProvider::shared()->error("Call forwarding not saved: " +
                                                   result.error().localizedDescription());
        presentRedirectionAlert(alerts_, framework::L10n::umleitungSaveFailed(),
                                framework::L10n::redirectionSaveFailedHint());
    });
    service_->save(rules, [saved](ServiceForwarding::ServiceResult result) {
        platform::MainQueue::async([saved, result = std::move(result)]() mutable { saved(result); });
    });
}

}  // namespace app
