// The ready-made delegate that turns the call manager's reports into
// publishers.

#include <pjsipkit/calls/Call.h>
#include <pjsipkit/calls/CallAccount.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <pjsipkit/calls/SIPCallManagerPublisherDelegate.h>

#include <gtest/gtest.h>

namespace callstest {
namespace {

TEST(SIPCallManagerPublisherDelegateTest, ReportsReachPresentSubscribersOnly) {
    auto manager = sip::SIPCallManager::create(sip::CallEnvironment{});
    sip::SIPCallManagerPublisherDelegate delegate;
    auto call = std::make_shared<sip::Call>(7, std::nullopt, std::string("201"), nullptr);

    // Reported before anyone subscribed: nobody gets it later.
    delegate.callManagerDidUpdate(*manager, call);
    std::vector<std::shared_ptr<sip::Call>> offered, updated;
    std::vector<std::string> dumps;
    auto a = delegate.newIncomingCallPublisherPublisher().sink([&](const auto& c) { offered.push_back(c); });
    auto b = delegate.callUpdatePublisher().sink([&](const auto& c) { updated.push_back(c); });
    auto c = delegate.callDumpPublisher().sink([&](const std::string& d) { dumps.push_back(d); });
    EXPECT_TRUE(updated.empty());

    // Every offered call is taken; the account is not passed on, nor the dump's call.
    EXPECT_TRUE(delegate.callManagerDidReceive(*manager, call, sip::CallAccount{}));
    delegate.callManagerDidUpdate(*manager, call);
    delegate.callManagerReceiveCallDump(*manager, "Call 7 dump", call);
    EXPECT_EQ(offered, std::vector<std::shared_ptr<sip::Call>>{call});
    EXPECT_EQ(updated, std::vector<std::shared_ptr<sip::Call>>{call});
    EXPECT_EQ(dumps, std::vector<std::string>{"Call 7 dump"});
}

}  // namespace
}  // namespace callstest
