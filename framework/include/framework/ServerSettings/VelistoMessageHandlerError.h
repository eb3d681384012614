#pragma once
// Failures of the application's chat message handler while it starts the
// chat engine. The type has no display text of its own; the service error
// shows it through the generic error text.

#include <memory>
#include <string>

#include "framework/ServerSettings/ForeignError.h"

namespace framework {

class VelistoMessageHandlerError {
public:
    enum class Case { messageHandler, underlying, unknown, startupInProgress, invalidTargetConnectionState };

    // A failure reported by the chat client layer's message handler.
    static VelistoMessageHandlerError messageHandler(ForeignError error);
    // Any other failure met while starting.
    static VelistoMessageHandlerError underlying(ForeignError error);
    static VelistoMessageHandlerError unknown() { return VelistoMessageHandlerError(Case::unknown); }
    // A start was requested while another one is under way.
    static VelistoMessageHandlerError startupInProgress() { return VelistoMessageHandlerError(Case::startupInProgress); }
    static VelistoMessageHandlerError invalidTargetConnectionState() {
        return VelistoMessageHandlerError(Case::invalidTargetConnectionState);
    }

    Case kind() const noexcept { return m_case; }
    // The wrapped error of messageHandler or underlying, else null.
    const ForeignError* wrapped() const noexcept { return m_wrapped.get(); }

    // The name of the kind, e.g. "VelistoMessageHandlerError.startupInProgress".
    std::string kindName() const;

private:
    explicit VelistoMessageHandlerError(Case c) : m_case(c) {}
    Case m_case;
    std::shared_ptr<const ForeignError> m_wrapped;
};

const char* toString(VelistoMessageHandlerError::Case c) noexcept;

}  // namespace framework
