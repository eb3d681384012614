// Buddies on liblinphone: each watched number is an engine "presence" event
// subscription sent from the account's identity with an Accept header for
// PIDF. The engine hands over the raw presence document of every NOTIFY; the
// note is read from it here (PresenceNote) and kept as the buddy's status
// text. Reports reach the buddy manager later on the worker, never from
// inside an engine call, so an operation always finishes before its report.

#include "../LinphoneStack.h"
#include "PresenceNote.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>

#include <linphone/core.h>
#include <linphone/event.h>

#include <atomic>

namespace sip {

// `event` is also the key under which buddyByEvent_ finds this record, so the pointer and the
// index entry have to change together. buddyOfEvent drops a report when the two disagree.
struct LinphoneStack::Buddy {
    std::string uri;
    std::int32_t accountId = -1;
    LinphoneEvent* event = nullptr;  // one reference held
    std::string note;
    LinphoneSubscriptionState state = LinphoneSubscriptionNone;
    // Protocol code of the last ending that carried one. It stays 0 until then and is reset by
    // each new subscribe, so 0 means that no code is known.
    int termCode = 0;
};

namespace {

// Requested subscription lifetime in seconds, passed with each new subscription.
constexpr int kPresenceExpires = 600;

// Ids are handed out once per process: a report or a stored id of a deleted
// buddy can never name another number's buddy.
std::int32_t nextBuddyId() {
    // fetch_add returns the value before the addition, so the first id is 0. Zero is therefore a
    // valid id, and "no buddy" is expressed as -1. The atomic keeps ids distinct even if several
    // threads ask at once.
    static std::atomic<std::int32_t> next{0};
    return next.fetch_add(1);
}

// Decides whether an event can still be refreshed or terminated. Expiring counts as running
// because the subscription has not ended yet; None, Terminated and Error do not count, which makes
// buddySubscribe create a replacement.
bool isRunning(LinphoneSubscriptionState state) {
    return state == LinphoneSubscriptionOutgoingProgress || state == LinphoneSubscriptionPending ||
           state == LinphoneSubscriptionActive || state == LinphoneSubscriptionExpiring;
}

// Error and Terminated both become `terminated`, so the buddy manager tells a refusal from an
// ordinary ending by the termination code alone. Expiring stays `active`, so a subscription
// nearing its end is not shown as lost.
StackSubscriptionState layerState(LinphoneSubscriptionState state) {
    switch (state) {
        case LinphoneSubscriptionNone: return StackSubscriptionState::null;
        case LinphoneSubscriptionOutgoingProgress: return StackSubscriptionState::sent;
        case LinphoneSubscriptionIncomingReceived: return StackSubscriptionState::accepted;
        case LinphoneSubscriptionPending: return StackSubscriptionState::pending;
        case LinphoneSubscriptionActive:
        case LinphoneSubscriptionExpiring: return StackSubscriptionState::active;
        case LinphoneSubscriptionTerminated:
        case LinphoneSubscriptionError: return StackSubscriptionState::terminated;
    }
    return StackSubscriptionState::unknown;
}

LinphoneStack* stackOfCore(LinphoneCore* core) {
    // The cast is unchecked: the core's user data has to be a LinphoneStack pointer or null. With
    // null the callbacks drop their report.
    return core ? static_cast<LinphoneStack*>(linphone_core_get_user_data(core)) : nullptr;
}

void onPresenceSubscriptionState(LinphoneCore* core, LinphoneEvent* event, LinphoneSubscriptionState state) {
    if (auto* stack = stackOfCore(core)) stack->onBuddyEventState(event, state);
}

void onPresenceNotify(LinphoneCore* core, LinphoneEvent* event, const char* name, const LinphoneContent* body) {
    // The callback receives the NOTIFYs of other event packages too. The null test has to come
    // first, because std::string must not be built from a null pointer.
    if (!name || std::string(name) != "presence") return;
    if (auto* stack = stackOfCore(core)) stack->onBuddyNotify(event, body);
}

// Queues only the id, not the state. The manager reads buddyInfo when the work runs, so two quick
// changes may give two reports that both show the newer state. `alive` is weak so that a queued
// report does not prolong its lifetime; once the token has expired, the report is dropped.
void reportLater(std::weak_ptr<bool> alive, std::int32_t id) {
    SIPDispatch::async([alive, id] {
        if (!alive.lock()) return;
        auto registry = SIPServiceManager::shared();
        if (registry && registry->buddyManager()) registry->buddyManager()->onBuddyChange(id);
    });
}

void releaseEvent(LinphoneEvent*& event) {
    if (!event) return;
    LinphoneEvent* released = event;
    // The caller's pointer is nulled before the terminate, because the engine may report the
    // ending from inside that call and must no longer find the event on the buddy. The local copy
    // keeps the reference usable until the unref.
    event = nullptr;
    if (isRunning(linphone_event_get_subscription_state(released))) linphone_event_terminate(released);
    linphone_event_unref(released);
}

// The engine's account configuration that carries `account`'s identity.
LinphoneProxyConfig* proxyOf(LinphoneCore* core, LinphoneAccount* account) {
    // A null account, or one without an identity address, yields null. subscribeBuddy then creates
    // the subscription without naming a configuration.
    if (!account) return nullptr;
    const LinphoneAccountParams* params = linphone_account_get_params(account);
    const LinphoneAddress* identity = params ? linphone_account_params_get_identity_address(params) : nullptr;
    if (!identity) return nullptr;
    for (const bctbx_list_t* it = linphone_core_get_proxy_config_list(core); it; it = it->next) {
        auto* config = static_cast<LinphoneProxyConfig*>(it->data);
        const LinphoneAddress* candidate = linphone_proxy_config_get_identity_address(config);
        // The weak comparison looks at user name, domain and port only, so differing display names
        // or URI parameters do not prevent a match. The first matching configuration wins.
        if (candidate && linphone_address_weak_equal(candidate, identity)) return config;
    }
    return nullptr;
}

}  // namespace

std::int32_t LinphoneStack::buddyFind(const std::string& uri) const {
    auto it = buddiesByUri_.find(uri);
    // Several buddies may watch the same URI; one of their ids is returned, or -1 when there is
    // none. The URI has to match the string given to buddyAdd exactly.
    return it == buddiesByUri_.end() || it->second.empty() ? -1 : *it->second.begin();
}

void LinphoneStack::indexBuddyEvent(std::int32_t id, const Buddy& buddy) {
    if (buddy.event) buddyByEvent_[buddy.event] = id;
}

// Out of the index first: the engine may report the ending from inside the
// release, and that report is for no buddy any more.
void LinphoneStack::releaseBuddyEvent(Buddy& buddy) {
    if (buddy.event) buddyByEvent_.erase(buddy.event);
    releaseEvent(buddy.event);
}

Result<std::int32_t> LinphoneStack::buddyAdd(std::int32_t accountId, const std::string& uri) {
    using R = Result<std::int32_t>;
    if (!core_) return R::failure(SIPError::pjError(-1));
    // Installed once, on the first add. The core keeps its own reference to the callbacks object,
    // so the local one is released right after adding it.
    if (!buddyCallbacksInstalled_) {
        LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(linphone_factory_get());
        linphone_core_cbs_set_subscription_state_changed(cbs, &onPresenceSubscriptionState);
        linphone_core_cbs_set_notify_received(cbs, &onPresenceNotify);
        linphone_core_add_callbacks(core_, cbs);
        linphone_core_cbs_unref(cbs);
        buddyCallbacksInstalled_ = true;
    }
    auto buddy = std::make_shared<Buddy>();
    buddy->uri = uri;
    buddy->accountId = accountId;
    // The buddy is listed only after the send succeeded, so a failed add leaves no entry in the
    // maps and uses up no id.
    if (!subscribeBuddy(*buddy)) return R::failure(SIPError::pjError(-1));
    const std::int32_t id = nextBuddyId();
    buddies_[id] = buddy;
    buddiesByUri_[uri].insert(id);
    // Until this entry exists, reports for the new event find no buddy and are ignored.
    // subscribeBuddy got no id here and could not index the event itself.
    indexBuddyEvent(id, *buddy);
    return R::success(id);
}

// Creates and sends a fresh subscription and stores its event in `buddy`. The caller must have
// released any earlier event first, since the pointer is overwritten without an unref. Returns
// false with `buddy.event` null if the send fails.
bool LinphoneStack::subscribeBuddy(Buddy& buddy, std::optional<std::int32_t> id) {
    LinphoneAddress* resource = linphone_factory_create_address(linphone_factory_get(), buddy.uri.c_str());
    if (!resource) return false;
    LinphoneProxyConfig* config = proxyOf(core_, accountWithId(buddy.accountId));
    LinphoneEvent* event = config ? linphone_core_create_subscribe_2(core_, resource, config, "presence", kPresenceExpires)
                                  : linphone_core_create_subscribe(core_, resource, "presence", kPresenceExpires);
    linphone_address_unref(resource);
    if (!event) return false;
    linphone_event_add_custom_header(event, "Accept", "application/pidf+xml");
    // What the previous subscription left behind is wiped before the send, so an old note or code
    // cannot be taken for an answer to this one. The state is set by hand because a buddy that is
    // not indexed yet misses reports raised during the send.
    buddy.note.clear();
    buddy.termCode = 0;
    buddy.state = LinphoneSubscriptionOutgoingProgress;
    buddy.event = event;
    // A listed buddy hears the engine's reports from inside the send too.
    if (id) indexBuddyEvent(*id, buddy);
    if (linphone_event_send_subscribe(event, nullptr) != 0) {
        // Undoes the indexing before the unref; otherwise the index would keep a pointer to an
        // event that may be freed. For a buddy without an id the erase finds nothing.
        buddyByEvent_.erase(event);
        buddy.event = nullptr;
        buddy.state = LinphoneSubscriptionError;
        linphone_event_unref(event);
        return false;
    }
    return true;
}

std::int32_t LinphoneStack::buddySubscribe(std::int32_t buddyId, bool subscribe) {
    auto it = buddies_.find(buddyId);
    if (it == buddies_.end() || !core_) return -1;
    Buddy& buddy = *it->second;
    if (!subscribe) {
        // Unsubscribing keeps the event and its index entry, so the Terminated report still
        // reaches the buddy and, through it, the manager. If nothing is running this does nothing
        // and still returns 0.
        if (buddy.event && isRunning(linphone_event_get_subscription_state(buddy.event))) {
            linphone_event_terminate(buddy.event);
        }
        return 0;
    }
    if (buddy.event && isRunning(linphone_event_get_subscription_state(buddy.event))) {
        // Passes on the engine's own result for the renewal, while a replacement below gives 0 or
        // -1.
        return linphone_event_refresh_subscribe(buddy.event);
    }
    // An ended subscription cannot be renewed: a new one replaces it.
    releaseBuddyEvent(buddy);
    return subscribeBuddy(buddy, buddyId) ? 0 : -1;
}

std::optional<StackBuddyInfo> LinphoneStack::buddyInfo(std::int32_t buddyId) const {
    auto it = buddies_.find(buddyId);
    if (it == buddies_.end()) return std::nullopt;
    const Buddy& buddy = *it->second;
    return StackBuddyInfo{buddy.uri, buddy.note, layerState(buddy.state), buddy.termCode};
}

bool LinphoneStack::buddyIsValid(std::int32_t buddyId) const { return buddies_.count(buddyId) > 0; }

std::int32_t LinphoneStack::buddyDelete(std::int32_t buddyId) {
    auto it = buddies_.find(buddyId);
    if (it == buddies_.end()) return -1;
    // The copy keeps the record alive after the erase, since releaseBuddyEvent still needs it. A
    // report already queued for this id later gets nullopt from buddyInfo.
    auto buddy = it->second;
    buddies_.erase(it);
    if (auto ids = buddiesByUri_.find(buddy->uri); ids != buddiesByUri_.end()) {
        ids->second.erase(buddyId);
        // Empty id sets are removed so that the map does not grow with numbers no longer watched.
        if (ids->second.empty()) buddiesByUri_.erase(ids);
    }
    releaseBuddyEvent(*buddy);
    return 0;
}

void LinphoneStack::forgetBuddies() {
    // The maps are emptied before the first release, so endings reported from inside releaseEvent
    // find no buddy and queue nothing. The moved map keeps the records alive during the loop.
    auto buddies = std::move(buddies_);
    buddies_.clear();
    buddiesByUri_.clear();
    buddyByEvent_.clear();
    for (auto& [id, buddy] : buddies) releaseEvent(buddy->event);
    // Makes the next buddyAdd install the callbacks on whichever core is current then.
    buddyCallbacksInstalled_ = false;
}

// `id` is written only on success. The second check refuses an event that is no longer the buddy's
// current one, so a late report of a replaced subscription cannot overwrite the new one's state.
std::shared_ptr<LinphoneStack::Buddy> LinphoneStack::buddyOfEvent(const LinphoneEvent* event, std::int32_t& id) const {
    auto found = buddyByEvent_.find(event);
    if (found == buddyByEvent_.end()) return nullptr;
    auto it = buddies_.find(found->second);
    if (it == buddies_.end() || it->second->event != event) return nullptr;
    id = found->second;
    return it->second;
}

void LinphoneStack::onBuddyEventState(LinphoneEvent* event, int state) {
    std::int32_t id = -1;
    if (auto buddy = buddyOfEvent(event, id)) {
        buddy->state = static_cast<LinphoneSubscriptionState>(state);
        if (state == LinphoneSubscriptionError || state == LinphoneSubscriptionTerminated) {
            const LinphoneErrorInfo* error = linphone_event_get_error_info(event);
            const int code = error ? linphone_error_info_get_protocol_code(error) : 0;
            // Only a positive code is stored. An ending with 404 leaves termCode at 404, while one
            // without a code leaves the earlier value in place.
            if (code > 0) buddy->termCode = code;
        }
        SIPDispatch::shared().noteActivity();
        reportLater(alive_, id);
    }
}

void LinphoneStack::onBuddyNotify(LinphoneEvent* event, const LinphoneContent* body) {
    std::int32_t id = -1;
    if (auto buddy = buddyOfEvent(event, id)) {
        PresenceNote::Error error = PresenceNote::Error::none;
        // Cleared before reading, so a NOTIFY with an empty or unreadable body removes the old
        // note instead of leaving it standing. The change is still reported below.
        buddy->note.clear();
        if (body && linphone_content_get_size(body) > PresenceNote::kMaximumDocumentSize) {
            error = PresenceNote::Error::tooLarge;
        } else if (const char* text = body ? linphone_content_get_utf8_text(body) : nullptr) {
            // The scan for the terminator stops one byte past the limit: a text of 70000 bytes
            // gives a view of 65537, which PresenceNote::read then refuses as too large.
            const std::string_view document(text, strnlen(text, PresenceNote::kMaximumDocumentSize + 1));
            if (!document.empty()) buddy->note = PresenceNote::read(document, &error);
        }
        if (error != PresenceNote::Error::none) {
            const std::string reason = PresenceNote::text(error);
            SIPLogger::shared().error(
                [&] { return "Unreadable presence document for buddy " + std::to_string(id) + ": " + reason; },
                "onBuddyNotify");
        }
        buddy->state = linphone_event_get_subscription_state(event);
        SIPDispatch::shared().noteActivity();
        reportLater(alive_, id);
    }
}

}  // namespace sip
