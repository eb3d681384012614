#pragma once
// The application's answer to network path changes: it records the REST
// and chat area states, tells the SIP account manager that connectivity
// changed, brings the chat connection back, re-applies the codec for the
// network's quality (re-inviting calls when it changed) and warns about
// restricted mobile data.
//
// Threads: path reports arrive on the main queue (the base's monitor);
// the codec-reset result is handled on a background queue. Its one state
// of its own is whether the path dropped since it last came back (main
// queue only); everything else lives in the service object it was made
// for, held weakly.

#include <memory>

#include "platform/AppState.h"
#include "platform/Lifetime.h"
#include "pjsipkit/network/BaseNetworkChangeHandler.h"

namespace app {

class QVServiceManager;

class NetworkInfoManager : public sip::BaseNetworkChangeHandler {
public:
    explicit NetworkInfoManager(std::weak_ptr<QVServiceManager> service);

    void onCellularDataIsRestriced() override;
    void onHandlePathUpdate(const ChangeReport& changeReport, const sip::IPAddressInfo& currentInfo,
                            const sip::NetworkPath& path) override;
    void onDetectedCurrentNetwork(bool isBadNetwork) override;
    // Towards "connected": a reconnect of a started engine, else a fresh start.
    void ensureConnectionForMessenger(platform::AppState applicationState);
    // Hands the stored SIP, chat and REST servers to the path monitor, which
    // judges the path by the routes to them. Call before setup() and again
    // when the login's servers change; any thread.
    void watchServers();

private:
    std::weak_ptr<QVServiceManager> service_;
    // Set by a drop; the next usable path reconnects chat and SIP even when
    // its addresses are those from before the drop.
    bool droppedSinceReturn_ = false;
    // Ends with this handler (its last member, so first to go); the chat
    // check it schedules runs only while it lives.
    platform::Lifetime lifetime_;
};

}  // namespace app
