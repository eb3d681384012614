/*
 * Turns a request to call a number into a list of items, then either executes the first one or
 * offers the list in an alert. dial() fetches the running calls, outgoingCallOptions() builds the
 * list from them, and its automatic flag decides between the two ways. Both ways lead to
 * execute(), whose result goes to the caller's completion. A number over the dial limit, or a list
 * with nothing to offer, ends earlier with an error result.
 */
#include "app/Util/OutgingCallUIHelper.h"

#include <algorithm>

#include "framework/L10n/L10n.h"
#include "pjsipkit/calls/Call.h"

namespace app {

using OutgingDialItem = OutgingCallUIHelper::CallDialRequestItem;

OutgingDialItem OutgingDialItem::outgoingCall(std::string number, OutgoingCallType type) {
    return {Case::outgoingCall, std::move(number), type, nullptr, {}};
}
OutgingDialItem OutgingDialItem::transfer(std::string number, CallPtr call, std::string title) {
    return {Case::transfer, std::move(number), OutgoingCallType::sip, std::move(call), std::move(title)};
}
OutgingDialItem OutgingDialItem::pickup(std::string number) { return {Case::pickup, std::move(number), OutgoingCallType::sip, nullptr, {}}; }

// Compares only the fields that the kind uses, so two pick-ups of "21" are equal whatever their
// other fields hold. Transfers match only for the same call object, since the pointers are
// compared.
bool operator==(const OutgingDialItem& a, const OutgingDialItem& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case OutgingDialItem::Case::outgoingCall: return a.targetNumber == b.targetNumber && a.type == b.type;
        case OutgingDialItem::Case::transfer: return a.targetNumber == b.targetNumber && a.call == b.call && a.title == b.title;
        case OutgingDialItem::Case::pickup: return a.targetNumber == b.targetNumber;
        case OutgingDialItem::Case::error:
        case OutgingDialItem::Case::cancel: return true;
    }
    return false;
}

// The calls, outgoing, alerts and logger links and most functions are used without a test, so they
// must be set; only waitingScreen and openTelephonySettings may be empty.
OutgingCallUIHelper::OutgingCallUIHelper(Environment environment) : env_(std::move(environment)) {}

void OutgingCallUIHelper::dial(const std::string& targetNumber, const std::optional<std::string>& internalNumber,
                               bool forceAsk, bool targetNumberIsRinging, uikit::ViewController* from,
                               std::function<void(Result)> completion) {
    // Refused before anything else: a transfer or a pick-up takes the number too.
    for (const auto* number : {&targetNumber, internalNumber ? &*internalNumber : nullptr}) {
        if (!number || OutgoingCallManager::fitsDialLimit(*number)) continue;
        env_.outgoing->refuseTooLongNumber(*number);
        return completion(Result{Result::Case::error, std::nullopt});
    }
    // self keeps the helper alive until the list arrives, and the numbers are copied because the
    // caller's references may be gone by then.
    env_.calls->listAllCalls([this, self = shared_from_this(), targetNumber, internalNumber, forceAsk, targetNumberIsRinging, from,
                              completion = std::move(completion)](std::vector<CallPtr> calls) {
        auto options = outgoingCallOptions(targetNumber, internalNumber, forceAsk, targetNumberIsRinging, calls);
        // outgoingCallOptions() adds an error item only when it found nothing else, so a list of
        // error and cancel means that no call is possible.
        if (options.items.empty() || options.items.front().kind == OutgingDialItem::Case::error) {
            env_.mainQueue([this, self = shared_from_this()] { showNoCallPossibleAlert(); });
            return completion(Result{Result::Case::error, std::nullopt});
        }
        if (options.automatic) {
            const auto& item = options.items.front();
            // Only items that place a call bring up the waiting screen; an automatic transfer goes
            // out without it.
            if (item.kind != OutgingDialItem::Case::transfer && item.kind != OutgingDialItem::Case::error && item.kind != OutgingDialItem::Case::cancel)
                showModelIfNeeded(from);
            return completion(execute(item));
        }
        env_.mainQueue([this, self = shared_from_this(), options, from, completion] {
            env_.alerts->present(optionsAlert(options.items, options.number, from, completion), env_.newUUID(), true);
        });
    });
}

OutgingCallUIHelper::Options OutgingCallUIHelper::outgoingCallOptions(const std::string& targetNumber,
                                                                      const std::optional<std::string>& internalNumber,
                                                                      bool forceAsk, bool targetNumberIsRinging,
                                                                      const std::vector<CallPtr>& existingCalls) {
    // An internal number takes precedence over the target. Only space characters are removed: "12
    // 34" becomes "1234".
    std::string number = internalNumber.value_or(targetNumber);
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    const bool desktop = env_.isDesktop();
    const auto preferred = outgoingCallTypeFromStoredValue(env_.storedDefaultCallType(), desktop);

    // A pending forward makes the request a transfer of the primary call, ahead of the stored
    // type; without a primary call the normal choice follows. The title stays empty because dial()
    // shows no alert for an automatic item.
    if (env_.forwardAttemptInProgress() && !forceAsk) {
        if (auto primary = env_.primaryCall()) return {true, {OutgingDialItem::transfer(number, primary, "")}, number};
    }
    // A ringing target forces the question, since the pick-up is offered only in the list built
    // further down.
    const bool mustAsk = forceAsk || preferred == OutgoingCallType::ask || targetNumberIsRinging;
    const auto possible = env_.outgoing->possibleCallTypes(number);
    // Off the desktop a running call rules out the automatic call, so that transferring it can be
    // offered; on the desktop running calls play no part. A preferred type that is not possible
    // for this number also leads to the alert.
    if (!mustAsk && (existingCalls.empty() || desktop) &&
        std::find(possible.begin(), possible.end(), preferred) != possible.end()) {
        log().info("allow Initiate call to " + number + " via " + localizedTitle(preferred));
        return {true, {OutgingDialItem::outgoingCall(number, preferred)}, number};
    }
    // The order here is the order of the alert's buttons. Off the desktop, one possible type, one
    // running call and a ringing target give: call, transfer, pick-up, cancel.
    Options options{false, {}, number};
    for (auto type : possible) options.items.push_back(OutgingDialItem::outgoingCall(number, type));
    if (!desktop) {
        for (const auto& call : existingCalls) {
            if (!call || call->conference() || call->callEnded()) continue;
            options.items.push_back(
                OutgingDialItem::transfer(number, call, call->name() + " " + framework::L10n::holdAndAnswerCall()));
        }
    }
    // The error item must come before cancel, because dial() looks for it at the front of the
    // list.
    if (targetNumberIsRinging)
        options.items.push_back(OutgingDialItem::pickup(number));
    else if (options.items.empty())
        options.items.push_back(OutgingDialItem::error());
    options.items.push_back(OutgingDialItem::cancel());
    return options;
}

// For a call, transfer or pick-up the result names what was requested, not whether it succeeded.
OutgingCallUIHelper::Result OutgingCallUIHelper::execute(const OutgingDialItem& item) {
    switch (item.kind) {
        case OutgingDialItem::Case::outgoingCall:
            log().info("Initiate call to " + item.targetNumber + " via " + localizedTitle(item.type));
            env_.outgoing->makeCall(item.targetNumber, item.targetNumber, item.type);
            return {Result::Case::initCall, item.type};
        case OutgingDialItem::Case::transfer: {
            log().info("Transfering call " + std::to_string(item.call->pjsua_call_id()) + " to " + item.targetNumber);
            // The transfer's callback gets its own logger pointer, so it does not depend on this
            // helper still existing.
            auto logger = env_.logger;
            env_.calls->transfer(item.call, item.targetNumber, [logger](sip::Result<void> result) {
                if (result.ok())
                    logger->info("Transfer succeeded");
                else
                    logger->info("Transfer failed: " + result.error().description());
            });
            return {Result::Case::transfer, std::nullopt};
        }
        case OutgingDialItem::Case::pickup:
            log().info("Initiate call to **" + item.targetNumber + " via SIP)");
            // A pick-up is a SIP call to the number prefixed with "**": for "21" it dials "**21".
            env_.outgoing->makeCall("**" + item.targetNumber, "**" + item.targetNumber, OutgoingCallType::sip);
            return {Result::Case::pickup, std::nullopt};
        case OutgingDialItem::Case::cancel: return {Result::Case::canceled, std::nullopt};
        case OutgingDialItem::Case::error: return {Result::Case::error, std::nullopt};
    }
    // Reached only if kind holds a value outside the enumeration.
    return {Result::Case::error, std::nullopt};
}

AlertModel OutgingCallUIHelper::optionsAlert(const std::vector<OutgingDialItem>& items, const std::string& number,
                                             uikit::ViewController* from, std::function<void(Result)> completion) {
    AlertModel alert{framework::L10n::anrufen(), number, {}};
    for (const auto& item : items) {
        std::string title;
        switch (item.kind) {
            case OutgingDialItem::Case::outgoingCall: title = localizedTitle(item.type); break;
            case OutgingDialItem::Case::transfer: title = item.title; break;
            case OutgingDialItem::Case::pickup: title = framework::L10n::pickupAndAnswerCall(); break;
            case OutgingDialItem::Case::error: title = framework::L10n::error(); break;
            case OutgingDialItem::Case::cancel: title = framework::L10n::cancel(); break;
        }
        const auto style = item.kind == OutgingDialItem::Case::cancel ? AlertAction::Style::cancel : AlertAction::Style::defaultStyle;
        // Each action owns a copy of its item and of the completion and keeps the helper alive,
        // since the tap comes long after this method has returned.
        alert.actions.push_back(AlertAction{title, style, [this, self = shared_from_this(), item, from, completion](const AlertAction&) {
                                                if (item.kind != OutgingDialItem::Case::transfer && item.kind != OutgingDialItem::Case::error &&
                                                    item.kind != OutgingDialItem::Case::cancel)
                                                    showModelIfNeeded(from);
                                                completion(execute(item));
                                            }});
    }
    return alert;
}

void OutgingCallUIHelper::showModelIfNeeded(uikit::ViewController* from) {
    if (!from || !env_.waitingScreen) return;
    // The screen is held by its shared pointer, but from is a raw pointer that must still be valid
    // when the queue gets to this work.
    env_.mainQueue([screen = env_.waitingScreen, from] { screen->show(*from); });
}

void OutgingCallUIHelper::showNoCallPossibleAlert() {
    AlertModel alert{framework::L10n::noCallPossibleAlertTitle(), framework::L10n::noCallPossibleAlertMessage(), {}};
    // Copies of the two functions let the action work without holding the helper; an empty open
    // makes the settings button do nothing.
    auto open = env_.openTelephonySettings;
    auto main = env_.mainQueue;
    alert.actions.push_back(AlertAction{framework::L10n::gotoSettings(), AlertAction::Style::cancel,
                                        [open, main](const AlertAction&) {
                                            if (open) main(open);
                                        }});
    alert.actions.push_back(AlertAction{framework::L10n::cancel(), AlertAction::Style::defaultStyle, nullptr});
    env_.alerts->present(std::move(alert), env_.newUUID(), true);
}

}  // namespace app
