// The program against an independent SIP user agent, as a user meets one:
// Ann's program (app::run on a seeded home against the local PBX, in a
// process of its own, a driver in it acting as Ann) and baresip registered
// at the PBX's kamailio as Cem (203), its microphone a 440 Hz tone.
//
// baresip calls Ann, she answers in the call window, opens its keypad and
// presses keys on it, then types digits on the keyboard while the call
// window has focus: baresip's log names every digit, in order, and none
// lands in the call bar's number field.
//
// Ann calls baresip, which answers at once: her speaker, a real-time sink
// of her PulseAudio server whose stream the test records, carries
// baresip's tone in at least 90 % of 100 ms blocks (a stream that takes its
// audio in bursts and drops the rest plays with gaps). Runs alone: it
// measures timing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "LocalPbxProgram.h"
#include "PacedSteps.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "testsupport/BaresipPeer.h"
#include "testsupport/SipPhone.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kFlags = "CALVORIA_BARESIP_DRIVER_FLAGS";
// "answer-dtmf" or "dial NUMBER".
constexpr const char* kRole = "CALVORIA_BARESIP_DRIVER_ROLE";

// --- the driver (in the program's process) ---------------------------------------------

void driverWrite(const std::string& name, const std::string& text = {}) {
    apptest::writeFlagFile(std::filesystem::path(std::getenv(kFlags)) / name, text);
}
bool driverHas(const std::string& name) { return std::filesystem::exists(std::filesystem::path(std::getenv(kFlags)) / name); }

// Hangs up once the test asks.
bool hangUpWhenAsked() {
    auto* hangUp = apptest::shownCallButton("wideHangUpButton");
    if (!driverHas("do-hangup") || !hangUp) return false;
    hangUp->click();
    return true;
}

// One digit a step, each a while after the one before, so that each goes
// out as a telephone event of its own.
std::vector<std::function<bool()>> answerAndDtmfSteps() {
    const apptest::PacedSteps paced(400ms);
    auto padKey = [](const char* digit) {
        return [digit] {
            auto* view = apptest::shownCallWindow();
            auto* pad = view ? view->numberPad() : nullptr;
            auto* key = pad ? pad->findChild<QAbstractButton*>(QStringLiteral("key") + QLatin1String(digit)) : nullptr;
            if (!key || !pad->isVisible()) return false;
            key->click();
            return true;
        };
    };
    // Typed on the keyboard into the call window's focus widget.
    auto typed = [](char digit) {
        return [digit] {
            auto* view = apptest::shownCallWindow();
            QWidget* window = view ? view->window() : nullptr;
            if (!window) return false;
            window->activateWindow();
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, digit);
            return true;
        };
    };
    return {
        [] {
            auto* view = apptest::shownCallWindow();
            auto* name = view ? view->findChild<QLabel*>(QStringLiteral("nameLabel")) : nullptr;
            auto* accept = apptest::shownCallButton("wideAcceptButton");
            if (!name || name->text().isEmpty() || !accept) return false;
            driverWrite("ringing", name->text().toStdString());
            accept->click();
            return true;
        },
        paced([] {
            auto* keypad = apptest::shownCallButton("keypadButton");
            if (!app::CallHandlingViewModel::shared()->state.value().callActive || !keypad) return false;
            keypad->click();
            return apptest::shownCallWindow()->numberPad() != nullptr;
        }),
        paced(padKey("1")),
        paced(padKey("#")),
        paced(typed('2')),
        paced(typed('*')),
        paced(typed('0')),
        paced([] {
            auto* main = apptest::shownMainWindow();
            if (!main) return false;
            driverWrite("field", main->macCallView()->numberField()->text().toStdString());
            return true;
        }),
        hangUpWhenAsked,
    };
}

std::vector<std::function<bool()>> dialSteps(const std::string& number) {
    return {
        [number] {
            auto* main = apptest::shownMainWindow();
            if (!main || !driverHas("go-dial")) return false;
            auto* field = main->macCallView()->numberField();
            QTest::keyClicks(field, QString::fromStdString(number));
            QTest::keyClick(field, Qt::Key_Return);
            return true;
        },
        hangUpWhenAsked,
    };
}

void startDriver() {
    if (!std::getenv(kFlags) || !std::getenv(kRole)) return;
    const std::string role = std::getenv(kRole);
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(
        role.rfind("dial ", 0) == 0 ? dialSteps(role.substr(5)) : answerAndDtmfSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto ticks = std::make_shared<int>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, ticks] {
        if (++*ticks % 10 == 0) apptest::reportEngineRtp([](const std::string& text) { driverWrite("rtp", text); });
        if (*next < steps->size() && (*steps)[*next]()) driverWrite("step-" + std::to_string((*next)++));
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(startDriver)

// --- the test ----------------------------------------------------------------------------

class BaresipCall : public testing::Test {
protected:
    void TearDown() override {
        if (ann.process) {
            ann.process->stop();
            if (HasFailure()) std::cerr << "Ann's log:\n" << ann.logTail() << "\n";
        }
        if (HasFailure() && baresip) std::cerr << "baresip:\n" << baresip->log(60) << "\n";
        if (HasFailure() && pbx) std::cerr << pbx->kamailio().logTail(30) << "\n";
    }

    // The local PBX, a sound server whose default sink is `pipeSink` (none:
    // a null sink) and whose microphone is silent, and baresip as Cem. (A
    // tone source as the microphone would clock the engine's audio in bursts
    // of its blocks.)
    void startPeers(const std::string& pipeSink, bool autoAnswer) {
        auto started = localpbx::LocalPbx::start();
        ASSERT_TRUE(started) << started.error();
        pbx = std::move(*started);
        testsupport::PulseAudioServer::Options audio;
        audio.sources = {{"microphone", "Microphone"}};
        audio.pipeSink = pipeSink;
        auto sound = testsupport::PulseAudioServer::start(audio);
        ASSERT_TRUE(sound) << sound.error();
        pulse = std::move(*sound);
        const auto& cem = *localpbx::findLocalUser("cem");
        testsupport::BaresipPeer::Options peer;
        peer.user = cem.number;
        peer.password = cem.linePassword;
        peer.domain = pbx->kamailio().domain();
        peer.registrar = pbx->kamailio().host() + ":" + std::to_string(pbx->kamailio().udpPort());
        peer.toneHertz = 440;
        peer.autoAnswer = autoAnswer;
        auto agent = testsupport::BaresipPeer::start(peer);
        ASSERT_TRUE(agent) << agent.error();
        baresip = std::move(*agent);
    }
    void launchAnn(const std::string& role) {
        auto launched = ann.launch(*pbx, *pulse, "ann", kFlags, {{kRole, role}, {"PULSE_SOURCE", "microphone"}});
        ASSERT_TRUE(launched) << launched.error();
        ASSERT_TRUE(waitFor([&] { return registered("201") && registered("203"); }, 90s))
            << pbx->kamailio().logTail(20) << baresip->log(20);
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        return apptest::waitWithLocalPbx(*pbx, done, limit);
    }
    bool registered(const std::string& number) {
        auto found = pbx->kamailio().registeredContacts(number);
        return found && found->size() == 1;
    }

    std::unique_ptr<localpbx::LocalPbx> pbx;
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::unique_ptr<testsupport::BaresipPeer> baresip;
    apptest::LocalPbxProgram ann;
};

TEST_F(BaresipCall, AnsweredInTheCallWindowDigitsOnItsKeypadAndKeyboardReachTheCaller) {
    ASSERT_NO_FATAL_FAILURE(startPeers("", false));
    ASSERT_NO_FATAL_FAILURE(launchAnn("answer-dtmf"));
    const auto dialled = baresip->dial("sip:201@" + pbx->kamailio().domain());
    ASSERT_TRUE(dialled) << dialled.error();
    ASSERT_TRUE(waitFor([&] { return !ann.flag("ringing").empty(); }, 30s)) << "Ann's call window rings";
    // By name once the program has the PBX's colleagues, else by number.
    EXPECT_TRUE(ann.flag("ringing").rfind("Cem", 0) == 0 || ann.flag("ringing") == "203") << ann.flag("ringing");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "field"); }, 30s))
        << "steps done: " << ann.flag("step-0") << ann.flag("step-1");
    EXPECT_EQ(ann.flag("field"), "") << "digits typed in a call stay out of the number for a new call";
    EXPECT_TRUE(waitFor([&] { return baresip->digitsReceived().size() >= 5; }, 10s)) << baresip->digitsReceived();
    EXPECT_EQ(baresip->digitsReceived(), "1#2*0");

    apptest::writeFlagFile(ann.flags() / "do-hangup");
    EXPECT_TRUE(waitFor([&] { return apptest::readRtpSeen(ann.flag("rtp")).calls == 0; }, 20s)) << ann.flag("rtp");
}

// The share of 100 ms blocks of `samples` (mono, `rate` Hz) that carry the
// tone: most of their power at `hertz`, and loud enough to hear.
double blocksWithTone(const std::vector<std::int16_t>& samples, int rate, double hertz, int* blocks) {
    const std::size_t size = static_cast<std::size_t>(rate) / 10;
    int withTone = 0;
    *blocks = 0;
    for (std::size_t at = 0; at + size <= samples.size(); at += size, ++*blocks) {
        const std::vector<std::int16_t> block(samples.begin() + static_cast<long>(at),
                                              samples.begin() + static_cast<long>(at + size));
        double power = 0;
        for (auto sample : block) power += double(sample) * sample;
        const bool audible = power / static_cast<double>(size) > 100.0 * 100.0;
        if (audible && testsupport::SipPhone::toneShare(block, rate, hertz) > 0.5) ++withTone;
    }
    return *blocks ? double(withTone) / *blocks : 0;
}

TEST_F(BaresipCall, TheSpeakerPlaysTheFarEndsToneWithoutGaps) {
    ASSERT_NO_FATAL_FAILURE(startPeers("speaker", true));
    ASSERT_NO_FATAL_FAILURE(launchAnn("dial 203"));
    const auto file = ann.home->path() / "speaker.raw";
    auto recorder = pulse->recordPipeSink(file);
    ASSERT_TRUE(recorder) << recorder.error();
    apptest::writeFlagFile(ann.flags() / "go-dial");
    ASSERT_TRUE(waitFor([&] { return apptest::readRtpSeen(ann.flag("rtp")).received > 100; }, 30s))
        << "Ann hears baresip: " << ann.flag("rtp");
    // Past the start of the streams, 20 s of what the speaker plays.
    std::this_thread::sleep_for(2s);
    constexpr std::uintmax_t kFrame = 2 * testsupport::PulseAudioServer::kPipeSinkChannels;
    const auto from = std::filesystem::file_size(file) / kFrame * kFrame;
    std::this_thread::sleep_for(20s);
    const auto to = std::filesystem::file_size(file) / kFrame * kFrame;
    apptest::writeFlagFile(ann.flags() / "do-hangup");

    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<std::int16_t> left;
    left.reserve((to - from) / kFrame);
    for (std::uintmax_t at = from; at < to; at += kFrame) {
        std::int16_t frame[testsupport::PulseAudioServer::kPipeSinkChannels];
        in.read(reinterpret_cast<char*>(frame), sizeof frame);
        if (!in) break;
        left.push_back(frame[0]);
    }
    int blocks = 0;
    const double share = blocksWithTone(left, testsupport::PulseAudioServer::kPipeSinkRate, 440, &blocks);
    std::cout << "blocks with the tone: " << share * 100 << " % of " << blocks << "\n";
    // The sink plays in real time: 20 s give about 200 blocks.
    EXPECT_GT(blocks, 180) << "the speaker's sink played " << blocks << " blocks in 20 s";
    EXPECT_GE(share, 0.9) << "of " << blocks << " blocks";
    EXPECT_TRUE(waitFor([&] { return apptest::readRtpSeen(ann.flag("rtp")).calls == 0; }, 20s)) << ann.flag("rtp");
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = apptest::runAsLocalPbxProgram(argc, argv)) return *status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
