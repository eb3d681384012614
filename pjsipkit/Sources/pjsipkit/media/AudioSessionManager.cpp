#include <pjsipkit/media/AudioSessionManager.h>

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <platform/NotificationCenter.h>

namespace sip {

std::shared_ptr<AudioSessionManager> AudioSessionManager::shared() {
    static const auto manager = [] {
        auto stack = [] {
            auto agent = SIPUserAgent::shared();
            return agent ? agent->stack() : nullptr;
        };
        return create(AudioEnvironment{
            stack, [](std::function<void()> work) { SIPDispatch::async(std::move(work)); },
            [](std::function<void()> work) {
                SIPRuntimeManager::onWorkerThreadWhenRunning([work = std::move(work)](Result<void>) { work(); });
            },
            [] { return !SIPCallManager::shared()->cachedCallList().empty(); }, makeEngineAudioSessionPort(stack),
            platform::DefaultsSuite::standard()});
    }();
    return manager;
}

std::shared_ptr<AudioSessionManager> AudioSessionManager::create(AudioEnvironment environment) {
    return std::make_shared<AudioSessionManager>(std::move(environment));
}

AudioSessionManager::AudioSessionManager(AudioEnvironment environment)
    : BaseAudioSessionManager(std::move(environment)) {}

std::shared_ptr<SIPAudioSessionManagerDelegate> AudioSessionManager::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void AudioSessionManager::setDelegate(std::weak_ptr<SIPAudioSessionManagerDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void AudioSessionManager::setupAudioSession() {
    constexpr const char* kFunction = "setupAudioSession()";
    const auto& port = environment().port;
    if (!port) return;
    if (auto r = port->setCategory("PlayAndRecord", "VoiceChat", kCategoryOptions); !r) {
        SIPLogger::shared().error([&] { return "Error in Setup of AudioSession (Category) " + r.error().description(); },
                                  kFunction);
    }
    if (auto r = port->setPreferredIOBufferDuration(kIOBufferDuration); !r) {
        SIPLogger::shared().error([&] { return "Error in Setup of AudioSession (IOBuffer) " + r.error().description(); },
                                  kFunction);
    }
    if (auto r = port->setPreferredSampleRate(kSampleRate); !r) {
        SIPLogger::shared().error(
            [&] { return "Error in Setup of AudioSession (SampleRate) " + r.error().description(); }, kFunction);
    }
}

void AudioSessionManager::activateAudioSession() {
    const auto& port = environment().port;
    if (!port) return;
    if (auto r = port->setActive(true); !r) {
        SIPLogger::shared().error([&] { return "Error in Acticating Audio Session " + r.error().description(); },
                                  "answer(call:completion:)");
    }
}

void AudioSessionManager::deactivateAudioSession() {
    SIPLogger::shared().info([] { return "ALOG: Deactivate AudioSession"; }, "deactivateAudioSession()");
    const auto& port = environment().port;
    if (!port) return;
    if (auto r = port->setActive(false); !r) {
        SIPLogger::shared().error(
            [&] { return "Error in Deactivating Audio in onAfterCall " + r.error().localizedDescription(); },
            "deactivateAudioSession()");
        return;
    }
    SIPLogger::shared().error([] { return "Did Deactivate Audio Session in SIPUserAgent"; }, "deactivateAudioSession()");
}

std::vector<AudioRoute> AudioSessionManager::availableRouters() const {
    std::vector<AudioRoute> routes;
    const auto& port = environment().port;
    if (!port) return routes;
    std::optional<AudioRoute> builtIn;
    for (const auto& input : port->availableInputs()) {
        AudioRoute route{input.name, input, AudioRoute::SpeakerType::unavailable};
        if (input.type == AudioPortType::builtInMic) {
            route.speakerType = AudioRoute::SpeakerType::available;
            routes.push_back(route);
            routes.push_back(AudioRoute{input.name + " (" + descriptionForSpeaker() + ")", input,
                                        AudioRoute::SpeakerType::selected});
            builtIn = route;
            continue;
        }
        routes.push_back(route);
        // A wired headset takes the place of the receiver; the loudspeaker stays.
        if (input.type == AudioPortType::headsetMic && builtIn) {
            for (auto it = routes.begin(); it != routes.end(); ++it) {
                if (*it == *builtIn) {
                    routes.erase(it);
                    break;
                }
            }
        }
    }
    return routes;
}

AudioRoute AudioSessionManager::currentRoute() const {
    AudioRoute route;
    const auto& port = environment().port;
    const auto inputs = port ? port->currentInputs() : std::vector<AudioPortDescription>{};
    if (inputs.empty()) return route;
    route.port = inputs.front();
    route.displayName = inputs.front().name;
    if (inputs.front().type != AudioPortType::builtInMic) return route;
    route.speakerType = AudioRoute::SpeakerType::available;
    const auto outputs = port->currentOutputs();
    if (outputs.empty()) return route;
    if (outputs.front().type == AudioPortType::builtInSpeaker) {
        route.speakerType = AudioRoute::SpeakerType::selected;
        *route.displayName += " (" + descriptionForSpeaker() + ")";
    }
    return route;
}

void AudioSessionManager::selectRoute(const AudioRoute& route) {
    const std::string id = route.identifier(true).value_or("nil");
    SIPLogger::shared().error([&] { return "Selecting Rout " + id; }, "selectRoute(_:)");
    SIPLogger::shared().error([&] { return "Selecting Route " + id; }, "selectRoute(_:)");
    const auto& port = environment().port;
    if (!port) return;
    if (auto r = port->setPreferredInput(route.port); r) {
        SIPLogger::shared().error([&] { return "Did selecting Route " + id; }, "selectRoute(_:)");
    } else {
        SIPLogger::shared().error([&] { return "Error selecting Route " + id + ": " + r.error().description(); },
                                  "selectRoute(_:)");
    }
    if (route.port && route.port->type == AudioPortType::builtInMic) {
        enableSpeaker(route.speakerType == AudioRoute::SpeakerType::selected);
    }
}

void AudioSessionManager::enableSpeaker(bool enable) {
    const char* flag = enable ? "true" : "false";
    SIPLogger::shared().info([&] { return std::string("Will set speaker enabled to ") + flag; }, "enableSpeaker(enable:)");
    const auto& port = environment().port;
    if (port && port->overrideOutputToSpeaker(enable)) {
        SIPLogger::shared().info([&] { return std::string("Did set speaker enabled to ") + flag; },
                                 "enableSpeaker(enable:)");
        return;
    }
    SIPLogger::shared().error([] { return "⛔️Error: AVAudioSession did try to override Output Audio Port"; },
                              "enableSpeaker(enable:)");
}

float AudioSessionManager::levelForCurrentRoute(bool output) const {
    const AudioRoute route = currentRoute();
    if (const auto key = route.identifier(output); key && environment().defaults) {
        const auto stored = environment().defaults->real(*key);
        if (stored && *stored != 0) return static_cast<float>(*stored);
    }
    const bool loud = route.speakerType == AudioRoute::SpeakerType::selected;
    if (output) return loud ? defaultOutputLevelLoudSpeaker() : defaultOutputLevelSpeaker();
    return loud ? defaultInputLevelLoudSpeaker() : defaultInputLevelSeaker();
}

float AudioSessionManager::micVolumeForCurrentRoute() const { return levelForCurrentRoute(false); }

float AudioSessionManager::speakerVolumeForCurrentRoute() const { return levelForCurrentRoute(true); }

void AudioSessionManager::storeLevel(bool output, float level) {
    const auto key = currentRoute().identifier(output);
    if (key && environment().defaults) (void)environment().defaults->set(*key, static_cast<double>(level));
}

void AudioSessionManager::adjustSpeakerVolume(float level) {
    onWorker([this, level] {
        if (SIPStack* engine = stack()) engine->setPlaybackLevel(level);
    });
    storeLevel(true, level);
}

void AudioSessionManager::adjustMicVolume(float level) {
    // A muted microphone stays closed; the level applies once unmuted.
    onWorker([this, level] {
        if (SIPStack* engine = stack()) engine->setCaptureLevel(mute() ? 0.0f : level);
    });
    storeLevel(false, level);
}

void AudioSessionManager::resetVolumesForCurrentRoute() {
    onWorker([this] {
        SIPStack* engine = stack();
        if (!engine) return;
        engine->setCaptureLevel(mute() ? 0.0f : micVolumeForCurrentRoute());
        engine->setPlaybackLevel(speakerVolumeForCurrentRoute());
    });
}

void AudioSessionManager::handleRouteChange(std::optional<std::uint64_t> reason) {
    const std::string name = currentRoute().displayName.value_or("?");
    SIPLogger::shared().info([&] { return "Current Audio Route did Change:   " + name; },
                             "handle(routeChangeNotification:)");
    // Screens showing the route's levels read them again.
    platform::NotificationCenter::defaultCenter().post(kRouteChangeNotification);
    if (!reason) return;
    SIPLogger::shared().info(
        [&] {
            return std::string("Route Did Change with Reason: ") +
                   routeChangeReasonDescription(static_cast<unsigned>(std::min<std::uint64_t>(*reason, 1000)));
        },
        "handle(routeChangeNotification:)");
}

void AudioSessionManager::audioSessionInterruptionNotification(std::optional<std::uint64_t> type) {
    SIPLogger::shared().info([] { return "."; }, "audioSessionInterruptionNotification(notification:)");
    if (!type) return;
    if (auto receiver = delegate()) receiver->audioSessionManager(*this, *type == 1);
}

}  // namespace sip
