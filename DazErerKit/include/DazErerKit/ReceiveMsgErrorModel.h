#pragma once
// The library's report of a message it received but failed to process. All
// seven keys are required when reading; further keys are ignored.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DazErerKit/KitError.h"

namespace dazererkit {

struct ReceiveMsgErrorModel {
    std::string address;     // "address"
    std::string deviceID;    // "dev_id"
    std::string messageID;   // "msg_id"
    int64_t messageTYPE = 0; // "msg_type"
    int64_t sqlCODE = 0;     // "sqlErrorCode"
    int64_t statusCODE = 0;  // "status_code"
    std::string statusMSG;   // "status_msg"

    bool operator==(const ReceiveMsgErrorModel&) const = default;
};

nlohmann::json encodeReceiveMsgError(const ReceiveMsgErrorModel& model);
KitResult<ReceiveMsgErrorModel> decodeReceiveMsgError(const nlohmann::json& json);
// Decoding from a JSON text: DazErerError codingError when the text is not
// UTF-8; a text that is no JSON (also the empty text) gives the decoder's
// dataCorrupted error; then as decodeReceiveMsgError.
KitResult<ReceiveMsgErrorModel> decodeReceiveMsgErrorFromString(std::string_view text);

}  // namespace dazererkit
