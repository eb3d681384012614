/*
 * Turns path updates from the network monitor into reports of whether the device's addresses
 * changed. Each usable path has its address token compared with the last one stored, and
 * onHandlePathUpdate receives the outcome. Updates arrive through the main queue once setup has
 * run, which also deals with the path found at the start. The stored token is guarded by
 * tokenMutex_.
 */
#include <pjsipkit/network/BaseNetworkChangeHandler.h>

#include "AddressSurvey.h"
#include "InterfaceTable.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/network/NetworkPathMonitor.h>

#include <platform/MainQueue.h>

namespace sip {

namespace {
constexpr const char* kPathUpdate = "handlePathUpdate(path:)";
const char* boolText(bool value) { return value ? "true" : "false"; }
}  // namespace

std::string BaseNetworkChangeHandler::ChangeReport::description() const {
    if (kind_ == Kind::notConnected) return "notConnected";
    return std::string("connected(anyChange: ") + boolText(anyChange_) + ", v4Change: " + boolText(v4Change_) +
           ", v6Change: " + boolText(v6Change_) + ")";
}

BaseNetworkChangeHandler::BaseNetworkChangeHandler()
    : monitor_(std::make_unique<NetworkPathMonitor>()), self_(std::make_shared<BaseNetworkChangeHandler*>(this)) {}

BaseNetworkChangeHandler::~BaseNetworkChangeHandler() {
    // Expires the weak pointer held by a delayed resend, so that one starting later returns
    // without touching this object.
    self_.reset();
    monitor_->cancel();
}

IPAddressInfo BaseNetworkChangeHandler::generateIPInfo() {
    return netdetail::surveyAddresses(netdetail::readInterfaceTable());
}

std::optional<BaseNetworkChangeHandler::IPToken> BaseNetworkChangeHandler::lasIPToken() const {
    std::lock_guard lock(tokenMutex_);
    return lasIPToken_;
}

void BaseNetworkChangeHandler::setup(bool sendFirstTokenAsChanged, std::optional<double> resendNotConnectedAfter) {
    initReachabilityMethods(sendFirstTokenAsChanged, resendNotConnectedAfter);
}

void BaseNetworkChangeHandler::initReachabilityMethods(bool sendFirstTokenAsChanged,
                                                       std::optional<double> resendNotConnectedAfter) {
    // The monitor dies with this object and delivers nothing after that, so
    // the handler may refer to it directly.
    monitor_->setUpdateHandler([this](const NetworkPath& path) { handlePathUpdate(path); });
    monitor_->start([](std::function<void()> work) { platform::MainQueue::async(std::move(work)); });

    const NetworkPath current = monitor_->currentPath();
    // A path usable at the start is either reported at once, or its token is stored silently so
    // that later updates have something to compare with.
    if (current.isSatisfied()) {
        if (sendFirstTokenAsChanged) {
            handlePathUpdate(current);
        } else {
            const IPAddressInfo info = generateIPInfo();
            std::lock_guard lock(tokenMutex_);
            lasIPToken_ = info.token();
        }
        return;
    }
    // Without a delay, an unusable path at the start is not reported from here.
    if (!resendNotConnectedAfter) return;
    Dispatch::sleepForMain(*resendNotConnectedAfter, [weakSelf = std::weak_ptr<BaseNetworkChangeHandler*>(self_)] {
        auto self = weakSelf.lock();
        if (!self) return;
        BaseNetworkChangeHandler* handler = *self;
        if (handler->lasIPToken()) return;  // a usable path was handled meanwhile
        // The path is read again rather than taken from the start, so this may report a connection
        // if the network has come up by now.
        handler->handlePathUpdate(handler->monitor_->currentPath());
    });
}

void BaseNetworkChangeHandler::handlePathUpdate(const NetworkPath& path) {
    const bool usable = path.isSatisfied();
    auto& log = SIPLogger::shared();
    log.info([&] { return std::string("REACHLOG: isReachable: ") + boolText(usable); }, kPathUpdate);
    log.info([&] { return path.customDebugDescription(); }, kPathUpdate);
    log.info([&] { return path.dump(); }, kPathUpdate);

    const IPAddressInfo info = generateIPInfo();
    // The stored token is kept when the path is lost. If the same addresses come back, the next
    // report says connected with no change.
    if (!usable) {
        onHandlePathUpdate(ChangeReport::notConnected(), info, path);
        return;
    }
    // With no token stored yet, all three count as changed.
    bool anyChange = true, v4Change = true, v6Change = true;
    {
        // One lock covers comparing and storing, so no other token can slip in between. It is
        // released before onHandlePathUpdate, which may then call lasIPToken().
        std::lock_guard lock(tokenMutex_);
        if (lasIPToken_) {
            anyChange = lasIPToken_->anyToken != info.token().anyToken;
            // The family tokens repeat the common fingerprint, so losing the last IPv6 address
            // while IPv4 remains sets all three flags: the fingerprint differs, the IPv4 token
            // follows it and the IPv6 token becomes "-".
            v4Change = lasIPToken_->v4Token != info.token().v4Token;
            v6Change = lasIPToken_->v6Token != info.token().v6Token;
        }
        lasIPToken_ = info.token();
    }
    if (!anyChange) log.info([] { return "NWPath Change without Token Change"; }, kPathUpdate);
    // Called for an unchanged token too, so the receiver has to look at the flags.
    onHandlePathUpdate(ChangeReport::connected(anyChange, v4Change, v6Change), info, path);
}

}  // namespace sip
