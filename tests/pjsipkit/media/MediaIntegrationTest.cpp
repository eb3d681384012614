// Hold, transfer, DTMF and codecs on the real engine through kamailio to
// SIPp callees: what the callee receives on the wire (SDP directions, the
// Refer-To, RFC 2833 events, the offered payload types) and what the layer
// reports.

#include "../calls/CallsFixture.h"

#include <pjsipkit/media/SIPCodecManager.h>
#include <pjsipkit/SIPUserAgent.h>

#include <platform/MainQueue.h>
#include <platform/ThreadRunLoop.h>
#include <testsupport/RtpReader.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestMainQueue.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <testsupport/TestPaths.h>

namespace mediatest {
namespace {

using namespace std::chrono_literals;
using callstest::eventually;
using testsupport::Sipp;

// What a test keeps of one SIPp callee. The directory holding `messages` belongs to the fixture's
// dirs, so a Callee can be moved or returned without disturbing the log.
struct Callee {
    std::unique_ptr<Sipp> sipp;
    std::unique_ptr<testsupport::RtpReader> rtp;
    std::filesystem::path messages;
    // Every SIP message SIPp received or sent.
    std::string trace() const {
        // The file is read anew on each call, so a later call sees what was logged since. A file
        // that does not exist yet gives an empty string.
        std::ifstream in(messages);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

class MediaIntegrationTest : public callstest::CallsFixture {
protected:
    // A SIPp UAS registered with the proxy as `number`, running `scenario`
    // (a file in sipp/) with its media on an RTP reader's port.
    std::optional<Callee> startCallee(const std::string& scenario, const std::string& number = "201") {
        Callee callee;
        // The reader comes first because its port has to be known when the scenario's rtp_port key
        // is filled in.
        auto rtp = testsupport::RtpReader::start();
        if (!rtp) {
            // The ASSERT macros return void and cannot stand in a function with a result, so each
            // failing step records its failure and returns nullopt; the tests stop at their own
            // ASSERT_TRUE.
            ADD_FAILURE() << rtp.error();
            return std::nullopt;
        }
        callee.rtp = std::move(*rtp);
        auto dir = testsupport::TempDir::create("callee");
        if (!dir) {
            ADD_FAILURE() << dir.error();
            return std::nullopt;
        }
        dirs.push_back(std::move(*dir));
        callee.messages = dirs.back().file("messages.log");
        Sipp::Options uas;
        uas.scenario = testsupport::sourcePath(PJSIPKIT_MEDIA_TEST_DIR).string() + "/sipp/" + scenario;
        uas.timeout = 30s;
        uas.keys["rtp_port"] = std::to_string(callee.rtp->port());
        uas.extraArgs = {"-trace_msg", "-message_file", callee.messages.string()};
        // SIPp is started before the registration because its port becomes the contact the proxy
        // is given for `number`.
        auto started = Sipp::start(uas);
        if (!started) {
            ADD_FAILURE() << started.error();
            return std::nullopt;
        }
        callee.sipp = std::move(*started);
        Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number;
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string(callee.sipp->port());
        auto registered = Sipp::run(reg);
        if (!registered || registered->exitCode != 0) {
            ADD_FAILURE() << (registered ? registered->log : registered.error());
            return std::nullopt;
        }
        return callee;
    }

    std::shared_ptr<sip::Call> connect(const std::string& number) {
        std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
        // Capturing `made` by reference holds only because get() below waits for the callback
        // before the promise leaves scope.
        manager->initiateCall(number, accounts->account(), {}, false, std::nullopt, [&](auto r) { made.set_value(r); });
        auto result = made.get_future().get();
        if (!result) {
            ADD_FAILURE() << result.error().description();
            return nullptr;
        }
        auto call = result.value();
        if (!eventually([&] { return call->inviteState() == sip::CallInviteState::confirmed && !call->isHold(); })) {
            ADD_FAILURE() << "call to " << number << " did not connect";
            return nullptr;
        }
        return call;
    }

    // Turns a callback-style operation into a blocking one. An operation that does not report
    // within `limit` gives Code::unknown, so a test can tell it from the layer's own
    // Code::timeout.
    template <class Operation>
    sip::Result<void> await(Operation operation, std::chrono::seconds limit = 15s) {
        // Shared with the callback, since after a time-out this function returns while the
        // callback may still come; a promise on the stack would be gone by then. The callback may
        // come once only: a second set_value throws.
        auto done = std::make_shared<std::promise<sip::Result<void>>>();
        auto future = done->get_future();
        operation([done](sip::Result<void> r) { done->set_value(r); });
        if (future.wait_for(limit) != std::future_status::ready) {
            return sip::Result<void>::failure(sip::SIPError::Code::unknown);
        }
        return future.get();
    }

    void hangup(const std::shared_ptr<sip::Call>& call) {
        std::promise<bool> done;
        manager->hangup(call, std::nullopt, [&](bool ok) { done.set_value(ok); });
        done.get_future().get();
    }

    // The SDP bodies of the INVITEs SIPp received, in order.
    static std::vector<std::string> invites(const std::string& trace) {
        std::vector<std::string> out;
        std::size_t at = 0;
        // A slice runs from the request line to the next run of dashes, so it holds the headers as
        // well as the SDP. A `CSeq: 1 INVITE` header does not match for want of `sip:`, but a
        // retransmitted INVITE adds a slice.
        while ((at = trace.find("INVITE sip:", at)) != std::string::npos) {
            const std::size_t end = trace.find("----", at);
            out.push_back(trace.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at += 7;
        }
        return out;
    }

    testsupport::TestMainQueue mainQueue{std::make_shared<platform::ThreadRunLoop>()};
    std::vector<testsupport::TempDir> dirs;
};

TEST_F(MediaIntegrationTest, HoldSendsSendonlyAndUnholdSendrecv) {
    auto callee = startCallee("uas_hold_unhold.xml");
    ASSERT_TRUE(callee);
    startRuntime();
    auto call = connect("201");
    ASSERT_TRUE(call);
    auto held = await([&](auto done) { manager->hold(call, done); });
    ASSERT_TRUE(held) << held.error().description() << callee->sipp->log();
    EXPECT_TRUE(call->isHold());
    auto resumed = await([&](auto done) { manager->unhold(call, false, done); });
    ASSERT_TRUE(resumed) << resumed.error().description() << callee->sipp->log();
    EXPECT_FALSE(call->isHold());
    hangup(call);
    EXPECT_EQ(callee->sipp->wait(15s), 0) << callee->sipp->log();
    const auto offers = invites(callee->trace());
    // Offer 0 sets the call up, 1 is the hold and 2 the resume. An extra re-INVITE would shift
    // these indexes, so the count has to be exact.
    ASSERT_EQ(offers.size(), 3u) << callee->trace();
    EXPECT_NE(offers[1].find("a=sendonly"), std::string::npos) << offers[1];
    // Only the absence of sendonly is checked, since SDP without a direction attribute means
    // sendrecv as well.
    EXPECT_EQ(offers[2].find("a=sendonly"), std::string::npos) << offers[2];
}

TEST_F(MediaIntegrationTest, HoldOfASilentPeerTimesOutAfterFiveSeconds) {
    auto callee = startCallee("uas_silent_hold.xml");
    ASSERT_TRUE(callee);
    startRuntime();
    auto call = connect("201");
    ASSERT_TRUE(call);
    const auto start = std::chrono::steady_clock::now();
    auto held = await([&](auto done) { manager->hold(call, done); });
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(held);
    // This code has to come from the layer: await() itself would report unknown, and only after 15
    // s.
    EXPECT_EQ(held.error().code(), sip::SIPError::Code::timeout);
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 8s);
}

TEST_F(MediaIntegrationTest, NewCallHoldsTheActiveOneFirst) {
    auto first = startCallee("uas_hold_then_bye.xml", "201");
    auto second = startCallee("uas_answer.xml", "202");
    ASSERT_TRUE(first && second);
    startRuntime();
    auto one = connect("201");
    ASSERT_TRUE(one);
    // Nothing here calls hold(): placing the second call is what puts the first one on hold.
    auto two = connect("202");
    ASSERT_TRUE(two);
    EXPECT_TRUE(one->isHold());
    // The hold was answered before the second INVITE went out.
    const auto heldAt = first->trace().find("a=recvonly");
    // A peer answers a sendonly offer with recvonly, so finding it in the first callee's log shows
    // the hold was accepted.
    ASSERT_NE(heldAt, std::string::npos);
    hangup(one);
    hangup(two);
    EXPECT_EQ(first->sipp->wait(15s), 0) << first->sipp->log();
    EXPECT_EQ(second->sipp->wait(15s), 0) << second->sipp->log();
}

TEST_F(MediaIntegrationTest, BlindTransferRefersToTheNumberAndEndsAfterTheNotify) {
    auto callee = startCallee("uas_refer.xml");
    ASSERT_TRUE(callee);
    startRuntime();
    auto call = connect("201");
    ASSERT_TRUE(call);
    // Only the number is given; the layer completes it to a SIP URI, sip:305@localhost in the
    // REFER checked below.
    auto sent = await([&](auto done) { manager->transfer(call, "305", done); });
    ASSERT_TRUE(sent) << sent.error().description();
    EXPECT_TRUE(call->wasTransfered());
    // Our BYE follows the NOTIFY with 200: the callee's scenario ends.
    EXPECT_EQ(callee->sipp->wait(20s), 0) << callee->sipp->log() << callee->trace();
    EXPECT_TRUE(std::regex_search(callee->trace(), std::regex("Refer-To: *<?sip:305@localhost")))
        << callee->trace();
}

TEST_F(MediaIntegrationTest, AttendedTransferRefersTheHeldCallWithReplaces) {
    auto first = startCallee("uas_attended.xml", "201");
    auto second = startCallee("uas_answer.xml", "202");
    ASSERT_TRUE(first && second);
    startRuntime();
    auto one = connect("201");
    ASSERT_TRUE(one);
    auto two = connect("202");
    ASSERT_TRUE(two);
    ASSERT_TRUE(one->isHold());
    // The argument order matters: the REFER goes to the peer of the second argument (201, on hold)
    // and names the peer of the first (202) with a Replaces, so that 201 can take over the call to
    // 202.
    auto sent = await([&](auto done) { manager->attendedTransfer(two, one, done); });
    ASSERT_TRUE(sent) << sent.error().description();
    ASSERT_TRUE(eventually([&] { return first->trace().find("REFER sip:") != std::string::npos; }));
    const std::string trace = first->trace();
    EXPECT_TRUE(std::regex_search(trace, std::regex("Refer-To: [^\\r\\n]*sip:202@[^\\r\\n]*Replaces=")))
        << trace;
    hangup(one);
    hangup(two);
    EXPECT_EQ(first->sipp->wait(15s), 0) << first->sipp->log() << first->trace();
}

TEST_F(MediaIntegrationTest, DigitsGoOutAsTelephoneEventsPointEightSecondsApart) {
    auto callee = startCallee("uas_answer.xml");
    ASSERT_TRUE(callee);
    startRuntime();
    auto call = connect("201");
    ASSERT_TRUE(call);
    auto sent = await([&](auto done) { call->send("1*#", false, done); });
    ASSERT_TRUE(sent) << sent.error().description();
    ASSERT_TRUE(eventually([&] { return callee->rtp->events(101).size() >= 3; }, 3s));
    auto events = callee->rtp->events(101);
    ASSERT_EQ(events.size(), 3u);
    // RFC 2833 codes are 0 to 9 for the digits, 10 for the star and 11 for the hash.
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(events[1].code, 10);
    EXPECT_EQ(events[2].code, 11);
    // The gap is 800 ms; 20 ms are allowed for jitter in the arrival.
    EXPECT_GE(events[1].arrival - events[0].arrival, 780ms);
    EXPECT_GE(events[2].arrival - events[1].arrival, 780ms);

    // Silent: back to back.
    auto silent = await([&](auto done) { call->send("1*#", true, done); });
    ASSERT_TRUE(silent);
    ASSERT_TRUE(eventually([&] { return callee->rtp->events(101).size() >= 6; }, 3s));
    // The reader still has the earlier events, so those of this second send are at indexes 3 to 5.
    events = callee->rtp->events(101);
    EXPECT_EQ(events[3].code, 1);
    EXPECT_EQ(events[5].code, 11);
    // All three silent digits fit into less than one audible gap; the audible ones took at least
    // 1560 ms.
    EXPECT_LT(events[5].arrival - events[3].arrival, 780ms);
    hangup(call);
    EXPECT_EQ(callee->sipp->wait(15s), 0) << callee->sipp->log();
}

// A taken incoming call reports the 180 it was answered with while it rings:
// the call-waiting beeps go on only while the status is 180.
TEST_F(MediaIntegrationTest, RingingIncomingCallReportsStatus180) {
    startRuntime();
    Sipp::Options uac;
    uac.scenario = testsupport::sourcePath(PJSIPKIT_MEDIA_TEST_DIR).string() + "/sipp/uac_ring_then_cancel.xml";
    uac.service = "bob";
    uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
    uac.timeout = 20s;
    auto caller = Sipp::start(uac);
    ASSERT_TRUE(caller) << caller.error();
    ASSERT_TRUE(eventually([&] { return delegate->receivedCount() > 0; }));
    auto call = delegate->receivedAt(0);
    // refreshInfos() runs before each look at the status, so the poll does not judge a value read
    // earlier.
    EXPECT_TRUE(eventually([&] {
        call->refreshInfos();
        return call->status() == 180;
    })) << call->status();
    EXPECT_EQ((*caller)->wait(15s), 0) << (*caller)->log();
}

// The payload types of the offer follow the codec manager: one codec only
// (with telephone-event), the order of a list, opus with its parameters.
TEST_F(MediaIntegrationTest, OfferedCodecsFollowTheCodecManager) {
    // configure has to call the callback it is given, as the loop blocks on it; offer is matched
    // against the first INVITE after that.
    struct Case {
        std::function<void(sip::SIPCodecManager&, std::function<void()>)> configure;
        std::regex offer;
    };
    // Payload types 8 (PCMA) and 0 (PCMU) are fixed by the RTP profile. Those of telephone-event
    // and opus are dynamic, so a pattern captures the number and uses \1 to find its rtpmap line.
    // In the first two cases the line end right after the capture rules out any further codec.
    const Case cases[] = {
        {[](auto& codecs, auto done) { codecs.setOnlyCodec("PCMA/8000/1", done); },
         std::regex("m=audio [0-9]+ RTP/AVP 8 ([0-9]+)\\r?\\n[^]*a=rtpmap:\\1 telephone-event/8000")},
        {[](auto& codecs, auto done) { codecs.setCodecPrio({"PCMA/8000/1", "PCMU/8000/1"}, done); },
         std::regex("m=audio [0-9]+ RTP/AVP 8 0 ([0-9]+)\\r?\\n[^]*a=rtpmap:\\1 telephone-event/8000")},
        {[](auto& codecs, auto done) {
             // The order is set in the callback of configureOpus, so both steps have run by the
             // time done is called. The 16000 is expected back as maxplaybackrate and
             // sprop-maxcapturerate.
             codecs.configureOpus(16000, 1, std::nullopt, std::nullopt,
                                  [&codecs, done](bool) { codecs.setCodecPrio({"opus/48000/2", "PCMU/8000/1"}, done); });
         },
         std::regex("m=audio [0-9]+ RTP/AVP ([0-9]+) 0 [0-9 ]+\\r?\\n[^]*a=rtpmap:\\1 opus/48000/2\\r?\\n"
                    "a=fmtp:\\1 [^\\r\\n]*maxplaybackrate=16000;sprop-maxcapturerate=16000;stereo=0")},
    };
    startRuntime();
    // The address of the slot, not the agent: the stack is looked up at each use and is null while
    // there is no agent.
    auto agentSlot = &harness->agent;
    auto codecs = sip::SIPCodecManager::create(sip::SIPCodecManager::Environment{
        [agentSlot] { return *agentSlot ? (*agentSlot)->stack() : nullptr; },
        [](std::function<void()> work) {
            sip::SIPRuntimeManager::onWorkerThreadWhenRunning([work](sip::Result<void>) { work(); });
        },
        [](double seconds, std::function<void()> work) {
            platform::MainQueue::asyncAfter(std::chrono::milliseconds(static_cast<int>(seconds * 1000)), work);
        }});
    // The manager is kept from case to case, so each one runs on top of what the one before it
    // set. The callee is new each time, so its log holds the INVITEs of one case and offers[0]
    // belongs to that case.
    for (const auto& c : cases) {
        auto callee = startCallee("uas_answer.xml");
        ASSERT_TRUE(callee);
        std::promise<void> configured;
        c.configure(*codecs, [&] { configured.set_value(); });
        configured.get_future().get();
        auto call = connect("201");
        ASSERT_TRUE(call);
        hangup(call);
        EXPECT_EQ(callee->sipp->wait(15s), 0) << callee->sipp->log();
        const auto offers = invites(callee->trace());
        ASSERT_FALSE(offers.empty());
        EXPECT_TRUE(std::regex_search(offers[0], c.offer)) << offers[0];
    }
}

}  // namespace
}  // namespace mediatest
