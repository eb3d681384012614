#pragma once
// The records of the outgoing message road: the descriptor of a message the
// engine hands to the library (SendMessageModel, in Models.h), and the
// library's report on one sent message.

#include <cstdint>
#include <optional>
#include <string>

#include "DazErerKit/JsonModel.h"
#include "DazErerKit/Models.h"  // SendMessageModel

namespace dazererkit {

// Each field holds the value under its key when it is of the field's type;
// the whole object is kept and written back unchanged, keys it does not
// model included.
struct SendMessageStatusModel {
    std::optional<std::string> address;    // "address"
    std::optional<std::string> msgId;      // "msg_id"
    std::optional<int64_t> statusCode;     // "status_code"
    std::optional<int64_t> messageType;    // "msg_type"
    JsonDict jsonDictionary = JsonDict::object();

    static SendMessageStatusModel fromJsonDict(const JsonDict& dict)
    {
        SendMessageStatusModel model;
        auto field = [&dict](const char* key) -> const nlohmann::json* {
            const auto it = dict.is_object() ? dict.find(key) : dict.end();
            return it != dict.end() ? &*it : nullptr;
        };
        assign(model.address, field("address"));
        assign(model.msgId, field("msg_id"));
        assign(model.statusCode, field("status_code"));
        assign(model.messageType, field("msg_type"));
        model.jsonDictionary = dict;
        return model;
    }
};

}  // namespace dazererkit
