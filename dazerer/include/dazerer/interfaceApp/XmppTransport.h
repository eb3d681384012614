#pragma once
// The XMPP client's way up into the engine: received message descriptors go
// to the engine's receiveMessage, notifications to the application's notify
// callback, device lists after a check against the ratchet store (type 1:
// the list does not match the sessions stored for that user, else 0).
// receiveMessage and notify run on the XMPP client's receive thread.
#include <cstdint>
#include <string>

#include "dazerer/Transport.h"

namespace duzi {

class AppInterfaceImpl;

class XmppTransport : public Transport {
public:
    // The engine owns the transport and outlives it.
    explicit XmppTransport(AppInterfaceImpl* appInterface) : appInterface_(appInterface) {}

    void sendMessage(const CmdQueueInfo_& info) override;
    // Always 0: the engine's failures stay in the engine.
    int32_t receiveMessage(const std::string& descriptor) override;
    void messageReport(int64_t messageId, int32_t code, const std::string& data) override;
    void notify(const std::string& data, bool deviceCheck) override;

private:
    AppInterfaceImpl* appInterface_;
};

} // namespace duzi
