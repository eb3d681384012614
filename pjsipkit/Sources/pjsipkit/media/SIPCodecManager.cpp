/*
 * Lists the codecs of the SIP stack, sets their priorities and changes the Opus settings. A
 * request waits in the environment's whenRunning, reads the codecs through list(), and each Codec
 * then hands its new priority back to the manager. The manager stores the value in
 * cachedPriorities_ before it tells the stack, so applyPriorities can put the stored values on a
 * stack again. The stack is looked up anew for each operation and may be null.
 */
#include <pjsipkit/media/SIPCodecManager.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPUserAgent.h>

#include <algorithm>
#include <cctype>

namespace sip {

namespace {

std::string lowered(std::string text) {
    // The parameter is an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

Codec::Codec(const StackCodecInfo& info, std::weak_ptr<SIPCodecManager> manager)
    : codecID_(info.codecId), priority_(info.priority), title_(info.description), manager_(std::move(manager)) {
    SIPLogger::shared().info([&] { return "PJST: ID of Codec " + codecID_; }, "init(info:)");
}

// Narrows a request to the levels 0, 1, 128, 254 and 255: 1 to 127 become 1, 128 to 253 become
// 128, and the rest pass unchanged. The 200 that setCodecPrio requests for its third codec thus
// reaches the stack as 128.
std::uint8_t Codec::stackPriority(std::uint8_t requested) {
    if (requested == 0) return 0;
    if (requested < 128) return 1;
    if (requested < 254) return 128;
    return requested;
}

void Codec::update(std::uint8_t priority) {
    SIPLogger::shared().info(
        [&] { return "Set prio of " + codecID_ + " to\u00A0" + std::to_string(static_cast<int>(priority)); },
        "update(priority:)");
    // The codec holds its manager weakly: once the manager is gone, an update is logged but
    // changes nothing.
    if (auto manager = manager_.lock()) manager->storeAndApply(codecID_, stackPriority(priority));
}

std::shared_ptr<SIPCodecManager> SIPCodecManager::shared() {
    static const auto manager = create(Environment{
        [] {
            auto agent = SIPUserAgent::shared();
            return agent ? agent->stack() : nullptr;
        },
        [](std::function<void()> work) {
            // The result is dropped, so the work runs whatever it says. The work therefore has to
            // check for a null stack itself.
            SIPRuntimeManager::onWorkerThreadWhenRunning([work = std::move(work)](Result<void>) { work(); });
        },
        [](double seconds, std::function<void()> work) { Dispatch::sleepForMain(seconds, std::move(work)); }});
    return manager;
}

// The manager has to be owned by a shared_ptr, as list() calls weak_from_this and the asynchronous
// methods call shared_from_this, which throws without such an owner.
std::shared_ptr<SIPCodecManager> SIPCodecManager::create(Environment environment) {
    return std::make_shared<SIPCodecManager>(std::move(environment));
}

SIPCodecManager::SIPCodecManager(Environment environment) : environment_(std::move(environment)) {}

void SIPCodecManager::storeAndApply(const std::string& codecID, std::uint8_t stackPriority) {
    // Stored first and without regard to the stack, so a priority set while there is none is kept
    // for applyPriorities. The value has already been through Codec::stackPriority.
    cachedPriorities_.set(codecID, stackPriority);
    if (SIPStack* stack = environment_.stack ? environment_.stack() : nullptr) {
        (void)stack->setCodecPriority(codecID, stackPriority);
    }
}

// Empty both when there is no stack and when the stack names no codecs; callers can't tell the two
// apart.
std::vector<Codec> SIPCodecManager::list() {
    std::vector<Codec> codecs;
    SIPStack* stack = environment_.stack ? environment_.stack() : nullptr;
    if (!stack) return codecs;
    const auto infos = stack->codecs();
    if (infos.empty()) return codecs;
    std::weak_ptr<SIPCodecManager> self = weak_from_this();
    for (const auto& info : infos) codecs.emplace_back(info, self);
    SIPLogger::shared().info([] { return "init() did list codeces"; }, "listCodeces(completion:)");
    return codecs;
}

void SIPCodecManager::listCodeces(std::function<void(std::vector<Codec>)> completion) {
    auto self = shared_from_this();
    environment_.whenRunning([self, completion = std::move(completion)] {
        if (completion) completion(self->list());
    });
}

// Updates every listed codec, not just the requested ones: where the function returns nothing, the
// codec gets 0. The completion follows on the environment's delayed call and carries no result, so
// it doesn't tell whether the stack took the values.
void SIPCodecManager::applyRequested(const std::function<std::optional<std::uint8_t>(const std::string&)>& requested,
                                     std::function<void()> completion) {
    auto codecs = list();
    for (auto& codec : codecs) codec.update(requested(codec.codecID()).value_or(0));
    if (completion) environment_.mainAfter(kCompletionDelay, std::move(completion));
}

// The order of the IDs is the order of preference. With A, B, C and D requested and all listed, A
// gets 255, B 254, and C and D 200 each, which Codec::update lowers to 128; a listed codec not
// named gets 0. An ID given twice counts at its first place. IDs the stack doesn't list are
// ignored as long as one other is listed.
void SIPCodecManager::setCodecPrio(std::vector<std::string> codecIDs, std::function<void()> completion) {
    auto self = shared_from_this();
    // The lambda is mutable so that the completion can be moved out of its capture.
    environment_.whenRunning([self, codecIDs = std::move(codecIDs), completion = std::move(completion)]() mutable {
        const auto codecs = self->list();
        const bool anyListed = std::any_of(codecs.begin(), codecs.end(), [&](const Codec& codec) {
            return std::find(codecIDs.begin(), codecIDs.end(), codec.codecID()) != codecIDs.end();
        });
        if (!anyListed) {
            // Applying it would leave no codec for any call.
            SIPLogger::shared().error([] { return "No listed codec requested. Codec priorities stay as they are"; },
                                      "setCodecPrio(codecIDs:completion:)");
            if (completion) self->environment_.mainAfter(kCompletionDelay, std::move(completion));
            return;
        }
        // Capturing the IDs by reference works because applyRequested calls this function before
        // it returns and doesn't keep it.
        self->applyRequested(
            [&codecIDs](const std::string& id) -> std::optional<std::uint8_t> {
                const auto found = std::find(codecIDs.begin(), codecIDs.end(), id);
                if (found == codecIDs.end()) return 0;
                const auto place = found - codecIDs.begin();
                if (place == 0) return 255;
                if (place == 1) return 254;
                return 200;
            },
            std::move(completion));
    });
}

// The named codec gets 255 and the other listed ones 0. If the stack doesn't list it, the
// priorities stay as they were.
void SIPCodecManager::setOnlyCodec(std::string codecID, std::function<void()> completion) {
    setCodecPrio({std::move(codecID)}, std::move(completion));
}

// Passes on the stored values as they are, since they were mapped before being stored. Codecs
// without a stored priority are left alone.
void SIPCodecManager::applyPriorities() {
    SIPStack* stack = environment_.stack ? environment_.stack() : nullptr;
    if (!stack) return;
    for (const auto& [id, priority] : cachedPriorities_.allKeysAndValues()) (void)stack->setCodecPriority(id, priority);
}

// Changes just the settings that are given and keeps the stack's current value for the others. The
// completion gets false when no Opus codec is listed or there is no stack or configuration to
// read; otherwise it tells whether the stack accepted the result. It is called directly within the
// work, not delayed as in setCodecPrio.
void SIPCodecManager::configureOpus(std::optional<std::uint32_t> sampleRate, std::optional<std::uint32_t> channelCount,
                                    std::optional<std::uint32_t> bitRate, std::optional<std::uint32_t> complexity,
                                    std::function<void(bool)> completion) {
    // An empty function would throw when called, so a stand-by that does nothing lets each path
    // below call the completion unchecked.
    if (!completion) completion = [](bool) {};
    auto self = shared_from_this();
    environment_.whenRunning([self, sampleRate, channelCount, bitRate, complexity, completion] {
        const auto codecs = self->list();
        const bool hasOpus = std::any_of(codecs.begin(), codecs.end(), [](const Codec& codec) {
            return lowered(codec.codecID()).find("opus") != std::string::npos;
        });
        SIPStack* stack = self->environment_.stack ? self->environment_.stack() : nullptr;
        if (!hasOpus || !stack) return completion(false);
        auto config = stack->opusConfig();
        if (!config) return completion(false);
        SIPLogger::shared().info(
            [&] {
                return "Opus config: sample_rate " + std::to_string(config->sampleRate) + " channel_cnt " +
                       std::to_string(config->channelCount) + " bit_rate " + std::to_string(config->bitRate) +
                       " complexity " + std::to_string(config->complexity) + " frm_ptime " +
                       std::to_string(config->frameTime) + " packet_loss " + std::to_string(config->packetLoss) +
                       " cbr " + (config->cbr ? "1" : "0");
            },
            "configureOpus(sampleRate:channel_cnt:bit_rate:complexity:completion:)");
        if (sampleRate) config->sampleRate = *sampleRate;
        if (channelCount) config->channelCount = *channelCount;
        if (bitRate) config->bitRate = *bitRate;
        if (complexity) config->complexity = *complexity;
        completion(stack->setOpusConfig(*config).ok());
    });
}

}  // namespace sip
