#pragma once
// The library's abstract message transport: the XMPP client hands received
// message descriptors and JSON notifications (presence, roster, subscription
// requests, connection health, device lists) upward through it. Its calls
// arrive on the XMPP receive thread and must not block for long.
#include <cstdint>
#include <string>

namespace duzi {

struct CmdQueueInfo_;

class Transport {
public:
    virtual ~Transport() {}
    // Sends the job's message unencrypted.
    virtual void sendMessage(const CmdQueueInfo_& info) = 0;
    // A received message descriptor (JSON); 0 when taken.
    virtual int32_t receiveMessage(const std::string& descriptor) = 0;
    // A send status: data is {"address","msg_id","msg_type","status_code"}.
    virtual void messageReport(int64_t messageId, int32_t code, const std::string& data) = 0;
    // A JSON notification; deviceCheck asks for a device-list comparison.
    virtual void notify(const std::string& data, bool deviceCheck) = 0;
};

} // namespace duzi
