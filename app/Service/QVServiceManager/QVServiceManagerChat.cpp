// The chat start-up of the service object: the decision whether, when and
// with which data the chat engine starts, the cache initialisation before
// it, and the reactions to the chat repository opening and closing.
#include <QVLogging/Logger.h>

#include <filesystem>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/PEPState.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/DefaultsSuite.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

constexpr const char* kChatStartTag = "CSP:";
// Written by chatStartError and cut off again by chatStartEngineCase, so both must go on using
// this one constant. The closing dot belongs to the prefix.
constexpr const char* kEngineErrorKind = "MessageHandlerError.";

// Used for the log only. Active and foreground share one name, and the return after the switch
// covers a value outside the listed cases.
const char* chatStartStateName(platform::AppState state) {
    switch (state) {
        case platform::AppState::active:
        case platform::AppState::foreground: return "active";
        case platform::AppState::inactive: return "inactive";
        case platform::AppState::background: return "background";
    }
    return "unknown";
}

// The chat service's error in the service layer's form; an engine error
// keeps its case name in the kind ("MessageHandlerError.alreadyStarted").
framework::VelistoMessageHandlerError chatStartError(const VelistoMessageHandlerError& error) {
    using F = framework::VelistoMessageHandlerError;
    switch (error.kind) {
        case VelistoMessageHandlerError::Kind::messageHandler: {
            const auto engine = error.messageHandlerError;
            // With the engine description "alreadyStarted" the kind becomes
            // "MessageHandlerError.alreadyStarted" and the bare description is carried beside it.
            // Without an engine error the kind ends in "unknown" and the second field stays empty.
            return F::messageHandler(framework::ForeignError{
                std::string(kEngineErrorKind) + (engine ? engine->description() : std::string("unknown")),
                engine ? std::optional<std::string>(engine->description()) : std::nullopt});
        }
        case VelistoMessageHandlerError::Kind::underlying:
            return F::underlying(framework::ForeignError{"SimpleError.withMessage", error.underlying});
        case VelistoMessageHandlerError::Kind::unknown: return F::unknown();
        case VelistoMessageHandlerError::Kind::startupInProgress: return F::startupInProgress();
        case VelistoMessageHandlerError::Kind::invalidTargetConnectionState: return F::invalidTargetConnectionState();
    }
    return F::unknown();
}

// The engine error's case name inside a start failure, when it carries one.
std::optional<std::string> chatStartEngineCase(const framework::QVServiceManagerError& error) {
    const auto* chat = error.messageHandlerValue();
    // An answer needs all three: a chat failure, of the messageHandler case, with a wrapped error.
    // Any other start failure yields nullopt, which handleStartIMResult treats as an error without
    // an engine case.
    if (!chat || chat->kind() != framework::VelistoMessageHandlerError::Case::messageHandler || !chat->wrapped())
        return std::nullopt;
    const auto& kind = chat->wrapped()->kind;
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test. The prefix has 20 characters, and what follows them is the case name, for
    // instance "alreadyStarted".
    if (kind.rfind(kEngineErrorKind, 0) != 0) return std::nullopt;
    return kind.substr(std::string_view(kEngineErrorKind).size());
}

}  // namespace

// A chat service set in the environment goes before the shared one. The start code reaches the
// chat through here, so both the store and the engine belong to the same choice.
std::shared_ptr<VelistoMessageHandler> QVServiceManager::chatService() const {
    return env_.chat ? env_.chat : VelistoMessageHandler::shared();
}

// Calls next whether or not a request was made, and drops the load's result: the caller learns the
// outcome by trying its start again. On the two early paths next runs before this method returns,
// on the caller's thread, which is why the callers here hop to the main queue inside it.
void QVServiceManager::reloadAuthInfoThen(std::function<void()> next) {
    if (!hasValidCredentials()) {
        // No login: no request; the load counts as failed (noUserData).
        next();
        return;
    }
    if (!restControllerManager()) {
        next();
        return;
    }
    loadAndCacheAuthInfo([next = std::move(next)](auto) { next(); });
}

// With retry set, missing data or a failed engine start leads to one reload of the auth info and a
// second call with retry false, so the repair can't loop. The applicationState argument is only
// logged; startIMWithData reads the state afresh for its decision.
void ServiceChatStartup::startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground,
                               StartIMCompletion completion) {
    using Key = AppErrorStateStore::Key;
    auto& errors = owner_.env_.errorStateStore ? *owner_.env_.errorStateStore : AppErrorStateStore::shared();
    // A disabled chat completes as a success, so handleStartIMResult leaves the notEnabled state
    // alone. The lists are loaded here because this path opens no repository whose opening would
    // do it.
    if (owner_.sharedDefaults().isChatDisabled()) {
        owner_.log().error("Chat diabled by setting");
        errors.set(AppErrorState::notEnabled, Key::xmpp, std::nullopt, std::nullopt);
        loadTimelinesAndRefreshLists();
        completion(velisto::Unit{});
        return;
    }
    // Reading the keychain and opening the store must not hold up the main thread. The call is
    // repeated on the global queue, where this test fails and the work goes on, so completion may
    // arrive on another thread than the caller's.
    if (platform::MainQueue::isMainThread()) {
        std::weak_ptr<QVServiceManager> weak = owner_.weak_from_this();
        platform::GlobalQueue::async([weak, retry, applicationState, allowStartInBackground, completion] {
            if (auto self = weak.lock())
                self->chatStartup().startIM(retry, applicationState, allowStartInBackground, completion);
            else
                completion(framework::QVServiceManagerError::unknown());
        });
        return;
    }
    owner_.log().info(std::string("Will try to Start IM with application STate ") + chatStartStateName(applicationState));

    // Only a starting value: both branches below replace it.
    framework::SetupDataLoadingResult loaded = framework::SetupDataLoadingResult::failure(
        framework::SetupDataLoadingResult::Case::missingUserData);
    // A data source given in the environment replaces the keychain altogether.
    if (owner_.env_.chatStartData) {
        loaded = owner_.env_.chatStartData();
    } else {
        // The two lambdas capture this copy instead of owner_, and read the settings when they are
        // called, not when they are made.
        auto defaults = owner_.env_.sharedDefaults;
        framework::ChatStartSettings settings;
        settings.isChatDisabled = [defaults] { return defaults->isChatDisabled(); };
        settings.preferedVerbosityLevel = [defaults] { return defaults->preferedVerbosityLevel.wrappedValue(); };
        loaded = owner_.keychain().imSetupData(true, settings);
    }
    if (loaded.setupData()) {
        // A copy, so that the environment's lock wait limit can replace the loaded one without
        // touching the result.
        auto data = *loaded.setupData();
        if (owner_.env_.chatDatabaseLockWaitLimit) data.dbLockWaitLimit = *owner_.env_.chatDatabaseLockWaitLimit;
        startIMWithData(retry, allowStartInBackground, data, std::move(completion));
        return;
    }
    // The first miss is not reported yet: the auth info may bring the missing data. The second
    // call has retry false and, if the data is still missing, falls through to the error below.
    if (retry) {
        owner_.log().error("StartIM will reload Auth Info. Missing IM UserData.");
        std::weak_ptr<QVServiceManager> weak = owner_.weak_from_this();
        owner_.reloadAuthInfoThen([weak, allowStartInBackground, completion] {
            platform::MainQueue::async([weak, allowStartInBackground, completion] {
                auto self = weak.lock();
                if (!self) {
                    completion(framework::QVServiceManagerError::unknown());
                    return;
                }
                // The application state is asked again because the reload may have taken a while.
                // Since this runs on the main thread, startIM moves itself to the global queue
                // once more.
                self->chatStartup().startIM(false, self->env_.applicationState ? self->env_.applicationState()
                                                                 : platform::AppLifecycle::shared().current(),
                              allowStartInBackground, completion);
            });
        });
        return;
    }
    using Case = framework::SetupDataLoadingResult::Case;
    // Stays empty for a result kind other than the three named, and the error state is then set
    // without a detail.
    std::optional<AppErrorStateStore::XMPPError> detail;
    switch (loaded.kind()) {
        case Case::missingUserData: detail = AppErrorStateStore::XMPPError::missingUserData; break;
        case Case::missingDBKey: detail = AppErrorStateStore::XMPPError::missingDBKey; break;
        case Case::missingDBKeyExistingRepositoryies:
            detail = AppErrorStateStore::XMPPError::missingDBKeyExistingRepositoryies;
            break;
        default: break;
    }
    errors.set(AppErrorState::notLogedIn, Key::xmpp, std::nullopt, detail);
    // An account without chat data (none provisioned, or its key missing)
    // still shows the PBX's lists: no opened repository will refresh them.
    loadTimelinesAndRefreshLists();
    completion(framework::QVServiceManagerError::noUserData());
}

void ServiceChatStartup::loadTimelinesAndRefreshLists() {
    // This bound can only move to an earlier time. If kListsAnsweredAtStart were 5 s and the time
    // 100, it would be 95: a run begun at 92 pulls it back to 92, while one begun at 99 leaves it
    // at 95. The run's begin is read after the load call, since that call may itself begin the
    // run.
    auto answeredSince = owner_.listLoadContext().currentTime() - kListsAnsweredAtStart;
    owner_.timelines().loadCallsAndVoicemailsAndGenerateTimelines(0, [] {});
    // What the run this load began or joined (the start's first often runs
    // still) has the server answer, the refresh takes too.
    if (const auto began = owner_.timelines().lastRunBegan(); began && *began < answeredSince) answeredSince = *began;
    owner_.refreshAllUserDataFromServer(false, [] {}, answeredSince);
}

// The order matters: mark the start as in progress, open the store, then decide on the application
// state, and only then start the engine. A start refused in the background has therefore already
// tried to open the store.
void ServiceChatStartup::startIMWithData(bool retry, bool allowStartInBackground, const dazererkit::SetupData& setupData,
                                       StartIMCompletion completion) {
    using Key = AppErrorStateStore::Key;
    auto& errors = owner_.env_.errorStateStore ? *owner_.env_.errorStateStore : AppErrorStateStore::shared();
    std::error_code ec;
    // The overload with an error code doesn't throw, and a failed check returns false, so it
    // counts as a missing database too. The test has to come before openStore, after which the
    // file could exist.
    if (!std::filesystem::exists(setupData.dbName, ec)) {
        owner_.log().warning("Startim Up IM. DB is not on Disk. Will Reset querry Timestamp");
        (void)owner_.env_.standardDefaults->remove("chatLibLstQueryTime");
    }
    owner_.log().warning("CSP: Set XMPP in Prgress in startIM");
    // Set before the store is opened, because openStore may put an error under the same key and
    // this line would otherwise overwrite it.
    errors.set(AppErrorState::inProgress, Key::xmpp, std::nullopt, std::nullopt);
    owner_.log().error(std::string(kChatStartTag) + " Will Open Message Store");
    {
        // Starts on different threads open the store one after the other. The lock ends with this
        // block, so it is not held while the engine starts or a completion runs.
        std::lock_guard lock(storeMutex_);
        openStore(setupData);
    }
    // Read here and not taken from the caller, since the app may have changed state while the
    // start was queued or the data was loading.
    const auto state = owner_.env_.applicationState ? owner_.env_.applicationState() : platform::AppLifecycle::shared().current();
    if (state == platform::AppState::background && !allowStartInBackground) {
        owner_.log().error("Will Not StartIM now. applicationState == background");
        completion(framework::QVServiceManagerError::invalidApplicationState());
        return;
    }
    auto chat = owner_.chatService();
    // openStore returns nothing, so a failed opening shows only in the repository's state. With no
    // opening to announce, the lists must be loaded from here.
    if (chat->appRepository()->state() == dazererkit::AppRepositoryState::closed) {
        owner_.log().error("Error. Message DB not Open. Will not start XMPP");
        loadTimelinesAndRefreshLists();
        completion(framework::QVServiceManagerError::appRepostoryNotOpen());
        return;
    }
    if (owner_.env_.updateOwnPEPStateIfNeeded) owner_.env_.updateOwnPEPStateIfNeeded(false);
    owner_.log().error("Will Now Init Chat.");
    std::weak_ptr<QVServiceManager> weak = owner_.weak_from_this();
    // The service is held weakly while the engine starts. If it is gone by then, a success is
    // still reported to the caller; only the log line and the PEP state update are left out.
    chat->start(setupData, [weak, retry, completion](std::optional<VelistoMessageHandlerError> error) {
        auto self = weak.lock();
        if (!error) {
            if (self) self->log().error("Chat init success");
            completion(velisto::Unit{});
            if (self && self->env_.updateOwnPEPStateIfNeeded) self->env_.updateOwnPEPStateIfNeeded(false);
            return;
        }
        // Built before the decision because the failure is handed on unchanged when no repair
        // follows: another start is running, the retry is used up, or the service is gone.
        const auto failure = framework::QVServiceManagerError::velistoMessageHandler(chatStartError(*error));
        // Another start runs: no repair, it decides.
        if (error->kind == VelistoMessageHandlerError::Kind::startupInProgress || !retry || !self) {
            completion(failure);
            return;
        }
        self->log().error("Chat error. will load auth and retry.");
        // The second attempt goes through startIM and not straight to the engine, so the setup
        // data is read again after the reload.
        self->reloadAuthInfoThen([weak, completion] {
            platform::MainQueue::async([weak, completion] {
                auto strong = weak.lock();
                if (!strong) {
                    completion(framework::QVServiceManagerError::unknown());
                    return;
                }
                strong->chatStartup().startIM(false, strong->env_.applicationState ? strong->env_.applicationState()
                                                                     : platform::AppLifecycle::shared().current(),
                                false, completion);
            });
        });
    });
}

// Reports through the repository's state and the error store instead of a return value. The caller
// holds storeMutex_ during the call.
void ServiceChatStartup::openStore(const dazererkit::SetupData& setupData) {
    owner_.log().info("OPENSTORE");
    auto opened = owner_.chatService()->appRepository()->openStore(setupData.respositoryPath, setupData.dbPassPhrase);
    if (opened) {
        owner_.log().info("DID OPENSTORE");
        // The opening counts as successful even when a damaged store was set aside, so the start
        // goes on although the error state is set. The text names only the file, without its
        // directory.
        if (const auto aside = owner_.chatService()->appRepository()->takeDamagedStore()) {
            // The messages before it are not lost for good, but not shown
            // either: the user hears of it through the chat's error state.
            auto& errors = owner_.env_.errorStateStore ? *owner_.env_.errorStateStore : AppErrorStateStore::shared();
            const std::string text = "Message store damaged, kept aside as " +
                                     std::filesystem::path(*aside).filename().string() + "; a new one was begun";
            owner_.log().error(text);
            errors.set(AppErrorState::error, AppErrorStateStore::Key::xmpp, text,
                       AppErrorStateStore::XMPPError::appRepositoryOpenError);
        }
        return;
    }
    // The error state is set only for a library error with code -2 or -3. Any other failure is
    // just logged here, and startIMWithData notices it by the closed repository.
    const auto library = dazererkit::DazErerError::from(opened.error());
    if (library && library->code() && (*library->code() == -2 || *library->code() == -3)) {
        auto& errors = owner_.env_.errorStateStore ? *owner_.env_.errorStateStore : AppErrorStateStore::shared();
        errors.set(AppErrorState::error, AppErrorStateStore::Key::xmpp, std::nullopt,
                   AppErrorStateStore::XMPPError::appRepositoryOpenError);
    }
    owner_.log().error("OPENSTOREError in Opening Message Store " + opened.error().description);
}

// Turns a failed start into the xmpp error state. A success returns at once and leaves whatever
// state is set, such as notEnabled or the notice about a damaged store.
void ServiceChatStartup::handleStartIMResult(const ServiceResult& result) {
    if (result.ok()) return;
    using Key = AppErrorStateStore::Key;
    auto& errors = owner_.env_.errorStateStore ? *owner_.env_.errorStateStore : AppErrorStateStore::shared();
    const auto& failure = result.error();
    const auto description = failure.localizedDescription();
    // An empty optional never equals a text, so a failure without an engine case passes both
    // comparisons and the plain test, and ends in the last branch.
    const auto engineCase = chatStartEngineCase(failure);
    // Logged only: the state is left to the start that is already running.
    if (engineCase == "startUpInProgress") {
        owner_.log().error("Result for IM Regsiter with Error(startUpInProgress): " + description);
    } else if (engineCase == "alreadyStarted") {
        // The engine is running, which is what the start wanted, so the state becomes ok despite
        // the failure.
        owner_.log().info("Result for IM Regsiter Already Started (GlobalStateInfo.shared.set)");
        errors.set(AppErrorState::ok, Key::xmpp, std::nullopt, std::nullopt);
    } else if (engineCase) {
        owner_.log().error("Result for IM Regsiter with MHError Error: " + description + " setting xmpp to error");
        errors.set(AppErrorState::error, Key::xmpp, description, std::nullopt);
    } else {
        owner_.log().error("Result for IM Regsiter with Error: " + description + " setting xmpp to error");
        errors.set(AppErrorState::error, Key::xmpp, description, std::nullopt);
    }
}

// Fills the lists from the cache first and starts the chat afterwards, so cached entries are in
// place before the chat's start asks the server. The completion also runs when there is no usable
// login or the service is gone, and it carries no result.
void ServiceChatStartup::initializeCacheAndStartupIM(std::function<void()> completion) {
    dazererkit::DazErerLocalization::update(framework::L10n::imStatusOnline(), framework::L10n::imStatusAway(),
                                            framework::L10n::imStatusDnd(), framework::L10n::unknown());
    std::weak_ptr<QVServiceManager> weak = owner_.weak_from_this();
    auto work = [weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) {
            completion();
            return;
        }
        // A login read late meanwhile leaves this start to this run. A login
        // the keychain shows before the REST manager is made counts as none
        // yet: its adoption starts the chat again, and this start would find
        // no REST manager for the lists' refresh.
        bool usable = false;
        // The flag is used right after this call, so the lambda has to run within it. Its return
        // value tells the record whether this run takes the start on.
        self->chatStartRecord_.read([&] {
            self->updateLoggedIn();
            usable = self->loggedIn() && !self->restLoginAwaitsAdoption();
            return usable;
        });
        if (!usable) {
            // Logged only for a login still waiting for adoption; having no login at all is passed
            // over silently.
            if (self->loggedIn()) self->log().info("The stored login is not in use yet: the chat starts once it is");
            completion();
            return;
        }
        auto& cache = *self->env_.cacheManager;
        // Like the participants below, only counted for the log here.
        const auto favoriten = cache.lastCachedFavoriten().value_or(std::vector<framework::VelistoFavorit::Ptr>{});
        self->kurzwahlManager().setLastCachedKurzwahl(cache.lastCachedKurzwahlen());
        CallHistoryItemManager::shared().reloadFromCache(cache);
        const auto participants = cache.lastCachedParticipants().value_or(std::vector<framework::Participant::Ptr>{});
        // Set only once the Kurzwahlen, the call history and the participants have been read from
        // the cache.
        self->contactIndex().setInitialized(true);
        // Read back from the manager, which may hold no list; that is logged as 0.
        const auto kurzwahlen = self->kurzwahlManager().lastCachedKurzwahl();
        self->log().error("Number of Kurzwahlen: " + std::to_string(kurzwahlen ? kurzwahlen->size() : 0));
        self->log().error("Number of Favoriten: " + std::to_string(favoriten.size()));
        self->log().error("Number of Participants: " + std::to_string(participants.size()));
        // Without a stored password the auth info is fetched separately from the chat's start. The
        // login is updated once more, and credentials and REST manager are checked, because the
        // request needs them all.
        if (!self->keychain().userPassword()) {
            self->updateLoggedIn();
            // Its request would be the start's first (see backgroundAfterFirstWindow).
            if (self->loggedIn() && self->hasValidCredentials() && self->restControllerManager())
                self->backgroundAfterFirstWindow([weak] {
                    if (auto held = weak.lock()) held->loadAndCacheAuthInfo([](auto) {});
                });
        }
        // Taken before any wait for the first window, so it may be old when startIM gets it. That
        // does no harm, as it is only logged there.
        const auto state = self->env_.applicationState ? self->env_.applicationState()
                                                       : platform::AppLifecycle::shared().current();
        // The chat's start asks the server for the account first: with the
        // first window still to come it waits for it, as that request does.
        auto startChat = [weak, state, completion] {
            // Always queued, so that the start doesn't run on the thread that announces the first
            // window.
            platform::GlobalQueue::async([weak, state, completion] {
                auto strong = weak.lock();
                if (!strong) {
                    completion();
                    return;
                }
                // The one automatic start: one repair is allowed, a start in the background is
                // not. The error state is updated before the completion, so whoever waits for it
                // finds the final state.
                strong->chatStartup().startIM(true, state, false, [weak, completion](ServiceResult result) {
                    if (auto s = weak.lock()) s->chatStartup().handleStartIMResult(result);
                    completion();
                });
            });
        };
        if (self->env_.afterFirstWindow)
            self->env_.afterFirstWindow(std::move(startChat));
        else
            startChat();
    };
    // The environment may supply its own way to run background work; otherwise the global queue
    // takes it.
    if (owner_.env_.background)
        owner_.env_.background(std::move(work));
    else
        platform::GlobalQueue::async(std::move(work));
}

// The cache must be invalidated first: the call history and the Kurzwahlen are then read from it
// again, and in the other order they would keep the old entries.
void QVServiceManager::resetCachedLists() {
    env_.cacheManager->invalidateCache();
    CallHistoryItemManager::shared().reloadFromCache(*env_.cacheManager);
    kurzwahlManager().setLastCachedKurzwahl(env_.cacheManager->lastCachedKurzwahlen());
}

// An opened repository triggers the full load with the server refresh, and the presence side is
// told only after that was requested. Any other state is handled as closed.
void ServiceChatStartup::appRepositoryDidChangeState(dazererkit::AppRepositoryState state) {
    if (state == dazererkit::AppRepositoryState::openend) {
        owner_.log().info("App Repostiory State Changed to Open");
        loadTimelinesAndRefreshLists();
        if (owner_.env_.presenceDatabaseAvailable) owner_.env_.presenceDatabaseAvailable();
        return;
    }
    owner_.log().info("App Repostiory State Changed to Closed");
    // Closing rebuilds the timelines for calls, voicemails and conversations, without asking the
    // server for the lists again.
    owner_.timelines().loadCallsAndVoicemailsAndGenerateTimelines(
        ServiceTimelines::TimelineLoadOptions::calls | ServiceTimelines::TimelineLoadOptions::voicemails |
            ServiceTimelines::TimelineLoadOptions::conversations,
        [] {});
}

}  // namespace app
