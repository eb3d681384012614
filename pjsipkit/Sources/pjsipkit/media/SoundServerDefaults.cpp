#include "SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace sip {

namespace {

constexpr std::chrono::milliseconds kAnswerLimit{1000};

struct Query {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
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
        pa_operation_unref(pa_context_get_sink_info_by_name(
            context, info->default_sink_name, &onDevice<pa_sink_info, &SoundServerDefaults::sinkDescription>, query));
    }
    if (info->default_source_name) {
        ++query->pending;
        pa_operation_unref(pa_context_get_source_info_by_name(
            context, info->default_source_name, &onDevice<pa_source_info, &SoundServerDefaults::sourceDescription>,
            query));
    }
}

void onState(pa_context* context, void* data) {
    auto* query = static_cast<Query*>(data);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            query->asked = true;
            ++query->pending;
            pa_operation_unref(pa_context_get_server_info(context, &onServer, query));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: query->failed = true; break;
        default: break;
    }
}

}  // namespace

std::optional<SoundServerDefaults> soundServerDefaults() {
    Query query;
    query.loop = pa_mainloop_new();
    if (!query.loop) return std::nullopt;
    query.context = pa_context_new(pa_mainloop_get_api(query.loop), "sound defaults");
    bool answered = false;
    if (query.context) {
        pa_context_set_state_callback(query.context, &onState, &query);
        // Never starts a server of its own for the question.
        if (pa_context_connect(query.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
            while (!query.failed && std::chrono::steady_clock::now() < end) {
                if (query.asked && query.pending == 0) {
                    answered = true;
                    break;
                }
                // Waits at most 50 ms for the server, so that the bound holds.
                if (pa_mainloop_prepare(query.loop, 50 * 1000) < 0 || pa_mainloop_poll(query.loop) < 0 ||
                    pa_mainloop_dispatch(query.loop) < 0)
                    break;
            }
            pa_context_disconnect(query.context);
        }
        pa_context_unref(query.context);
    }
    pa_mainloop_free(query.loop);
    if (!answered) return std::nullopt;
    return query.found;
}

}  // namespace sip
