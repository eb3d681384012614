#pragma once
// Turns every update of the device's network path into one call of
// onHandlePathUpdate(): `connected` with three change flags for a usable
// path, `notConnected` otherwise. The flags compare the token of the current
// IP addresses with the one of the last usable path. The application
// subclasses it, creates one instance, calls setup() once and decides in its
// overrides what a change means; this class does nothing else about it.
//
// Threads: updates and the delayed re-check run on the main queue; setup()
// runs on the caller's thread, including the update it may make at once.
// The token is guarded, so a setup() off the main queue does not race the
// first update. Destroy the object on the main queue: destruction stops the
// monitor and drops a pending re-check, so no hook runs on a dead object.

#include <pjsipkit/network/IPAddressInfo.h>
#include <pjsipkit/network/IPToken.h>
#include <pjsipkit/network/NetworkPath.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class NetworkPathMonitor;

class BaseNetworkChangeHandler {
public:
    using IPToken = sip::IPToken;

    class ChangeReport {
    public:
        enum class Kind { connected, notConnected };

        static ChangeReport connected(bool anyChange, bool v4Change, bool v6Change) {
            return ChangeReport(Kind::connected, anyChange, v4Change, v6Change);
        }
        static ChangeReport notConnected() { return ChangeReport(Kind::notConnected, false, false, false); }

        Kind kind() const { return kind_; }
        bool isConnected() const { return kind_ == Kind::connected; }
        // The flags of `connected`; false for `notConnected`.
        bool anyChange() const { return anyChange_; }
        bool v4Change() const { return v4Change_; }
        bool v6Change() const { return v6Change_; }
        // "connected(anyChange: true, v4Change: false, v6Change: true)" or "notConnected".
        std::string description() const;

        friend bool operator==(const ChangeReport&, const ChangeReport&) = default;

    private:
        ChangeReport(Kind kind, bool any, bool v4, bool v6) : kind_(kind), anyChange_(any), v4Change_(v4), v6Change_(v6) {}
        Kind kind_;
        bool anyChange_;
        bool v4Change_;
        bool v6Change_;
    };

    // Creates the monitor; nothing is watched before setup().
    BaseNetworkChangeHandler();
    virtual ~BaseNetworkChangeHandler();
    BaseNetworkChangeHandler(const BaseNetworkChangeHandler&) = delete;
    BaseNetworkChangeHandler& operator=(const BaseNetworkChangeHandler&) = delete;

    // Starts watching; call once, right after construction. With a usable
    // path it reports it at once (all flags true) when `sendFirstTokenAsChanged`,
    // else records its token silently. With no usable path and a delay given,
    // the path is handled again after that many seconds unless a usable path
    // was handled in the meantime.
    void setup(bool sendFirstTokenAsChanged, std::optional<double> resendNotConnectedAfter);

    // The IP address survey: addresses of every interface but loopback
    // (IPAddressInfo::admittedToSurvey), zones cut off, fingerprinted.
    static IPAddressInfo generateIPInfo();

    // Token of the last usable path; none until the first is recorded.
    std::optional<IPToken> lasIPToken() const;
    NetworkPathMonitor& monitor() { return *monitor_; }

    // Hooks, empty here. Only onHandlePathUpdate() is called by this class,
    // once for every path update; the others are entry points for subclasses.
    virtual void checkIfCellularDataRestricted() {}
    virtual void accessTechnologyDidChange() {}
    virtual void onCellularDataIsRestriced() {}
    virtual void onHandlePathUpdate(const ChangeReport& changeReport, const IPAddressInfo& currentInfo,
                                    const NetworkPath& path) {
        (void)changeReport, (void)currentInfo, (void)path;
    }
    virtual void onDetectedCurrentNetwork(bool isBadNetwork) { (void)isBadNetwork; }

private:
    void initReachabilityMethods(bool sendFirstTokenAsChanged, std::optional<double> resendNotConnectedAfter);
    void handlePathUpdate(const NetworkPath& path);

    mutable std::mutex tokenMutex_;
    std::optional<IPToken> lasIPToken_;
    std::unique_ptr<NetworkPathMonitor> monitor_;
    // Expires on destruction; the delayed re-check holds it weakly.
    std::shared_ptr<BaseNetworkChangeHandler*> self_;
};

}  // namespace sip
