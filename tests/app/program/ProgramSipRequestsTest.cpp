// Every SIP method through kamailio to the running program (app::run with a
// seeded registered account), outside a dialog and inside a call: the
// program lives, gives each a final answer a peer may rely on, and the next
// call rings at once.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "ProgramRunFixture.h"
#include "../pjsipkit/SippRttTrace.h"
#include "testsupport/ShapedCall.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "anna9m";
constexpr const char* kPassword = "Method-Pw9";

class ProgramSipRequests : public apptest::ProgramRunFixture {
protected:
    void TearDown() override { showLogTailOnFailure(); }

    // `method` to the program's user through kamailio from anyone, outside
    // a dialog; what the sender printed (a "STATUS <code>" line per answer).
    std::string sendThroughKamailio(const std::string& method, const std::string& headers, const std::string& body) {
        const int n = ++sent;
        const auto file = home->path() / ("request-" + std::to_string(n) + ".sip");
        std::ofstream(file) << method << " sip:" << kUser << "@localhost SIP/2.0\n"
                            << "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-methods-" << n << "\n"
                            << "From: <sip:anyone@elsewhere.example>;tag=anyone-" << n << "\n"
                            << "To: <sip:" << kUser << "@localhost>\n"
                            << "Call-ID: methods-" << n << "@elsewhere.example\n"
                            << "CSeq: 1 " << method << "\n"
                            << "Contact: <sip:anyone@[local_ip]:[local_port];transport=tcp>\n"
                            << "Max-Forwards: 70\n"
                            << headers << "\n"
                            << body;
        testsupport::ChildProcess::Options sender;
        sender.program = testsupport::python3().string();
        sender.args = {testsupport::supportFile("sip_raw_send.py").string(), "--target",
                       "127.0.0.1:" + std::to_string(kamailio->tcpPort()), "--request", file.string(),
                       "--timeout", "5"};
        auto finished = testsupport::ChildProcess::run(sender, 15s);
        EXPECT_TRUE(finished) << finished.error();
        return finished ? finished->process->stdoutText() : std::string();
    }

    static int finalCode(const std::string& answers) {
        int code = 0;
        for (auto at = answers.find("STATUS "); at != std::string::npos; at = answers.find("STATUS ", at + 1)) {
            code = std::atoi(answers.c_str() + at + 7);
        }
        return code >= 200 ? code : 0;
    }

    // A clean call through kamailio: it rings, is cancelled; the time from
    // its INVITE to the 180 in ms (a negative number when it did not ring).
    double ringMs() {
        auto scenario = testsupport::writeShapedCallScenario(*home, "ring" + std::to_string(++rings) + ".xml", 0, 100);
        EXPECT_TRUE(scenario) << scenario.error();
        if (!scenario) return -1;
        testsupport::Sipp::Options uac;
        uac.scenario = scenario->string();
        uac.service = kUser;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys["from_field"] = "\"Ben\" <sip:202@localhost>";
        uac.keys["to_field"] = std::string("<sip:") + kUser + "@localhost>";
        uac.timeout = 20s;
        uac.extraArgs = {"-trace_rtt", "-rtt_freq", "1"};
        auto caller = testsupport::Sipp::start(uac);
        EXPECT_TRUE(caller) << caller.error();
        if (!caller) return -1;
        const auto exit = (*caller)->wait(25s);
        EXPECT_EQ(exit, std::optional<int>(0)) << (*caller)->log() << kamailio->logTail(20);
        const auto rows = sipcoretest::readSippRtt((*caller)->workDir());
        return exit == std::optional<int>(0) && rows.size() == 1 ? rows[0].responseMs : -1;
    }

    // A clean call rings within 100 ms (the quicker of two: the machine may
    // be busy with other tests).
    void expectCleanCallRingsAtOnce() {
        const double first = ringMs();
        ASSERT_GE(first, 0) << "the clean call did not ring";
        if (first < 100) return;
        const double second = ringMs();
        EXPECT_LT(std::min(first, second), 100.0) << "ms from the INVITE to the 180";
    }

    // A call link calls 202, a SIPp callee running `scenario` through
    // kamailio: the callee's scenario passes, the program lives and the next
    // call rings.
    void callThroughALink(const std::string& scenario) {
        ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
        testsupport::Sipp::Options uas;
        uas.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/" + scenario;
        uas.calls = 1;
        uas.timeout = 60s;
        uas.extraArgs = {"-aa", "-trace_msg"};
        auto callee = testsupport::Sipp::start(uas);
        ASSERT_TRUE(callee) << callee.error();
        ASSERT_NO_FATAL_FAILURE(registerAt("202", (*callee)->port()));
        const auto pid = startRegistered(kUser, kPassword);
        ASSERT_FALSE(HasFailure());

        const auto link = start(true, {"tel:202"});
        const auto handedOver = waitExit(link, 10s);
        ASSERT_TRUE(handedOver);
        EXPECT_EQ(*handedOver, 0);
        EXPECT_EQ((*callee)->wait(45s), std::optional<int>(0)) << (*callee)->log() << kamailio->logTail(30);
        EXPECT_FALSE(waitExit(pid, 1s)) << "the program ended";
        ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());
        ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    }

    // A SIPp caller running `scenario` calls the program's user through
    // kamailio; its scenario passes.
    void callerScenarioPasses(const std::string& scenario, std::chrono::seconds timeout) {
        testsupport::Sipp::Options uac;
        uac.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/" + scenario;
        uac.service = kUser;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.timeout = timeout;
        auto caller = testsupport::Sipp::start(uac);
        ASSERT_TRUE(caller) << caller.error();
        EXPECT_EQ((*caller)->wait(timeout + 5s), std::optional<int>(0)) << (*caller)->log() << kamailio->logTail(30);
    }

    // The registered program is called by a SIPp caller running `scenario`:
    // the scenario passes, the program lives, the next call rings, and after
    // the program's end its log holds `line`.
    void callerCallsTheProgram(const std::string& scenario, std::chrono::seconds timeout, const char* line) {
        ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
        const auto pid = startRegistered(kUser, kPassword);
        ASSERT_FALSE(HasFailure());
        ASSERT_NO_FATAL_FAILURE(callerScenarioPasses(scenario, timeout));
        EXPECT_FALSE(waitExit(pid, 0ms)) << "the program ended";
        ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());
        ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
        EXPECT_TRUE(apptest::programLogsHold(home->path(), line)) << line;
    }

    // How often the call window was closed so far, as its presenter logs
    // its presentation states.
    int callWindowsClosed() {
        return static_cast<int>(apptest::programLogCount(home->path(), "State callviewIsNotShown"));
    }

    int sent = 0;
    int rings = 0;
};

// Outside a dialog, from anyone through kamailio: each request gets its
// final answer and costs the program nothing; a MESSAGE once killed it (the
// engine's chat path without its database), a presence SUBSCRIBE was
// accepted and never notified.
TEST_F(ProgramSipRequests, EveryMethodOutsideADialogGetsAFinalAnswerAndTheNextCallRings) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto pid = startRegistered(kUser, kPassword);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());  // the INVITE

    struct Row {
        const char* method;
        std::string headers;
        std::string body;
        std::set<int> answers;
    };
    const std::string sdp = "v=0\no=x 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                            "m=audio 40000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    const Row rows[] = {
        {"MESSAGE", "Content-Type: text/plain\n", "Hello there", {488}},
        {"MESSAGE", "Content-Type: message/imdn+xml\n", "<imdn/>", {488}},
        {"INFO", "Content-Type: application/dtmf-relay\n", "Signal=5\nDuration=160\n", {481}},
        {"OPTIONS", "Accept: application/sdp\n", "", {200}},
        // The engine's: a subscription's first notification may pass the
        // answer that makes its dialog (the engine answers 481 or takes it).
        {"NOTIFY", "Event: presence\nSubscription-State: active;expires=600\nContent-Type: application/pidf+xml\n",
         "<presence/>", {200, 481}},
        {"NOTIFY", "Event: dialog\nSubscription-State: active;expires=600\n", "", {200, 481}},
        // The voice-mail summary the PBX sends unasked.
        {"NOTIFY",
         "Event: message-summary\nSubscription-State: active\nContent-Type: application/simple-message-summary\n",
         "Messages-Waiting: yes\nVoice-Message: 1/0\n", {200}},
        {"SUBSCRIBE", "Event: presence\nExpires: 600\nAccept: application/pidf+xml\n", "", {489}},
        {"SUBSCRIBE", "Event: dialog\nExpires: 600\n", "", {489}},
        {"SUBSCRIBE", "Event: message-summary\nExpires: 600\n", "", {489}},
        {"PUBLISH", "Event: presence\nExpires: 600\nContent-Type: application/pidf+xml\n", "<presence/>", {405}},
        {"REFER", "Refer-To: <sip:0301234@localhost>\n", "", {403}},
        {"UPDATE", "Content-Type: application/sdp\n", sdp, {481}},
        {"PRACK", "RAck: 1 1 INVITE\n", "", {481}},
        {"FROBNICATE", "", "", {405}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.headers);
        const std::string answers = sendThroughKamailio(row.method, row.headers, row.body);
        EXPECT_TRUE(row.answers.count(finalCode(answers))) << answers;
        // A 405 lists the methods allowed; so may any answer, and none lists what is refused here.
        if (finalCode(answers) == 405 || answers.find("ALLOW ") != std::string::npos) {
            const auto allow = answers.find("ALLOW ");
            ASSERT_NE(allow, std::string::npos) << "a 405 lists the methods allowed: " << answers;
            const std::string methods = answers.substr(allow, answers.find('\n', allow) - allow);
            EXPECT_NE(methods.find("INVITE"), std::string::npos) << methods;
            for (const char* unserved : {"MESSAGE", "SUBSCRIBE", "PUBLISH", "FROBNICATE"}) {
                EXPECT_EQ(methods.find(unserved), std::string::npos) << methods;
            }
        }
        // The engine's chat path crashed within a second.
        EXPECT_FALSE(waitExit(pid, std::string(row.method) == "MESSAGE" ? 1s : 0ms)) << "the program ended";
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());
    }
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "Answered an incoming SUBSCRIBE with 489"));
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // The engine's own refusals have a line of the program's too.
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "The engine answered an incoming MESSAGE with 488"));
}

// Inside a call the program placed (a call link): a callee's INFO, MESSAGE,
// UPDATE and REFER get the answers of a call's peer, the call ends cleanly
// and the next call rings.
TEST_F(ProgramSipRequests, RequestsInsideACallGetAFinalAnswerAndTheNextCallRings) {
    ASSERT_NO_FATAL_FAILURE(callThroughALink("uas_answer_then_requests_in_call.xml"));
}

// While the program's call rings at the callee, the callee's PBX sends an
// UPDATE without an offer inside the early dialog (to say who answers now):
// it gets a 200 without a session description, the call is answered and
// stays up until the callee hangs up. The engine's 200 carried an offer of
// its own, which an answer to an UPDATE must not.
TEST_F(ProgramSipRequests, AnUpdateFromTheCalleeWhileTheCallRingsIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(callThroughALink("uas_update_while_ringing.xml"));
}

// While the program's call rings at the callee, the callee's PBX sends a
// SUBSCRIBE, two INVITEs and a transfer's NOTIFY inside the early dialog:
// they get 489 and 491 (the second INVITE's from the guard: the stack lets
// it through to the engine), and 491, and the call is answered and stays up
// until the callee hangs up. The stack's 491 to the SUBSCRIBE ended its
// dialog, and the program hung up the call (a BYE without an ACK) once the
// callee answered.
TEST_F(ProgramSipRequests, RequestsTheStackRefusesWhileTheProgramsCallRingsLeaveItUp) {
    ASSERT_NO_FATAL_FAILURE(callThroughALink("uas_requests_while_ringing.xml"));
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "Answered an incoming INVITE with 491"));
}

// While the program's call rings at the callee, the callee ends it with a
// BYE inside the early dialog (which a callee must not; one that does has
// gone): the BYE gets its 200 and the program cancels its call. The engine
// answered the BYE 501 and the program's call rang on until kamailio ended
// its transaction.
TEST_F(ProgramSipRequests, ACalleeWhoEndsTheProgramsRingingCallWithAByeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(callThroughALink("uas_bye_while_ringing.xml"));
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "the callee ended the call while it rang"));
}

// While a call rings, its caller's PBX sends an UPDATE inside the early
// dialog (to say who is calling now, after a transfer): it gets a 200; one
// with a new offer gets 500 and a Retry-After (the caller's offer is not
// answered yet); the call rings on until its caller cancels it. The ringing
// answer had no Contact, so the first had no address to go to (kamailio
// answered it 404), and the engine never answered the second.
TEST_F(ProgramSipRequests, AnUpdateWhileACallRingsIsAnswered) {
    // The line of the 200 just before once hid this one (one line a second).
    ASSERT_NO_FATAL_FAILURE(
        callerCallsTheProgram("uac_update_while_ringing.xml", 30s, "Answered an incoming UPDATE with 500"));
}

// While a call rings, its caller sends inside the early dialog a SUBSCRIBE,
// a second INVITE (which a caller must not), another of each and a
// transfer's NOTIFY: they get 489 (as anywhere) and 500 with a Retry-After,
// each time, and 491, and the call rings on until its caller cancels it
// (487). The stack answered the first two 491, the guard the third 489 and
// the engine the fourth 501, and the stack's dialog took each for the end of
// the ringing call: the program dropped the call without any final answer,
// and the caller's CANCEL got no 487. The engine declined the call (603) at
// the NOTIFY.
TEST_F(ProgramSipRequests, RequestsTheStackRefusesWhileACallRingsLeaveItRinging) {
    ASSERT_NO_FATAL_FAILURE(
        callerCallsTheProgram("uac_requests_while_ringing.xml", 20s, "Answered an incoming INVITE with 500"));
}

// While a call rings, its caller ends it with a BYE inside the early dialog
// (as SIP allows in place of a CANCEL): the BYE gets its 200 and the INVITE
// its 487, and the next call rings. The engine answered the BYE 501 and the
// call rang on until the caller's proxy gave up.
TEST_F(ProgramSipRequests, ACallerWhoEndsARingingCallWithAByeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto pid = startRegistered(kUser, kPassword);
    ASSERT_FALSE(HasFailure());
    const int closedBefore = callWindowsClosed();
    ASSERT_NO_FATAL_FAILURE(callerScenarioPasses("uac_bye_while_ringing.xml", 20s));
    const auto closeBy = std::chrono::steady_clock::now() + 2s;
    while (callWindowsClosed() == closedBefore && std::chrono::steady_clock::now() < closeBy) std::this_thread::sleep_for(50ms);
    EXPECT_GT(callWindowsClosed(), closedBefore) << "the incoming-call window stayed open";
    EXPECT_FALSE(waitExit(pid, 0ms)) << "the program ended";
    ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// Callers whose CANCEL never reaches the program (lost, or sent while its
// SIP worker was held up) ring on until the ring time; twelve of them once
// filled the engine's places and every real caller got 486. The call that
// rang longest now makes room: a real caller rings at once.
TEST_F(ProgramSipRequests, CallsWhoseCancelIsLostLeaveRealCallersRinging) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto pid = startRegistered(kUser, kPassword);
    ASSERT_FALSE(HasFailure());
    auto uac = testsupport::callersWhoNeverCancel(*home, kUser, "127.0.0.1:" + std::to_string(kamailio->udpPort()), 12);
    ASSERT_TRUE(uac) << uac.error();
    auto ghosts = testsupport::Sipp::start(*uac);
    ASSERT_TRUE(ghosts) << ghosts.error();
    // Twelve calls at 50 a second have all rung by then.
    std::this_thread::sleep_for(2s);
    ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "so that the next caller rings"));
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}
// A call rings in the program and the PBX it came from goes (kamailio
// killed): nobody can cancel it any more, so it ends at once and its
// incoming-call window is closed; once kamailio is back the program is
// registered again and the next call rings.
TEST_F(ProgramSipRequests, ARingingCallEndsWhenThePbxGoes) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto pid = startRegistered(kUser, kPassword);
    ASSERT_FALSE(HasFailure());
    auto uac = testsupport::callersWhoNeverCancel(*home, kUser, "127.0.0.1:" + std::to_string(kamailio->udpPort()), 1);
    ASSERT_TRUE(uac) << uac.error();
    auto ghost = testsupport::Sipp::start(*uac);
    ASSERT_TRUE(ghost) << ghost.error();
    const auto logged = [&](const char* text, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (!apptest::programLogsHold(home->path(), text)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    };
    ASSERT_TRUE(logged("New Presentation State callViewIsShown", 10s));
    std::this_thread::sleep_for(500ms);
    const int closedBefore = callWindowsClosed();

    kamailio->stopServing();
    EXPECT_TRUE(logged("the PBX closed the connection it came on", 2s));
    const auto closeBy = std::chrono::steady_clock::now() + 2s;
    while (callWindowsClosed() == closedBefore && std::chrono::steady_clock::now() < closeBy) std::this_thread::sleep_for(50ms);
    EXPECT_GT(callWindowsClosed(), closedBefore) << "the incoming-call window stayed open";

    ASSERT_TRUE(kamailio->serveAgain());
    const auto end = std::chrono::steady_clock::now() + 15s;
    for (;;) {
        auto found = kamailio->registeredContacts(kUser);
        if (found && !found->empty()) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "not registered again";
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NO_FATAL_FAILURE(expectCleanCallRingsAtOnce());
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}
}  // namespace
