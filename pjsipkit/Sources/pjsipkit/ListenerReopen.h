// The engine's TCP and TLS listeners, opened again when the system refused
// one. After an accept the system refuses (the process out of descriptors),
// the engine's SIP stack closes its listening socket and opens a new one at
// once; when another thread took the descriptor just freed, the new one is
// refused and the stack never tries again, so every direct connection was
// refused until the next start. The stack's open of a listening socket is
// defined in front of its own (ListenerReopen.cpp): one that does not end
// in a listening socket is tried again by the SIP worker's step.
#pragma once

#include <chrono>

namespace sip {

// Opens again the listeners the system refused, each a second after it was
// lost and then less often, down to once in four seconds; nothing while
// every listener listens. On the SIP worker thread.
void reopenLostListeners(std::chrono::steady_clock::time_point now);

}  // namespace sip
