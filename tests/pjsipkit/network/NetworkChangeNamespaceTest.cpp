// Network-change detection against the real kernel: each test builds a
// network namespace of its own (root needed), runs the monitor and the
// handler inside it, changes addresses and routes with `ip`, and checks the
// reports that reach the main queue.

#include "MainLoopFixture.h"
#include "NetNamespace.h"

#include <pjsipkit/network/BaseNetworkChangeHandler.h>
#include <pjsipkit/network/NetworkPathMonitor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// Named: the token constants share their names with the address survey's,
// which may be compiled in the same batch.
namespace netchangenstest {
namespace {

using Report = sip::BaseNetworkChangeHandler::ChangeReport;
using sip::IPToken;
using sip::NetworkPath;

struct Delivered {
    Report report;
    sip::IPAddressInfo info;
    NetworkPath path;
};

class RecordingHandler : public sip::BaseNetworkChangeHandler {
public:
    std::vector<Delivered> delivered;
    void onHandlePathUpdate(const ChangeReport& changeReport, const sip::IPAddressInfo& currentInfo,
                            const NetworkPath& path) override {
        delivered.push_back(Delivered{changeReport, currentInfo, path});
    }
};

constexpr const char* k10002 = "cb5f37b47628";                  // 10.0.0.2
constexpr const char* k10002_10003 = "1a46e91790d9";            // 10.0.0.2 10.0.0.3
constexpr const char* k10002_10003_2001db8_2 = "dff99eca60aa";  // 10.0.0.2 10.0.0.3 2001:db8::2
constexpr const char* k10002_2001db8_2 = "0a5527cd441f";        // 10.0.0.2 2001:db8::2
constexpr const char* k2001db8_2_fe80_1 = "363fd2fc9589";       // 2001:db8::2 fe80::1
constexpr const char* k2001db8_23_fe80_1 = "ff792d489b18";      // 2001:db8::2 2001:db8::3 fe80::1
constexpr const char* kFiveLinks = "921efb2cc7e4";  // 10.0.0.2 10.1.0.2 10.2.0.2 10.3.0.2 10.9.0.2

class NetworkChangeInNamespace : public sipcoretest::MainLoopFixture {
protected:
    void SetUp() override {
        MainLoopFixture::SetUp();
        // A developer's own account cannot make one; as root (CI) not
        // making one is a failure.
        if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
        ns = std::make_unique<nettest::NetNamespace>();
        ASSERT_TRUE(ns->created()) << "cannot create a network namespace (root and iproute2 needed)";
        entered = std::make_unique<nettest::NetNamespace::Entered>(ns->name());
        ASSERT_TRUE(entered->ok()) << "cannot enter " << ns->name() << ": " << entered->error();
        ASSERT_TRUE(ns->ip({"link", "set", "lo", "up"}));
        addVethPair("eth0", "vpeer0");
    }
    void TearDown() override {
        entered.reset();
        ns.reset();
        MainLoopFixture::TearDown();
    }

    // Both ends in the namespace and up; no automatic link-local addresses,
    // so the tests know every address there is.
    void addVethPair(const std::string& a, const std::string& b) {
        ASSERT_TRUE(ns->ip({"link", "add", a, "type", "veth", "peer", "name", b}));
        for (const auto& name : {a, b}) {
            ASSERT_TRUE(ns->ip({"link", "set", name, "addrgenmode", "none"}));
            ASSERT_TRUE(ns->ip({"link", "set", name, "up"}));
        }
    }

    // Pumps the main queue until the handler heard `count` reports.
    ::testing::AssertionResult waitForReports(const RecordingHandler& handler, std::size_t count) {
        if (loop->runUntil([&] { return handler.delivered.size() >= count; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "got " << handler.delivered.size() << " reports, waited for " << count;
    }

    std::unique_ptr<nettest::NetNamespace> ns;
    std::unique_ptr<nettest::NetNamespace::Entered> entered;
};

TEST_F(NetworkChangeInNamespace, AddressAndDefaultRouteChangesGiveTheirReports) {
    RecordingHandler handler;
    handler.setup(true, std::nullopt);
    EXPECT_TRUE(handler.delivered.empty()) << "no usable path: nothing is reported at once";

    // The monitor's first delivery is the current, unusable path.
    ASSERT_TRUE(waitForReports(handler, 1));
    EXPECT_EQ(handler.delivered[0].report, Report::notConnected());
    EXPECT_FALSE(handler.delivered[0].path.isSatisfied());
    EXPECT_FALSE(handler.lasIPToken().has_value());

    struct Step {
        std::vector<std::string> command;
        Report expected;
        std::optional<IPToken> token;  // stored token after the step
    };
    const Step steps[] = {
        {{"addr", "add", "10.0.0.2/24", "dev", "eth0"}, Report::notConnected(), std::nullopt},
        {{"route", "add", "default", "via", "10.0.0.1"},
         Report::connected(true, true, true),
         IPToken{k10002, k10002, "-"}},
        {{"addr", "add", "10.0.0.3/24", "dev", "eth0"},
         Report::connected(true, true, false),
         IPToken{k10002_10003, k10002_10003, "-"}},
        {{"addr", "add", "2001:db8::2/64", "dev", "eth0", "nodad"},
         Report::connected(true, true, true),
         IPToken{k10002_10003_2001db8_2, k10002_10003_2001db8_2, k10002_10003_2001db8_2}},
        // The outage keeps the token, so the path coming back unchanged is no change.
        {{"route", "del", "default"},
         Report::notConnected(),
         IPToken{k10002_10003_2001db8_2, k10002_10003_2001db8_2, k10002_10003_2001db8_2}},
        {{"route", "add", "default", "via", "10.0.0.1"},
         Report::connected(false, false, false),
         IPToken{k10002_10003_2001db8_2, k10002_10003_2001db8_2, k10002_10003_2001db8_2}},
        {{"addr", "del", "10.0.0.3/24", "dev", "eth0"},
         Report::connected(true, true, true),
         IPToken{k10002_2001db8_2, k10002_2001db8_2, k10002_2001db8_2}},
    };
    std::size_t expectedCount = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command[0] + " " + step.command[1] + " " + step.command[2]);
        log->clear();
        ASSERT_TRUE(ns->ip(step.command));
        ASSERT_TRUE(waitForReports(handler, ++expectedCount));
        const Delivered& d = handler.delivered.back();
        EXPECT_EQ(d.report, step.expected) << d.report.description();
        EXPECT_EQ(d.path.isSatisfied(), step.expected.isConnected());
        EXPECT_EQ(handler.lasIPToken(), step.token);
        if (step.expected.isConnected()) {
            EXPECT_EQ(d.info.token(), *step.token);
            EXPECT_TRUE(d.path.supportsIPv4);
            EXPECT_EQ(d.path.gateways, std::vector<std::string>{"10.0.0.1"});
        }
        const bool unchanged = step.expected.isConnected() && !step.expected.anyChange();
        EXPECT_EQ(log->matching("NWPath Change without Token Change").size(), unchanged ? 1u : 0u);
        EXPECT_EQ(log->matching("REACHLOG: isReachable: ").size(), 1u);
        EXPECT_EQ(log->matching("REACHLOG: isReachable: true").size(), step.expected.isConnected() ? 1u : 0u);
    }
    EXPECT_EQ(handler.delivered.size(), expectedCount);
}

TEST_F(NetworkChangeInNamespace, IPv6OnlyPathWithScopedAddressAndSilentFirstToken) {
    ASSERT_TRUE(ns->ip({"addr", "add", "fe80::1/64", "dev", "eth0", "nodad"}));
    ASSERT_TRUE(ns->ip({"addr", "add", "2001:db8::2/64", "dev", "eth0", "nodad"}));
    ASSERT_TRUE(ns->ip({"-6", "route", "add", "default", "via", "fe80::ff", "dev", "eth0"}));

    RecordingHandler handler;
    handler.setup(false, std::nullopt);
    // A usable path at setup: its token is recorded without a report.
    EXPECT_TRUE(handler.delivered.empty());
    EXPECT_EQ(handler.lasIPToken(), (IPToken{k2001db8_2_fe80_1, "-", k2001db8_2_fe80_1}));
    // The zone of the scoped address is not part of the collected text.
    const auto v6Lines = log->matching("v6: ");
    ASSERT_FALSE(v6Lines.empty());
    EXPECT_NE(v6Lines.back().find("\"fe80::1\""), std::string::npos) << v6Lines.back();
    EXPECT_EQ(v6Lines.back().find('%'), std::string::npos) << v6Lines.back();

    // The monitor's first delivery has the same addresses: nothing changed.
    ASSERT_TRUE(waitForReports(handler, 1));
    EXPECT_EQ(handler.delivered[0].report, Report::connected(false, false, false));
    const NetworkPath& path = handler.delivered[0].path;
    EXPECT_TRUE(path.supportsIPv6);
    EXPECT_FALSE(path.supportsIPv4);
    EXPECT_EQ(path.gateways, std::vector<std::string>{"fe80::ff%eth0"});
    EXPECT_FALSE(handler.delivered[0].info.hasIPv4());
    EXPECT_TRUE(handler.delivered[0].info.hasIPv6());

    // No IPv4 before and after: "-" against "-" is no IPv4 change.
    ASSERT_TRUE(ns->ip({"addr", "add", "2001:db8::3/64", "dev", "eth0", "nodad"}));
    ASSERT_TRUE(waitForReports(handler, 2));
    EXPECT_EQ(handler.delivered[1].report, Report::connected(true, false, true));
    EXPECT_EQ(handler.lasIPToken(), (IPToken{k2001db8_23_fe80_1, "-", k2001db8_23_fe80_1}));
}

TEST_F(NetworkChangeInNamespace, NotConnectedIsResentAfterTheDelayOnlyWithoutAUsablePathMeanwhile) {
    using namespace std::chrono_literals;
    RecordingHandler waiting;
    waiting.setup(false, 5.0);
    ASSERT_TRUE(waitForReports(waiting, 1));  // the monitor's first delivery
    loop->advance(4999ms);
    EXPECT_EQ(waiting.delivered.size(), 1u);
    loop->advance(1ms);
    ASSERT_EQ(waiting.delivered.size(), 2u);
    EXPECT_EQ(waiting.delivered[1].report, Report::notConnected());

    RecordingHandler recovering;
    recovering.setup(false, 5.0);
    ASSERT_TRUE(waitForReports(recovering, 1));
    ASSERT_TRUE(ns->ip({"addr", "add", "10.0.0.2/24", "dev", "eth0"}));
    ASSERT_TRUE(ns->ip({"route", "add", "default", "via", "10.0.0.1"}));
    ASSERT_TRUE(loop->runUntil([&] { return !recovering.delivered.empty() && recovering.delivered.back().report.isConnected(); }));
    const std::size_t before = recovering.delivered.size();
    loop->advance(5s);
    EXPECT_EQ(recovering.delivered.size(), before);

    RecordingHandler noDelay;
    noDelay.setup(false, std::nullopt);
    EXPECT_TRUE(noDelay.delivered.empty());
}

TEST_F(NetworkChangeInNamespace, InterfaceClassesDecideSurveyAndPath) {
    addVethPair("wlan0", "wwan0");
    ASSERT_TRUE(ns->ip({"tuntap", "add", "dev", "tun0", "mode", "tun"}));
    ASSERT_TRUE(ns->ip({"link", "set", "tun0", "up"}));  // no reader attached: no carrier
    const std::pair<const char*, const char*> addresses[] = {
        {"eth0", "10.0.0.2/24"}, {"wlan0", "10.1.0.2/24"}, {"wwan0", "10.2.0.2/24"},
        {"tun0", "10.3.0.2/24"}, {"vpeer0", "10.9.0.2/24"},
    };
    for (const auto& [dev, cidr] : addresses) ASSERT_TRUE(ns->ip({"addr", "add", cidr, "dev", dev}));
    ASSERT_TRUE(ns->ip({"route", "add", "default", "via", "10.2.0.1", "metric", "100"}));
    ASSERT_TRUE(ns->ip({"route", "add", "default", "via", "10.0.0.1", "metric", "600"}));

    const sip::IPAddressInfo info = sip::BaseNetworkChangeHandler::generateIPInfo();
    EXPECT_EQ(info.token(), (IPToken{kFiveLinks, kFiveLinks, "-"}));
    EXPECT_EQ(log->matching("v4: ").back(),
              "info:v4: [\"10.0.0.2\", \"10.1.0.2\", \"10.2.0.2\", \"10.3.0.2\", \"10.9.0.2\"]@generateIPInfo()");

    sip::NetworkPathMonitor monitor;
    std::vector<NetworkPath> paths;
    monitor.setUpdateHandler([&](const NetworkPath& p) { paths.push_back(p); });
    monitor.start([](std::function<void()> work) { platform::MainQueue::async(std::move(work)); });
    const NetworkPath path = monitor.currentPath();
    ASSERT_TRUE(path.isSatisfied());
    std::vector<std::pair<std::string, sip::NetworkInterfaceType>> available;
    for (const auto& i : path.availableInterfaces) available.emplace_back(i.name, i.type);
    std::sort(available.begin(), available.end());
    EXPECT_EQ(available, (std::vector<std::pair<std::string, sip::NetworkInterfaceType>>{
                             {"eth0", sip::NetworkInterfaceType::wiredEthernet},
                             {"vpeer0", sip::NetworkInterfaceType::other},
                             {"wlan0", sip::NetworkInterfaceType::wifi},
                             {"wwan0", sip::NetworkInterfaceType::cellular},
                         }));
    EXPECT_TRUE(path.isExpensive) << "the preferred default route leaves through the cellular modem";
    EXPECT_EQ(path.gateways, (std::vector<std::string>{"10.2.0.1", "10.0.0.1"}));

    ASSERT_TRUE(loop->runUntil([&] { return paths.size() == 1; }));
    EXPECT_EQ(paths[0], path);

    // Preferring ethernet makes the path cheap.
    ASSERT_TRUE(ns->ip({"route", "del", "default", "via", "10.2.0.1", "metric", "100"}));
    ASSERT_TRUE(loop->runUntil([&] { return paths.size() == 2; }));
    EXPECT_FALSE(paths[1].isExpensive);
    EXPECT_EQ(paths[1].gateways, std::vector<std::string>{"10.0.0.1"});
}

// Whatever the links are called and whether there is a default route, a
// route to one of the servers makes the path usable, and losing it does not.
TEST_F(NetworkChangeInNamespace, ARouteToAServerMakesThePathUsableWithoutADefaultRoute) {
    addVethPair("br0", "usb0");
    ASSERT_TRUE(ns->ip({"addr", "add", "10.7.0.2/24", "dev", "br0"}));
    struct Case {
        const char* label;
        std::vector<std::string> servers;
        bool satisfied;
    };
    const Case cases[] = {
        {"no servers known", {}, false},
        {"a PBX on loopback, by name", {"localhost:5061"}, true},
        {"a PBX on loopback, numeric", {"[::1]:5061", "127.0.0.1"}, true},
        {"a PBX on the bridge's subnet", {"sip:10.7.0.9;transport=tcp"}, true},
        {"a REST server on the bridge's subnet", {"https://10.7.0.9:8443/api"}, true},
        {"servers off every route", {"192.0.2.7:5060", "2001:db8::7"}, false},
        {"a name that does not resolve", {"pbx.invalid"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sip::NetworkPathMonitor monitor;
        monitor.setServerHosts(c.servers);
        monitor.start([](std::function<void()> work) { platform::MainQueue::async(std::move(work)); });
        EXPECT_EQ(monitor.currentPath().isSatisfied(), c.satisfied);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // names are resolved on the monitor's thread
        EXPECT_EQ(monitor.currentPath().isSatisfied(), c.satisfied);
    }

    // Through the handler: the bridge's address going and coming back is a
    // drop and a return, the servers given after the start.
    RecordingHandler handler;
    handler.monitor().setServerHosts({"10.7.0.9:5060"});
    handler.setup(false, std::nullopt);
    ASSERT_TRUE(waitForReports(handler, 1));
    EXPECT_TRUE(handler.delivered[0].report.isConnected());
    ASSERT_TRUE(ns->ip({"addr", "del", "10.7.0.2/24", "dev", "br0"}));
    ASSERT_TRUE(waitForReports(handler, 2));
    EXPECT_EQ(handler.delivered[1].report, Report::notConnected());
    ASSERT_TRUE(ns->ip({"addr", "add", "10.7.0.2/24", "dev", "br0"}));
    ASSERT_TRUE(waitForReports(handler, 3));
    EXPECT_EQ(handler.delivered[2].report, Report::connected(false, false, false));
    EXPECT_TRUE(handler.delivered[2].path.supportsIPv4);
    // A server given later is looked up at once: off every route, no path.
    handler.monitor().setServerHosts({"192.0.2.7"});
    ASSERT_TRUE(waitForReports(handler, 4));
    EXPECT_EQ(handler.delivered[3].report, Report::notConnected());

    // The kernel keeps loopback's routes while it is down: the path does not.
    handler.monitor().setServerHosts({"localhost"});
    ASSERT_TRUE(waitForReports(handler, 5));
    EXPECT_TRUE(handler.delivered[4].report.isConnected());
    ASSERT_TRUE(ns->ip({"link", "set", "lo", "down"}));
    ASSERT_TRUE(waitForReports(handler, 6));
    EXPECT_EQ(handler.delivered[5].report, Report::notConnected());
    ASSERT_TRUE(ns->ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(waitForReports(handler, 7));
    EXPECT_TRUE(handler.delivered[6].report.isConnected());
}

TEST_F(NetworkChangeInNamespace, CancelledMonitorDeliversNothingMoreNotEvenWhatIsQueued) {
    sip::NetworkPathMonitor monitor;
    int calls = 0;
    monitor.setUpdateHandler([&](const NetworkPath&) { ++calls; });
    monitor.start([](std::function<void()> work) { platform::MainQueue::async(std::move(work)); });
    ASSERT_TRUE(ns->ip({"addr", "add", "10.0.0.2/24", "dev", "eth0"}));
    // Wait (without pumping) until the change is queued behind the first delivery.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loop->pendingCount() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(loop->pendingCount(), 2u);
    monitor.cancel();
    loop->runPending();
    EXPECT_EQ(calls, 0);

    monitor.start([](std::function<void()> work) { platform::MainQueue::async(std::move(work)); });
    EXPECT_EQ(loop->pendingCount(), 0u) << "a cancelled monitor does not start again";
    EXPECT_EQ(log->matching("already started or cancelled").size(), 1u);
}

}  // namespace
}  // namespace netchangenstest
