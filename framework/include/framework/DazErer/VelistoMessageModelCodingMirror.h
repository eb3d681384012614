#pragma once
// The stored form of one chat message: the record the repository writes as
// a JSON document and reads back into a fresh message. Keys: "eventIdentifier"
// (upper-case UUID text), "conversationName", "content", "isErrorMessage",
// "receiveError", "creationDate", "deliveryTime", "readTime" (seconds since
// 1970, fractions kept), "secure", "sender", "receiver", "outgoing",
// "attachmentDescriptor", "state" (raw value) and "localPath" (the local
// copy's path; its key is never stored). Absent values are written as null.
//
// Reading needs an object with a UUID "eventIdentifier" and a text
// "conversationName"; every other key falls back to its default when it is
// missing, null or mistyped. A refused document is logged at error level.
// Writing a record without conversation name fails with codingError: such a
// document could never be read back.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DazErerKit/KitError.h"
#include "DazErerKit/Models.h"
#include "DazErerKit/ReceiveMsgErrorModel.h"
#include "DazErerKit/UUID.h"
#include "DazErerKit/UserConversationModel.h"
#include "framework/UserDefaults/LocalData.h"

namespace framework {

struct VelistoMessageModelCodingMirror {
    dazererkit::UUID eventIdentifier;
    std::optional<std::string> conversationName;
    std::optional<std::string> content;
    bool isErrorMessage = false;
    std::optional<dazererkit::ReceiveMsgErrorModel> receiveError;
    std::optional<double> creationDate;
    std::optional<double> deliveryTime;
    std::optional<double> readTime;
    bool secure = false;
    std::optional<std::string> senderName;
    std::optional<std::string> receiverName;
    bool outgoing = false;
    std::optional<dazererkit::AttachmentDescriptorModel> attachmentDescriptor;
    dazererkit::MessageStateModel state = dazererkit::MessageStateModel::unknown;
    std::optional<LocalData> localAttachentData;

    const dazererkit::UUID& eventIdentifierValue() const { return eventIdentifier; }

    dazererkit::KitResult<nlohmann::json> encode() const;
    static dazererkit::KitResult<VelistoMessageModelCodingMirror> decode(const nlohmann::json& json);
    // The document as compact text, and back (a text that is no JSON fails).
    dazererkit::KitResult<std::string> jsonText() const;
    static dazererkit::KitResult<VelistoMessageModelCodingMirror> fromJsonText(const std::string& text);
};

}  // namespace framework
