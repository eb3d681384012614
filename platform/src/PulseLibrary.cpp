#include "platform/PulseLibrary.h"

#include "platform/LateLibrary.h"

namespace platform {

const PulseLibrary& pulse() {
    // libpulse's functions are found through libpulse-simple, which
    // depends on it.
    static const PulseLibrary table = [] {
        PulseLibrary functions{};
#define CALVORIA_PULSE_TAKE(name) takeLateLibraryFunction(functions.name, CALVORIA_PULSE_LIBRARY, "pa_" #name);
        CALVORIA_PULSE_FUNCTIONS(CALVORIA_PULSE_TAKE)
#undef CALVORIA_PULSE_TAKE
        return functions;
    }();
    return table;
}

}  // namespace platform
