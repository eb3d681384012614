/*
 * Builds the shown speed-dial list and carries reloads and reorders to the key service. Keys from
 * the cache or the publisher hop to the main queue and enter through setKeys(), which replaces the
 * whole item block; updateCurrentList() then filters it and publishes the result. A reorder takes
 * the same way before it is saved. Failures return through errorHandler(), while reloading_ tells
 * setKeys() whether an absent list may belong to a reload still open. Callbacks hold the model
 * weakly, so a pending request does not keep it alive.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlListViewModel.h"

#include <algorithm>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/L10n/UnicodeText.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

qvlogging::Logger& speedDialModelLog() { return *qvlogging::LoggerProvider::shared(); }

// For the telephone system's test accounts only: the captions shown after
// each change of the shown list, to trace what a tester saw.
void traceShownForTestAccounts(const std::vector<KurzwahlItemRef>& shown) {
    const auto environment = framework::ContactEnvironment::current();
    if (environment->testAccountPrefix.empty() || !environment->chatUserName) return;
    const auto user = environment->chatUserName();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // does not search the rest of the name.
    if (!user || user->rfind(environment->testAccountPrefix, 0) != 0) return;
    std::string names = "[";
    for (std::size_t i = 0; i < shown.size(); ++i) names += (i ? ", \"" : "\"") + shown[i]->name() + "\"";
    speedDialModelLog().info("did upadte uilist: " + names + "]",
                             qvlogging::LogSource("init(navigationCoordinator:)", "KurzwahlListViewModel", __LINE__));
}

// The contact search's folding, so that "ä" finds "Ärztehaus" in both.
std::string lowered(std::string_view text) { return framework::unicode::localeLowercased(text); }

}  // namespace

KurzwahlListViewModel::Services KurzwahlListViewModel::Services::program(std::shared_ptr<QVServiceManager> manager) {
    // The closures share ownership of a given manager and so keep it alive as long as the
    // services. The explicit reference return type matters: without it the lambda would return by
    // value.
    auto keys = [manager]() -> KurzwahlManager& {
        return manager ? manager->kurzwahlManager() : KurzwahlManager::shared();
    };
    Services s;
    s.lastCachedKurzwahl = [keys] { return keys().lastCachedKurzwahl(); };
    s.lastCachedKurzwahlPublisher = [keys] { return keys().lastCachedKurzwahlPublisher(); };
    s.load = [keys](bool force, Done done) {
        keys().loadKurzwahlListe(force, [done](ListLoadResult<framework::Kurzwahl> result) {
            // Done carries only the error, and nullopt stands for success. The loaded keys are not
            // passed on here; the model gets them from the publisher.
            done(result ? std::nullopt : std::optional(result.error()));
        });
    };
    s.save = [keys](const Keys& list, Done done) {
        keys().saveKurwahlliste(list, [done](KurzwahlManager::SaveResult result) {
            done(result ? std::nullopt : std::optional(result.error()));
        });
    };
    s.isChatDisabled = [] { return framework::SharedDefaults::shared().isChatDisabled(); };
    s.items = std::make_shared<const KurzwahlItemSources>(programKurzwahlItemSources());
    return s;
}

std::shared_ptr<KurzwahlListViewModel> KurzwahlListViewModel::make(
    std::shared_ptr<NavigationCoordinator> navigationCoordinator, Services services) {
    // start() needs weak_from_this(), which is empty until a shared_ptr owns the object, so it
    // cannot run in the constructor. A model constructed directly neither loads nor subscribes.
    auto model = std::make_shared<KurzwahlListViewModel>(std::move(navigationCoordinator), std::move(services));
    model->start();
    return model;
}

KurzwahlListViewModel::KurzwahlListViewModel(std::shared_ptr<NavigationCoordinator> navigationCoordinator,
                                             Services services)
    : navigationCoordinator_(std::move(navigationCoordinator)), services_(std::move(services)) {
    // Items dereference their sources unchecked, so a missing table becomes an empty one, whose
    // absent functions lead to the neutral fallbacks.
    if (!services_.items) services_.items = std::make_shared<const KurzwahlItemSources>();
}

void KurzwahlListViewModel::start() {
    std::weak_ptr<KurzwahlListViewModel> weak = weak_from_this();
    if (services_.lastCachedKurzwahl && services_.lastCachedKurzwahl()) {
        // The cached keys are applied on a later turn of the main queue, so the caller of make()
        // first sees an empty list and can subscribe before the keys arrive.
        platform::MainQueue::async([weak, keys = services_.lastCachedKurzwahl()] {
            if (auto self = weak.lock()) self->setKeys(keys);
        });
    } else {
        reloadDataFromServer(false);
    }
    if (services_.lastCachedKurzwahlPublisher)
        observationTokens_.push_back(
            services_.lastCachedKurzwahlPublisher().subscribe([weak](const std::optional<Keys>& keys) {
                // The hop keeps changes to the list on the main thread, whatever thread publishes.
                // The model is looked up only when the block runs, since it may be gone by then.
                platform::MainQueue::async([weak, keys] {
                    auto self = weak.lock();
                    if (!self) return;
                    speedDialModelLog().info("Did update list with count: " + std::to_string(keys ? keys->size() : 0));
                    self->setKeys(keys);
                });
            }));
}

void KurzwahlListViewModel::setKeys(const std::optional<Keys>& keys) {
    // An absent list is ignored only while a reload is open and keys are shown. With no reload
    // pending, nullopt clears the grid; with nothing shown yet, it passes through and publishes an
    // empty list.
    if (!keys && reloading_ > 0 && !unfiltered_->empty()) {
        speedDialModelLog().error("The speed dial's reload failed: the keys shown stay");
        return;
    }
    // Sent only on a change, so subscribers do not get a repeated false with every list.
    if (keys && loadFailed.value()) loadFailed.send(false);
    auto items = std::make_shared<std::vector<KurzwahlKeyItem>>();
    if (keys) {
        items->reserve(keys->size());
        for (const auto& key : *keys)
            if (key) items->emplace_back(key, services_.items);
    }
    // The old block is replaced, never edited: items already handed out point into it and keep it
    // alive until they are released.
    unfiltered_ = std::move(items);
    updateCurrentList();
}

std::vector<KurwahlFilter> KurzwahlListViewModel::availableFilterOptions() const {
    // Away and available are judged by chat presence, so without chat only the two scopes that do
    // not need it are offered.
    if (services_.isChatDisabled && services_.isChatDisabled()) return {KurwahlFilter::all, KurwahlFilter::inCall};
    return {kKurwahlFilterAllCases.begin(), kKurwahlFilterAllCases.end()};
}

bool KurzwahlListViewModel::passes(const KurzwahlItemProtocol& item) const {
    using Kind = dazererkit::PEPState::Kind;
    // A lambda, so that presence is read only for the scopes that use it. An item that is not a
    // KurzwahlKeyItem counts as unknown and passes neither of them.
    auto presence = [&] {
        auto* key = dynamic_cast<const KurzwahlKeyItem*>(&item);
        return key ? key->presence().kind : Kind::unknown;
    };
    switch (filterState) {
        case KurwahlFilter::all: return true;
        // A phone in a call is the one reported as unavailable. While IP telephony is off,
        // phoneState() gives alien, so this scope is empty.
        case KurwahlFilter::inCall: return item.phoneState() == SIPPhoneState::unavailable;
        case KurwahlFilter::away: return presence() == Kind::away;
        case KurwahlFilter::available: return presence() == Kind::online;
    }
    return true;
}

// filterState and searchString are plain fields, so whoever changes them must call this for the
// change to show.
void KurzwahlListViewModel::updateCurrentList() {
    const std::string needle = lowered(searchString);
    std::vector<KurzwahlItemRef> shown;
    shown.reserve(unfiltered_->size());
    for (const auto& item : *unfiltered_) {
        if (!passes(item)) continue;
        // Matches anywhere in the folded caption: "haus" finds "Ärztehaus". An empty search text
        // lets every caption through.
        if (!needle.empty() && lowered(item.name()).find(needle) == std::string::npos) continue;
        // The aliasing constructor points at the item but shares ownership of the whole block, so
        // no item is allocated or copied.
        shown.push_back(KurzwahlItemRef(unfiltered_, &item));
    }
    currentListElements.send(shown);
    traceShownForTestAccounts(shown);
}

std::function<void(std::optional<framework::QVServiceManagerError>)> KurzwahlListViewModel::errorHandler(
    const char* logPrefix) {
    std::weak_ptr<KurzwahlListViewModel> weak = weak_from_this();
    // logPrefix is kept as a bare pointer and read when the answer comes, so callers must pass
    // text that lives that long, such as a literal. The log line is written on the answering
    // thread; only the message hops to the main queue.
    return [weak, logPrefix](std::optional<framework::QVServiceManagerError> error) {
        if (!error) return;
        const std::string text = error->localizedDescription();
        speedDialModelLog().error(logPrefix + text);
        platform::MainQueue::async([weak, text] {
            if (auto self = weak.lock()) self->errorMessage.send(text);
        });
    };
}

void KurzwahlListViewModel::reloadDataFromServer(bool userInteraction) {
    if (!services_.load) return;
    // Counted rather than flagged, because reloads may overlap: with two open, the first answer
    // leaves 1 and an absent list is still held back.
    ++reloading_;
    std::weak_ptr<KurzwahlListViewModel> weak = weak_from_this();
    services_.load(userInteraction, [weak, report = errorHandler("Error: ")](
                                        std::optional<framework::QVServiceManagerError> error) {
        // Without a login there is no telephone system to load from yet:
        // no failure for the grid to report.
        const bool failed = error && error->kind() != framework::QVServiceManagerError::Case::noUserData;
        // The error is moved away here, so `failed` has to be worked out before.
        report(std::move(error));
        // After the list the failure published, which came first.
        platform::MainQueue::async([weak, failed] {
            auto self = weak.lock();
            if (!self) return;
            --self->reloading_;
            if (failed) self->loadFailed.send(true);
        });
    });
}

bool KurzwahlListViewModel::canReorder() const { return filterState == KurwahlFilter::all && searchString.empty(); }

bool KurzwahlListViewModel::reorder(std::size_t from, std::size_t to) {
    speedDialModelLog().info(std::to_string(from) + " to " + std::to_string(to));
    // Both positions must name an existing key: with 5 keys, 0 to 4 are accepted and 5 is refused.
    // An empty list therefore refuses every move.
    if (!canReorder() || from >= unfiltered_->size() || to >= unfiltered_->size()) return false;
    Keys copies;
    copies.reserve(unfiltered_->size());
    for (const auto& item : *unfiltered_) {
        auto key = item.kurzwahl();
        if (!key) return false;
        copies.push_back(framework::Kurzwahl::make(key->localSerializationModel()));
    }
    auto moved = framework::reorder(copies, from, to);
    // The new order is shown first; the save below reads it back from unfiltered_, so these two
    // calls cannot be swapped.
    setKeys(moved);
    saveCurrentOrderAndReload();
    return true;
}

void KurzwahlListViewModel::saveCurrentOrderAndReload() {
    if (!services_.save) return;
    Keys keys;
    for (const auto& item : *unfiltered_) {
        auto key = item.kurzwahl();
        // One item without a key stops the whole save, since a partial list would be stored as the
        // complete order.
        if (!key) return;
        keys.push_back(key);
    }
    services_.save(keys, errorHandler("Save Kurzwahl Liste: "));
}

}  // namespace app
