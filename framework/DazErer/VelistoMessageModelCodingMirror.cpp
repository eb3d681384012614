/*
 * Stores a message as JSON and reads it back. Only the identifier and conversation name are
 * required when decoding; other members that are missing or unreadable fall back to empty, false
 * or unknown, so a damaged detail does not lose the message. Errors on the way in are logged
 * through logMirrorError and then returned. jsonText and fromJsonText wrap the same two steps for
 * text.
 */
#include "framework/DazErer/VelistoMessageModelCodingMirror.h"

#include <QVLogging/LoggerProvider.h>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DecodingError.h"
#include "DazErerKit/JsonText.h"
#include "framework/DazErer/AttachmentDescriptorCoding.h"

namespace framework {

namespace {

template <class T>
nlohmann::json mirrorValueOrNull(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

dazererkit::KitError logMirrorError(const dazererkit::KitError& error)
{
    // Logs and returns the same error, so a failing path can do both in one return statement.
    qvlogging::LoggerProvider::shared()->error("VelistoMessageModelCodingMirror error " + error.description);
    return error;
}

}  // namespace

dazererkit::KitResult<nlohmann::json> VelistoMessageModelCodingMirror::encode() const
{
    // Refused here because decode requires the name: a record written without it could not be read
    // again.
    if (!conversationName) return dazererkit::dazErerCodingError();
    nlohmann::json json = nlohmann::json::object();
    json["eventIdentifier"] = eventIdentifier.uuidString();
    json["conversationName"] = *conversationName;
    // Unset optionals are written as null, which keeps the key in the record.
    json["deliveryTime"] = mirrorValueOrNull(deliveryTime);
    json["creationDate"] = mirrorValueOrNull(creationDate);
    json["readTime"] = mirrorValueOrNull(readTime);
    json["isErrorMessage"] = isErrorMessage;
    json["state"] = static_cast<int64_t>(state);
    json["sender"] = mirrorValueOrNull(senderName);
    json["receiver"] = mirrorValueOrNull(receiverName);
    json["outgoing"] = outgoing;
    json["content"] = mirrorValueOrNull(content);
    json["secure"] = secure;
    json["attachmentDescriptor"] = attachmentDescriptor ? encodeAttachmentDescriptor(*attachmentDescriptor) : nlohmann::json();
    // Only the path is stored; anything else in the local data is dropped, and decode leaves that
    // second part empty.
    json["localPath"] = localAttachentData ? nlohmann::json(localAttachentData->pathInDocuments) : nlohmann::json();
    json["receiveError"] = receiveError ? dazererkit::encodeReceiveMsgError(*receiveError) : nlohmann::json();
    return json;
}

dazererkit::KitResult<VelistoMessageModelCodingMirror> VelistoMessageModelCodingMirror::decode(const nlohmann::json& json)
{
    using dazererkit::lenientMember;
    if (!json.is_object()) return logMirrorError(dazererkit::decodingError(dazererkit::DecodingErrorCode::typeMismatch, ""));
    auto idText = dazererkit::requiredMember<std::string>(json, "eventIdentifier");
    if (!idText) return logMirrorError(idText.error());
    const auto id = dazererkit::UUID::parse(*idText);
    // Text that is present but does not parse as a UUID counts as corrupt data, distinct from a
    // missing member.
    if (!id) return logMirrorError(dazererkit::decodingError(dazererkit::DecodingErrorCode::dataCorrupted, "eventIdentifier"));
    auto name = dazererkit::requiredMember<std::string>(json, "conversationName");
    if (!name) return logMirrorError(name.error());

    VelistoMessageModelCodingMirror mirror;
    mirror.eventIdentifier = *id;
    mirror.conversationName = std::move(*name);
    mirror.deliveryTime = lenientMember<double>(json, "deliveryTime");
    mirror.creationDate = lenientMember<double>(json, "creationDate");
    mirror.readTime = lenientMember<double>(json, "readTime");
    mirror.isErrorMessage = lenientMember<bool>(json, "isErrorMessage").value_or(false);
    mirror.outgoing = lenientMember<bool>(json, "outgoing").value_or(false);
    mirror.secure = lenientMember<bool>(json, "secure").value_or(false);
    const auto raw = lenientMember<int64_t>(json, "state");
    // Two fallbacks lead to unknown: no usable number at all, and a number that
    // messageStateFromRaw does not map.
    mirror.state = raw ? dazererkit::messageStateFromRaw(*raw).value_or(dazererkit::MessageStateModel::unknown)
                       : dazererkit::MessageStateModel::unknown;
    mirror.senderName = lenientMember<std::string>(json, "sender");
    mirror.receiverName = lenientMember<std::string>(json, "receiver");
    mirror.content = lenientMember<std::string>(json, "content");
    if (const auto it = json.find("attachmentDescriptor"); it != json.end()) {
        // A failed decode is ignored and leaves the descriptor empty. This also covers the null
        // that encode writes: it is no object, so decodeAttachmentDescriptor returns typeMismatch
        // and the message loads without a descriptor.
        if (auto descriptor = decodeAttachmentDescriptor(*it)) mirror.attachmentDescriptor = std::move(*descriptor);
    }
    if (auto path = lenientMember<std::string>(json, "localPath")) mirror.localAttachentData = LocalData{std::move(*path), std::nullopt};
    if (const auto it = json.find("receiveError"); it != json.end()) {
        if (auto error = dazererkit::decodeReceiveMsgError(*it)) mirror.receiveError = std::move(*error);
    }
    return mirror;
}

dazererkit::KitResult<std::string> VelistoMessageModelCodingMirror::jsonText() const
{
    auto json = encode();
    if (!json) return json.error();
    // Invalid UTF-8, such as in message content, is replaced instead of making dump throw, so one
    // bad byte does not stop the message from being saved.
    return json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

dazererkit::KitResult<VelistoMessageModelCodingMirror> VelistoMessageModelCodingMirror::fromJsonText(const std::string& text)
{
    auto json = dazererkit::parseJsonText(text);
    // Only the parse error is logged here, since decode logs its own.
    if (!json) return logMirrorError(json.error());
    return decode(json.value());
}

}  // namespace framework
