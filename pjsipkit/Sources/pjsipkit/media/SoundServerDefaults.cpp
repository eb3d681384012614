#include "SoundServerDefaults.h"

#include <chrono>
#include <memory>

#include "platform/PulseLibrary.h"

namespace sip {

using platform::pulse;

namespace {

constexpr std::chrono::milliseconds kAnswerLimit{1000};

// The main loop and the context of one question, each freed on every way
// out; the context goes first, as it runs on the loop.
struct FreeLoop {
    void operator()(pa_mainloop* loop) const { pulse().mainloop_free(loop); }
};
struct UnrefContext {
    void operator()(pa_context* context) const { pulse().context_unref(context); }
};
using LoopOwner = std::unique_ptr<pa_mainloop, FreeLoop>;
using ContextOwner = std::unique_ptr<pa_context, UnrefContext>;

struct Query {
    std::string defaultSink, defaultSource;
    SoundServerDefaults found;
    // Answers still to come, once the server was asked.
    int pending = 0;
    bool asked = false;
    bool failed = false;
};

// The description of the default sink or source into `Field`.
template <class Info, std::string SoundServerDefaults::*Field>
void onDevice(pa_context*, const Info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    if (eol) {
        --query->pending;
        return;
    }
    if (info && info->description) query->found.*Field = info->description;
}

void onServer(pa_context* context, const pa_server_info* info, void* data) {
    auto* query = static_cast<Query*>(data);
    --query->pending;
    if (!info) return;
    if (info->default_sink_name) {
        ++query->pending;
        pulse().operation_unref(pulse().context_get_sink_info_by_name(
            context, info->default_sink_name, &onDevice<pa_sink_info, &SoundServerDefaults::sinkDescription>, query));
    }
    if (info->default_source_name) {
        ++query->pending;
        pulse().operation_unref(pulse().context_get_source_info_by_name(
            context, info->default_source_name, &onDevice<pa_source_info, &SoundServerDefaults::sourceDescription>,
            query));
    }
}

void onState(pa_context* context, void* data) {
    auto* query = static_cast<Query*>(data);
    switch (pulse().context_get_state(context)) {
        case PA_CONTEXT_READY:
            query->asked = true;
            ++query->pending;
            pulse().operation_unref(pulse().context_get_server_info(context, &onServer, query));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: query->failed = true; break;
        default: break;
    }
}

}  // namespace

std::optional<SoundServerDefaults> soundServerDefaults() {
    Query query;
    const LoopOwner loop(pulse().mainloop_new());
    if (!loop) return std::nullopt;
    const ContextOwner context(pulse().context_new(pulse().mainloop_get_api(loop.get()), "sound defaults"));
    bool answered = false;
    if (context) {
        pulse().context_set_state_callback(context.get(), &onState, &query);
        // Never starts a server of its own for the question.
        if (pulse().context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
            while (!query.failed && std::chrono::steady_clock::now() < end) {
                if (query.asked && query.pending == 0) {
                    answered = true;
                    break;
                }
                // Waits at most 50 ms for the server, so that the bound holds.
                if (pulse().mainloop_prepare(loop.get(), 50 * 1000) < 0 || pulse().mainloop_poll(loop.get()) < 0 ||
                    pulse().mainloop_dispatch(loop.get()) < 0)
                    break;
            }
            pulse().context_disconnect(context.get());
        }
    }
    if (!answered) return std::nullopt;
    return query.found;
}

}  // namespace sip
