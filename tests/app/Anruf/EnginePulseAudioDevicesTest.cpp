// The audio device list on the SIP engine's own devices, with the layer
// started as the program starts it and a private PulseAudio server holding
// two null sinks and a null source: the list shows both sinks and the
// source, and choosing the second sink in the list makes it the engine's
// output device, read back through the SIP layer; the choice holds for the
// next call (no call runs).

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "../pjsipkit/ProgramLayer.h"
#include "app/ViewController/Anruf/QtView/Mac/EngineAudioDevices.h"
#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"
#include "pjsipkit/SIPDispatch.h"
#include "pjsipkit/SIPUserAgent.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

using namespace std::chrono_literals;

// The engine's output device, read on the SIP worker.
std::optional<std::string> engineOutput() {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    sip::SIPDispatch::shared().onWorkerThread([answer] {
        auto agent = sip::SIPUserAgent::shared();
        sip::SIPStack* engine = agent ? agent->stack() : nullptr;
        answer->set_value(engine ? engine->outputDevice() : std::nullopt);
    });
    if (future.wait_for(5s) != std::future_status::ready) return std::nullopt;
    return future.get();
}

TEST(EnginePulseAudio, BothSinksListedAndTheSecondChosenIsTheEnginesOutput) {
    uikit::OffscreenApp::instance();
    testsupport::PulseAudioServer::Options sound;
    sound.moreSinks = {{"calvoria_second", "SecondSink"}};
    sound.sources = {{"calvoria_mic", "NullMicrophone"}};
    auto pulse = testsupport::PulseAudioServer::start(sound);
    ASSERT_TRUE(pulse) << pulse.error();
    ::setenv("PULSE_SERVER", (*pulse)->serverAddress().c_str(), 1);
    auto data = testsupport::TempDir::create("engine-audio");
    ASSERT_TRUE(data) << data.error();
    // The engine as the program makes it, with its sound on the devices.
    callstest::ProgramLayer layer(data->path(), nullptr,
                                  {std::nullopt, [](const std::filesystem::path& folder) -> std::unique_ptr<sip::SIPStack> {
                                       return std::make_unique<sip::LinphoneStack>(
                                           sip::LinphoneStack::Options{folder, false, -1, -1});
                                   }});
    ASSERT_TRUE(layer.startedOk);
    // The screen's main-queue work on this thread, the widgets' own.
    uikit::MainQueueDrainer drainer;

    app::MacAudioSelectViewController list(
        []() -> app::CoreDataPlugin* { return &app::EngineAudioDevices::shared(); });
    list.loadViewIfNeeded();
    drainer.drain();
    std::string outputs, inputs;
    int second = -1;
    for (std::size_t i = 0; i < list.outputDevices().size(); ++i) {
        const auto& name = list.outputDevices()[i]->name();
        outputs += name + "|";
        if (name.find("SecondSink") != std::string::npos) second = static_cast<int>(i);
    }
    for (const auto& device : list.inputDevices()) inputs += device->name() + "|";
    ASSERT_GE(second, 0) << outputs;
    EXPECT_NE(outputs.find("Null Output"), std::string::npos) << outputs;
    EXPECT_NE(inputs.find("NullMicrophone"), std::string::npos) << inputs;
    const auto before = engineOutput();

    list.didSelectRowAt({0, second});
    drainer.drain();
    const auto chosen = list.outputDevices()[second]->id();
    EXPECT_EQ(list.currentOutput(), chosen) << "the list shows what the engine reports";
    const auto now = engineOutput();
    ASSERT_TRUE(now);
    EXPECT_NE(now, before);
    auto answer = std::make_shared<std::promise<bool>>();
    sip::SIPDispatch::shared().onWorkerThread([answer, id = *now] {
        auto agent = sip::SIPUserAgent::shared();
        bool found = false;
        if (sip::SIPStack* engine = agent ? agent->stack() : nullptr)
            for (const auto& device : engine->audioDevices())
                if (device.id == id) found = device.name.find("SecondSink") != std::string::npos && device.canPlay;
        answer->set_value(found);
    });
    auto done = answer->get_future();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(done.get()) << "the engine plays into the second sink now: " << *now;
}

}  // namespace
