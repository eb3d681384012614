#pragma once
// The sound server's client libraries (libpulse-simple and the libpulse it
// brings), opened when a recording is first played or made, the microphone
// first looked for or the default devices first asked, rather than by the
// dynamic loader at the program's start. The program is not linked against
// them: their functions are called through this table only.
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

namespace platform {

#define CALVORIA_PULSE_FUNCTIONS(X)                                                                          \
    X(context_connect) X(context_disconnect) X(context_get_server_info) X(context_get_sink_info_by_name)  \
        X(context_get_source_info_by_name) X(context_get_state) X(context_new) X(context_set_state_callback) \
            X(context_unref) X(mainloop_dispatch) X(mainloop_free) X(mainloop_get_api) X(mainloop_iterate)   \
                X(mainloop_new) X(mainloop_poll) X(mainloop_prepare) X(operation_cancel) X(operation_unref)  \
                    X(simple_drain) X(simple_flush) X(simple_free) X(simple_get_latency) X(simple_new)       \
                        X(simple_read) X(simple_write) X(strerror) X(usec_to_bytes)

struct PulseLibrary {
#define CALVORIA_PULSE_ENTRY(name) decltype(&::pa_##name) name;
    CALVORIA_PULSE_FUNCTIONS(CALVORIA_PULSE_ENTRY)
#undef CALVORIA_PULSE_ENTRY
};

// The table, the libraries opened on the first call (once). Libraries that
// cannot be opened end the program with a message
// (platform::lateLibraryFunction): it was built against them.
const PulseLibrary& pulse();

}  // namespace platform
