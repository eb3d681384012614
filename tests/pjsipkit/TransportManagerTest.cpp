// Transport bookkeeping: references taken and given back, resets, NAT64.

#include "LogCollector.h"

#include <pjsipkit/TransportManager.h>

#include <gtest/gtest.h>

namespace {

using sip::TransportManager;
using State = TransportManager::State;

// Counts the calls it gets. refs is the balance of references taken and given back and may fall
// below zero, so a check for 0 also catches a reference released twice.
class FakeTransport : public sip::StackTransport {
public:
    // shutdownStatus is what shutdown() returns: 0 for success, another value to play a failing
    // shutdown. An empty info stands for a transport that cannot describe itself.
    explicit FakeTransport(std::optional<std::string> info, int shutdownStatus = 0)
        : info_(std::move(info)), shutdownStatus_(shutdownStatus) {}
    std::optional<std::string> info() const override { return info_; }
    int addrLen() const override { return 16; }
    void addRef() override { ++refs; }
    void decRef() override { --refs; }
    int shutdown() override {
        ++shutdowns;
        return shutdownStatus_;
    }
    int refs = 0;
    int shutdowns = 0;

private:
    std::optional<std::string> info_;
    int shutdownStatus_;
};

// Writes each callback down as one line of text, so a test compares kind, address, prefix and
// order at once. An empty prefix leaves a trailing space, as in "info ::1 ".
class TransportRecordingDelegate : public sip::TransportManagerDelegate {
public:
    void transportManagerDidCreateTransportWithInfo(TransportManager&, const std::string& address,
                                                    const std::string& prefix) override {
        calls.push_back("info " + address + " " + prefix);
    }
    void transportManagerDidCreateTransport(TransportManager&) override { calls.push_back("plain"); }
    std::vector<std::string> calls;
};

class TransportManagerTest : public testing::Test {
protected:
    void SetUp() override { sip::SIPLogger::shared().setExternalLogger(log); }
    void TearDown() override { sip::SIPLogger::shared().setExternalLogger(nullptr); }
    std::shared_ptr<sipcoretest::LogCollector> log = std::make_shared<sipcoretest::LogCollector>();
};

TEST_F(TransportManagerTest, ReferencesFollowTheTransportLife) {
    TransportManager manager;
    auto tp = std::make_shared<FakeTransport>("TCP to 1.2.3.4:5060");
    manager.onTransportState(0, tp, 0);
    manager.onTransportState(0, tp, 0);  // twice: one entry, one reference
    EXPECT_EQ(manager.transports().size(), 1u);
    EXPECT_EQ(tp->refs, 1);
    manager.onTransportState(0, tp, 1);  // disconnected: nothing
    EXPECT_EQ(tp->refs, 1);
    manager.onTransportState(0, tp, 2);  // shutdown: reference given back, still listed
    EXPECT_EQ(tp->refs, 0);
    EXPECT_EQ(manager.transports().size(), 1u);
    manager.resetAll();  // shut down again, but no second release
    EXPECT_EQ(tp->refs, 0);
    // The one shutdown comes from resetAll; the reported state 2 gave the reference back without
    // calling shutdown itself.
    EXPECT_EQ(tp->shutdowns, 1);
    EXPECT_TRUE(manager.transports().empty());

    // This transport was not announced with state 0, so no reference was taken for it. Releasing
    // it anyway would show as -1.
    auto stray = std::make_shared<FakeTransport>(std::nullopt);
    manager.onTransportState(0, stray, 2);  // not listed: left alone
    manager.onTransportState(0, stray, 7);  // unknown state: ignored
    EXPECT_EQ(stray->refs, 0);
    EXPECT_TRUE(manager.transports().empty());
}

TEST_F(TransportManagerTest, ShutdownThenDestroyReleasesOnce) {
    TransportManager manager;
    auto tp = std::make_shared<FakeTransport>(std::nullopt);
    manager.onTransportState(0, tp, 0);
    manager.onTransportState(0, tp, 2);
    // State 3 takes the transport off the list. Its reference already went back with state 2, so a
    // second release here would leave refs at -1.
    manager.onTransportState(0, tp, 3);
    EXPECT_EQ(tp->refs, 0);
    EXPECT_TRUE(manager.transports().empty());
}

TEST_F(TransportManagerTest, ResetShutsDownEveryTransportInOrderEvenAfterAFailure) {
    TransportManager manager;
    // The first shutdown returns a failure. The reset must still give back its reference, take it
    // off the list and go on to the second transport.
    auto first = std::make_shared<FakeTransport>("a", 70001);
    auto second = std::make_shared<FakeTransport>("b");
    manager.onTransportState(0, first, 0);
    manager.onTransportState(0, second, 0);
    // Drops the lines written while the transports were added, so that the first line checked
    // below is the reset's own.
    log->clear();
    manager.resetAll();
    EXPECT_EQ(first->shutdowns, 1);
    EXPECT_EQ(second->shutdowns, 1);
    EXPECT_EQ(first->refs, 0);
    EXPECT_EQ(second->refs, 0);
    EXPECT_TRUE(manager.transports().empty());
    const auto lines = log->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "error:Will Reset Transport (RCH) \xF0\x9F\x96\xA8");
    // One shutdown fails and the other succeeds, so one error line and one success line are
    // expected.
    EXPECT_EQ(log->matching("pjsip_transport_shutdown() error.").size(), 1u);
    EXPECT_EQ(log->matching("reset_transport_on_change success").size(), 1u);
    const std::string firstName = TransportManager::render(first.get());
    const std::string secondName = TransportManager::render(second.get());
    EXPECT_LT(std::find(lines.begin(), lines.end(), "info:Will reset " + firstName + " \xF0\x9F\x96\xA8"),
              std::find(lines.begin(), lines.end(), "info:Will reset " + secondName + " \xF0\x9F\x96\xA8"));

    log->clear();
    // The list is empty now, so the second reset writes its opening line and the notice that there
    // was nothing to shut down.
    manager.resetAll();
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"error:Will Reset Transport (RCH) \xF0\x9F\x96\xA8",
                                                      "error:No Transports to shut Down (RCH) \xF0\x9F\x96\xA8"}));
}

TEST_F(TransportManagerTest, NewTransportsTellTheDelegateAboutNat64) {
    struct Case {
        std::optional<std::string> info;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"TCP to 192.0.2.1:5060", {"plain"}},
        {"TLS to [64:ff9b::c000:201]:5061", {"info 64:ff9b::c000:201 64:ff9b:"}},
        {"TCP to [::1]:5060", {"info ::1 "}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        auto delegate = std::make_shared<TransportRecordingDelegate>();
        TransportManager manager(delegate);
        auto tp = std::make_shared<FakeTransport>(c.info);
        manager.onTransportState(0, tp, 0);
        EXPECT_EQ(delegate->calls, c.calls) << c.info.value_or("(none)");
        // The reference is taken in every case, also when the delegate hears nothing.
        EXPECT_EQ(tp->refs, 1);
    }
    // Without a delegate the NAT64 line is still written.
    log->clear();
    TransportManager bare;
    // The info text here is just the bracketed address, without the protocol words in front or a
    // port behind.
    bare.onTransportState(0, std::make_shared<FakeTransport>("[64:ff9b::c000:201]"), 0);
    EXPECT_EQ(log->matching("ipv6 64:ff9b::c000:201 nat64 prefix: 64:ff9b:").size(), 1u);
}

TEST_F(TransportManagerTest, RenderingIsTheAddressInSixteenHexDigits) {
    // No object lives at this address, so render may format the pointer but not follow it. The
    // three digits abc are padded with 13 zeros.
    EXPECT_EQ(TransportManager::render(reinterpret_cast<const sip::StackTransport*>(0xabc)), "0x0000000000000abc");
}

}  // namespace
