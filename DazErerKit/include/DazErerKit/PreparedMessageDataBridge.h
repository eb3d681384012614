#pragma once
// One prepared message: the library's transport id of its send job and its
// receiver text (the receiving device ids joined by "|", or the address of a
// plain message).

#include <cstdint>
#include <string>

namespace dazererkit {

class PreparedMessageDataBridge {
public:
    PreparedMessageDataBridge(uint64_t transportID, std::string receiverInfo)
        : transportID_(transportID), receiverInfo_(std::move(receiverInfo)) {}
    uint64_t transportID() const { return transportID_; }
    const std::string& receiverInfo() const { return receiverInfo_; }

private:
    uint64_t transportID_;
    std::string receiverInfo_;
};

}  // namespace dazererkit
