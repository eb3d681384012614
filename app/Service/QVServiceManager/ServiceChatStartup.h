#pragma once
// The service object's chat start-up: whether, when and with which data the
// chat engine starts, the cached lists published before it, the chat state a
// start leaves, and the reactions to the chat repository opening and
// closing. The service object owns it and reaches it through chatStartup().

#include <chrono>
#include <functional>
#include <mutex>

#include "DazErerKit/AppRepositoryState.h"
#include "DazErerKit/SetupData.h"
#include "VelistoRestConnector/Result.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "platform/AppState.h"

namespace app {

class QVServiceManager;

class ServiceChatStartup {
public:
    using ServiceResult = velisto::Result<velisto::Unit, framework::QVServiceManagerError>;
    using StartIMCompletion = std::function<void(ServiceResult)>;

    // `owner` outlives this object (it holds it).
    explicit ServiceChatStartup(QVServiceManager& owner) : owner_(owner) {}
    ServiceChatStartup(const ServiceChatStartup&) = delete;
    ServiceChatStartup& operator=(const ServiceChatStartup&) = delete;

    // Decides whether, when and with which data the chat engine starts:
    // chat switched off, start data (one reload of the authentication info
    // with `retry`), the repository opened under this object's lock, the
    // background rule, then the chat service's start (one repair attempt
    // with `retry`). Returns at once; the completion runs exactly once, off
    // the main thread. `applicationState` is only logged.
    void startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground,
                 StartIMCompletion completion);
    // Opens the chat service's repository; failures reach only the log and
    // the chat state.
    void openStore(const dazererkit::SetupData& setupData);
    // Publishes the cached lists once a user is logged in, repairs a missing
    // stored password, then starts the chat and turns its result into the
    // chat state. The completion runs exactly once, on a background queue.
    void initializeCacheAndStartupIM(std::function<void()> completion);
    // The chat repository opened or closed: timelines, refresh and presence.
    void appRepositoryDidChangeState(dazererkit::AppRepositoryState state);
    // The chat state a start result leaves (the failure table of the start-up).
    void handleStartIMResult(const ServiceResult& result);

private:
    void startIMWithData(bool retry, bool allowStartInBackground, const dazererkit::SetupData& setupData,
                         StartIMCompletion completion);
    // The timelines and the PBX's lists: at the repository's opening, and
    // for a start that opens none. The refresh takes the history and
    // voicemails the server answered in the last kListsAnsweredAtStart (the
    // start's first load asked for them a moment before) or to the load run
    // this load joins.
    void loadTimelinesAndRefreshLists();
    static constexpr std::chrono::seconds kListsAnsweredAtStart{10};

    QVServiceManager& owner_;
    std::mutex storeMutex_;  // the repository opening of concurrent start-ups
};

}  // namespace app
