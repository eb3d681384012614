// Call set-up time through a real proxy: N outgoing calls from our layer (the
// account manager's registered account, the call manager, the engine) to a
// SIPp UAS that answers at once, timed from initiateCall to the confirmed
// state; then N calls of SIPp's own UAC against the same UAS through the same
// proxy in the same run, timed from its INVITE sent to the 200 received (the
// dates of its message trace: its own response times move on its coarse
// clock, a kernel tick at a step, and read 0 for a set-up under one). Both
// go to the proxy over TCP; the proxy reaches the UAS over UDP.
//
//   pjsipkit_call_setup_bench [--calls N]
//
// Prints the median and 95th percentile of both and the difference of the
// medians (target: ours within 30 ms of SIPp's).

#include "AccountsHarness.h"
#include "SippMessageTrace.h"

#include <pjsipkit/calls/SIPCallManagerDelegate.h>

#include <testsupport/KamailioServer.h>
#include <testsupport/Sipp.h>
#include <testsupport/TestCa.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <testsupport/TestPaths.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::KamailioServer;
using testsupport::Sipp;
using testsupport::TestCa;

// Notes when the call in progress reaches the confirmed or disconnected
// state; late events of calls already measured are passed over.
class SetupTimer : public sip::SIPCallManagerDelegate {
public:
    void arm() {
        std::lock_guard lock(mutex_);
        confirmed_.reset();
        disconnected_ = false;
    }
    void finished(const std::shared_ptr<sip::Call>& call) {
        std::lock_guard lock(mutex_);
        done_.push_back(call->uuid());
    }
    std::optional<Clock::time_point> waitConfirmed(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return confirmed_.has_value() || disconnected_; });
        return confirmed_;
    }
    bool waitDisconnected(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return disconnected_; });
    }

    bool callManagerDidReceive(sip::SIPCallManager&, const std::shared_ptr<sip::Call>&,
                               const sip::CallAccount&) override {
        return false;
    }
    void callManagerDidUpdate(sip::SIPCallManager&, const std::shared_ptr<sip::Call>& call) override {
        const auto now = Clock::now();
        const auto state = call->inviteState();
        std::lock_guard lock(mutex_);
        if (std::find(done_.begin(), done_.end(), call->uuid()) != done_.end()) return;
        if (state == sip::CallInviteState::confirmed && !confirmed_) confirmed_ = now;
        if (state == sip::CallInviteState::disconnected) disconnected_ = true;
        cv_.notify_all();
    }
    void callManagerReceiveCallDump(sip::SIPCallManager&, const std::string&, const std::shared_ptr<sip::Call>&) override {}

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Clock::time_point> confirmed_;
    bool disconnected_ = false;
    std::vector<sip::UUID> done_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

// Per call of SIPp's UAC (one at a time), its INVITE sent to the first 200
// received after it, in ms: the INVITE's; the BYE's 200 that follows finds
// no INVITE open.
std::vector<double> readSippSetups(const std::filesystem::path& dir) {
    std::vector<double> setups;
    double invited = 0;
    for (const auto& message : sipcoretest::readSippMessages(dir)) {
        if (message.sent && message.startLine.rfind("INVITE ", 0) == 0) {
            invited = message.dateMs;
        } else if (!message.sent && invited > 0 && message.startLine.rfind("SIP/2.0 200", 0) == 0) {
            setups.push_back(message.dateMs - invited);
            invited = 0;
        }
    }
    return setups;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "call_setup_bench: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) calls = std::max(1, std::atoi(argv[++i]));
    }

    auto ca = TestCa::create();
    if (!ca) return fail(ca.error());
    auto kamailio = KamailioServer::start(**ca, {.user = "alice", .password = "secret"});
    if (!kamailio) return fail(kamailio.error());

    Sipp::Options uasOptions;
    uasOptions.scenario = testsupport::sourcePath(PJSIPKIT_CALLS_TEST_DIR).string() + "/sipp/uas_answer_at_once.xml";
    uasOptions.calls = 2 * calls;
    uasOptions.timeout = std::chrono::seconds(60 + 2 * calls);
    auto uas = Sipp::start(uasOptions);
    if (!uas) return fail(uas.error());
    Sipp::Options reg;
    reg.scenario = "uac_register.xml";
    reg.service = "201";
    reg.target = "127.0.0.1:" + std::to_string((*kamailio)->udpPort());
    reg.keys["contact_port"] = std::to_string((*uas)->port());
    auto registered = Sipp::run(reg);
    if (!registered || registered->exitCode != 0) return fail(registered ? registered->log : registered.error());

    std::vector<double> ours;
    {
        sipcoretest::AccountsHarness h({}, true);
        auto timer = std::make_shared<SetupTimer>();
        h.calls->setDelegate(timer);
        auto account = h.add("alice", "localhost:" + std::to_string((*kamailio)->tcpPort()), "secret");
        if (!account) return fail("registration: " + account.error().description());
        for (int i = 0; i < calls; ++i) {
            timer->arm();
            std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
            const auto start = Clock::now();
            h.calls->initiateCall("201", std::nullopt, {}, false, std::nullopt, [&](auto r) { made.set_value(r); });
            auto call = made.get_future().get();
            if (!call) return fail("call " + std::to_string(i) + ": " + call.error().description());
            const auto confirmed = timer->waitConfirmed(10s);
            if (!confirmed) return fail("call " + std::to_string(i) + " was not confirmed");
            ours.push_back(std::chrono::duration<double, std::milli>(*confirmed - start).count());
            std::promise<bool> hungUp;
            h.calls->hangup(call.value(), std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
            hungUp.get_future().get();
            if (!timer->waitDisconnected(10s)) return fail("call " + std::to_string(i) + " did not end");
            timer->finished(call.value());
            sipcoretest::eventually([&] { return !h.calls->isOneCallActive(); }, 5s);
        }
    }

    Sipp::Options uac;
    uac.scenario = "uac_invite.xml";
    uac.service = "201";
    uac.transport = Sipp::Transport::Tcp;
    uac.target = "127.0.0.1:" + std::to_string((*kamailio)->tcpPort());
    uac.calls = calls;
    uac.timeout = std::chrono::seconds(30 + calls);
    // One call at a time, as ours, every message traced with its date.
    uac.extraArgs = {"-l", "1", "-trace_msg"};
    auto sippUac = Sipp::start(uac);
    if (!sippUac) return fail(sippUac.error());
    const auto exitCode = (*sippUac)->wait(std::chrono::seconds(60 + calls));
    if (!exitCode || *exitCode != 0) return fail("SIPp UAC failed\n" + (*sippUac)->log());
    const std::vector<double> theirs = readSippSetups((*sippUac)->workDir());
    if (theirs.size() != static_cast<std::size_t>(calls))
        return fail("SIPp's message trace does not hold an INVITE and its 200 for every call");

    const double oursMedian = percentile(ours, 0.5), theirMedian = percentile(theirs, 0.5);
    std::printf("call set-up through the proxy (ms)      calls   median      p95\n");
    std::printf("ours: initiateCall -> confirmed       %6zu %8.2f %8.2f\n", ours.size(), oursMedian,
                percentile(ours, 0.95));
    std::printf("SIPp UAC: INVITE -> 200               %6zu %8.2f %8.2f\n", theirs.size(), theirMedian,
                percentile(theirs, 0.95));
    std::printf("median difference: %.2f ms (target: at most 30 ms) -> %s\n", oursMedian - theirMedian,
                oursMedian - theirMedian <= 30.0 ? "met" : "missed");
    return 0;
}
