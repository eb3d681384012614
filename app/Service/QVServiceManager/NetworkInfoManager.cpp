/*
 * Turns each path report into a change of the stored REST and chat states plus calls to the SIP
 * link and the chat engine. A report without a connection takes both down and sets a flag; a later
 * usable report consumes that flag to decide whether unchanged addresses still call for a
 * reconnect. SIP is told within the report itself, while chat follows in a block queued on the
 * main queue. Codec results and the mobile data alert take their own routes and touch neither the
 * flag nor the stored states. Each entry point first locks the weak service reference and does
 * nothing once the service is gone.
 */
#include "app/Service/QVServiceManager/NetworkInfoManager.h"

#include "QVLogging/Logger.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "pjsipkit/UUID.h"
#include "pjsipkit/network/NetworkPathMonitor.h"

#include <string>
#include <utility>
#include <vector>

namespace app {

NetworkInfoManager::NetworkInfoManager(std::weak_ptr<QVServiceManager> service) : service_(std::move(service)) {}

void NetworkInfoManager::onHandlePathUpdate(const ChangeReport& changeReport, const sip::IPAddressInfo& currentInfo,
                                            const sip::NetworkPath&) {
    auto service = service_.lock();
    if (!service) return;
    const auto& env = service->environment();
    auto& log = *env.logger;
    using Key = AppErrorStateStore::Key;
    if (!changeReport.isConnected()) {
        log.error("NWPath Changed to not Conneted (Network Change Detected)");
        env.errorStateStore->set(AppErrorState::error, Key::rpc, localizedDescription(GlobalStateError::unreachable));
        env.errorStateStore->set(AppErrorState::notLogedIn, Key::xmpp);
        if (env.messenger) env.messenger->disconnectClient(15.0, [] {});
        // SIP hears of the drop even when there is no messenger to disconnect.
        env.sipLink->handleConnectionChanged(false);
        droppedSinceReturn_ = true;
        return;
    }
    env.errorStateStore->set(AppErrorState::ok, Key::rpc);
    // A path that returns with the addresses it had (the usual DHCP lease)
    // still has to bring back what its drop disconnected; only a report
    // that follows no drop and changes nothing is left alone.
    const bool returned = std::exchange(droppedSinceReturn_, false);
    // The flag was already cleared above, so a return with new addresses uses it up too. Example:
    // a drop sets it, the next report with the same addresses goes on to reconnect, and a third
    // identical one finds false and stops here.
    if (!changeReport.anyChange()) {
        log.info("NWPath Change without Token Change");
        if (!returned) return;
        log.info("NWPath back after a drop: reconnecting what the drop disconnected");
    } else {
        log.info(std::string("NWPath Change with Token Change (Network Change Detected) hasIPv4: ") +
                 (currentInfo.hasIPv4() ? "true" : "false") + " hasIPv6: " + (currentInfo.hasIPv6() ? "true" : "false"));
    }
    // The queued block holds the service weakly, so a pending chat check does not prolong its
    // life.
    std::weak_ptr<QVServiceManager> weakService = service_;
    platform::MainQueue::async(lifetime_.guard([this, weakService] {
        // Both run on the main queue, where this handler is destroyed.
        auto strong = weakService.lock();
        if (!strong) return;
        // Read when the block runs, not when the report came in, so an app that has gone to the
        // background meanwhile is left without a chat reconnect. SIP is told in either case.
        const auto state = strong->environment().applicationState();
        if (state == platform::AppState::background) {
            strong->environment().logger->error(
                "Would now Set TargetConnection State to connected for XMPP (Because of Reachablity). But App is in "
                "Background. No Change.");
            return;
        }
        ensureConnectionForMessenger(state);
    }));
    env.sipLink->handleConnectionChanged(true);
}

void NetworkInfoManager::ensureConnectionForMessenger(platform::AppState applicationState) {
    auto service = service_.lock();
    if (!service) return;
    const auto& env = service->environment();
    env.logger->warning("CSP: Set XMPP in Progress because of NetChange.");
    env.errorStateStore->set(AppErrorState::inProgress, AppErrorStateStore::Key::xmpp);
    if (!env.messenger) return;
    // An engine already started only gets a new target state; startIM is kept for one that is not
    // running.
    if (env.messenger->started()) {
        env.messenger->updateTargetStateConnected(false);
    } else {
        env.messenger->startIM(true, applicationState, false);
    }
}

void NetworkInfoManager::watchServers() {
    auto service = service_.lock();
    if (!service) return;
    std::vector<std::string> servers;
    if (!service->environment().keychain) return;
    auto& keychain = *service->environment().keychain;
    // Each login record is optional and adds its hosts only when stored: with the auth info alone,
    // the monitor gets two. With none stored it is still handed an empty list, whereas a missing
    // keychain leaves the monitor untouched.
    if (auto info = keychain.authInfo()) {
        servers.push_back(info->sipServer);
        servers.push_back(info->imServer);
    }
    if (auto chat = keychain.imUserData()) servers.push_back(chat->host);
    if (auto rest = keychain.restUserData(false)) servers.push_back(rest->host());
    monitor().setServerHosts(servers);
}

void NetworkInfoManager::onDetectedCurrentNetwork(bool isBadNetwork) {
    auto service = service_.lock();
    if (!service) return;
    std::weak_ptr<QVServiceManager> weakService = service_;
    service->resetCodecInPJSUA(isBadNetwork, [weakService](CodecChangeResult result) {
        auto strong = weakService.lock();
        if (!strong) return;
        // The service is locked again inside the block, as it may go away between the codec result
        // and the background work.
        strong->environment().background([weakService, result] {
            auto self = weakService.lock();
            if (!self) return;
            // Any result other than noChangeNeeded leads to the re-invite.
            if (result == CodecChangeResult::noChangeNeeded) {
                self->environment().logger->info(
                    "After Resetting codec, no Change in Codec. Do Not Reinvite all Active Calls");
                return;
            }
            self->environment().logger->info("After Resetting Codec, codec did change. Reinvate all Active Calls");
            self->environment().sipLink->reinviteActiveCalls();
        });
    });
}

void NetworkInfoManager::onCellularDataIsRestriced() {
    auto service = service_.lock();
    if (!service) return;
    const auto& env = service->environment();
    if (!env.sharedDefaults->notifyIfCellularDataRestricted.wrappedValue() || !env.alertPresenter) return;
    using framework::L10n;
    // The alert's buttons run after this method has returned, so they capture these copies instead
    // of the local service or env.
    auto settings = env.sharedDefaults;
    auto presenter = env.alertPresenter;
    AlertModel alert;
    alert.title = L10n::mobileDataDeactivated();
    alert.message = L10n::mobileDataDeactivatedMessage();
    alert.actions.push_back({L10n::ok(), AlertAction::Style::defaultStyle, nullptr});
    alert.actions.push_back(
        {L10n::actionSettings(), AlertAction::Style::defaultStyle, [presenter](const AlertAction&) { presenter->openAppSettings(); }});
    // Clears the very setting tested at the top, so later reports return before an alert is built.
    alert.actions.push_back({L10n::dontAskAgainToggle(), AlertAction::Style::destructive,
                             [settings](const AlertAction&) { settings->notifyIfCellularDataRestricted.setWrappedValue(false); }});
    presenter->present(std::move(alert), sip::UUID::random().toString(), true);
}

}  // namespace app
