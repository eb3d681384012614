#pragma once
// The audio codecs of the engine: listing, priorities (an ordered list of
// preferred codecs or one single codec), opus settings. Every priority set
// is remembered and applied again by applyPriorities before an account is
// added or registered, also after an engine restart.
//
// Engine work runs on the SIP worker once the engine runs. The completions
// of listing and opus run on the worker and must not block it; those of the
// priority operations run on the main queue 0.15 s after the work. A request
// that would disable every codec (an empty list, or no listed codec named)
// changes nothing, is logged as an error and still completes.

#include <pjsipkit/SIPStack.h>
#include <platform/SynchronizedDictionary.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sip {

class SIPCodecManager;

// One codec as listed.
class Codec {
public:
    Codec(const StackCodecInfo& info, std::weak_ptr<SIPCodecManager> manager);

    const std::string& codecID() const { return codecID_; }
    std::uint8_t priority() const { return priority_; }
    const std::string& title() const { return title_; }
    // Maps the requested value to an engine priority (0; 1..127 → 1;
    // 128..253 → 128; 254; 255), remembers and applies it (SIP worker).
    void update(std::uint8_t priority);
    static std::uint8_t stackPriority(std::uint8_t requested);

private:
    std::string codecID_;
    std::uint8_t priority_;
    std::string title_;
    std::weak_ptr<SIPCodecManager> manager_;
};

class SIPCodecManager : public std::enable_shared_from_this<SIPCodecManager> {
public:
    struct Environment {
        // The running engine (SIP worker only).
        std::function<SIPStack*()> stack;
        // Runs work on the worker once the engine runs.
        std::function<void(std::function<void()>)> whenRunning;
        // Runs work on the main queue after a number of seconds.
        std::function<void(double, std::function<void()>)> mainAfter;
    };
    static constexpr double kCompletionDelay = 0.15;

    static std::shared_ptr<SIPCodecManager> shared();
    static std::shared_ptr<SIPCodecManager> create(Environment environment);

    const platform::SynchronizedDictionary<std::string, std::uint8_t>& cachedPriorities() const { return cachedPriorities_; }

    void listCodeces(std::function<void(std::vector<Codec>)> completion);
    void setCodecPrio(std::vector<std::string> codecIDs, std::function<void()> completion);
    void setOnlyCodec(std::string codecID, std::function<void()> completion);
    // Applies every remembered priority (SIP worker).
    void applyPriorities();
    void configureOpus(std::optional<std::uint32_t> sampleRate, std::optional<std::uint32_t> channelCount,
                       std::optional<std::uint32_t> bitRate, std::optional<std::uint32_t> complexity,
                       std::function<void(bool)> completion);

    // Remembers and applies one engine priority (SIP worker).
    void storeAndApply(const std::string& codecID, std::uint8_t stackPriority);

    explicit SIPCodecManager(Environment environment);

private:
    std::vector<Codec> list();
    // Applies the requested priority of each listed codec, then completes.
    void applyRequested(const std::function<std::optional<std::uint8_t>(const std::string&)>& requested,
                        std::function<void()> completion);

    Environment environment_;
    platform::SynchronizedDictionary<std::string, std::uint8_t> cachedPriorities_;
};

}  // namespace sip
