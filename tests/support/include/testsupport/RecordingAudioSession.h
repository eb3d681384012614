#pragma once
// A platform audio session for unit tests of the SIP layer's audio and of
// the program's calls: it records what was asked of it (category, buffer,
// rate, each activation, the preferred input, each loudspeaker override)
// and reports the routes the test sets.
//
// Header only: the support library itself needs nothing of the SIP layer.

#include <optional>
#include <string>
#include <vector>

#include "pjsipkit/media/AudioSessionPort.h"

namespace testsupport {

class RecordingAudioSession : public sip::AudioSessionPort {
public:
    sip::Result<void> setCategory(const std::string& c, const std::string& m, unsigned o) override {
        session.category = c;
        session.mode = m;
        session.options = o;
        return sip::Result<void>::success();
    }
    sip::Result<void> setPreferredIOBufferDuration(double s) override {
        session.ioBufferDuration = s;
        return sip::Result<void>::success();
    }
    sip::Result<void> setPreferredSampleRate(double r) override {
        session.sampleRate = r;
        return sip::Result<void>::success();
    }
    sip::Result<void> setActive(bool a) override {
        session.active = a;
        activations.push_back(a);
        return sip::Result<void>::success();
    }
    sip::AudioSessionSettings settings() const override { return session; }
    std::vector<sip::AudioPortDescription> availableInputs() const override { return inputs; }
    std::vector<sip::AudioPortDescription> currentInputs() const override { return current; }
    std::vector<sip::AudioPortDescription> currentOutputs() const override { return outputs; }
    sip::Result<void> setPreferredInput(const std::optional<sip::AudioPortDescription>& port) override {
        preferred = port;
        return sip::Result<void>::success();
    }
    sip::Result<void> overrideOutputToSpeaker(bool speaker) override {
        overrides.push_back(speaker);
        return sip::Result<void>::success();
    }

    sip::AudioSessionSettings session;
    std::vector<bool> activations;
    // The inputs there are, the current route's inputs and outputs.
    std::vector<sip::AudioPortDescription> inputs, current, outputs;
    std::optional<sip::AudioPortDescription> preferred;
    std::vector<bool> overrides;
};

}  // namespace testsupport
