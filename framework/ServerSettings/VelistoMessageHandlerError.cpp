/*
 * Builds the error kinds that wrap a foreign error and names every kind as text. Each factory sets
 * the case and the wrapped error together, so those two kinds are created with their cause
 * attached.
 */
#include "framework/ServerSettings/VelistoMessageHandlerError.h"

namespace framework {

VelistoMessageHandlerError VelistoMessageHandlerError::messageHandler(ForeignError error) {
    VelistoMessageHandlerError e(Case::messageHandler);
    // The cause is held through a shared pointer to const, so holders of that pointer share one
    // object that cannot be changed through it.
    e.m_wrapped = std::make_shared<const ForeignError>(std::move(error));
    return e;
}

VelistoMessageHandlerError VelistoMessageHandlerError::underlying(ForeignError error) {
    VelistoMessageHandlerError e(Case::underlying);
    e.m_wrapped = std::make_shared<const ForeignError>(std::move(error));
    return e;
}

std::string VelistoMessageHandlerError::kindName() const {
    return std::string("VelistoMessageHandlerError.") + toString(m_case);
}

const char* toString(VelistoMessageHandlerError::Case c) noexcept {
    using C = VelistoMessageHandlerError::Case;
    switch (c) {
        case C::messageHandler: return "messageHandler";
        case C::underlying: return "underlying";
        case C::unknown: return "unknown";
        case C::startupInProgress: return "startupInProgress";
        case C::invalidTargetConnectionState: return "invalidTargetConnectionState";
    }
    // Reached only for a value outside the listed cases, which then reads like unknown.
    return "unknown";
}

}  // namespace framework
