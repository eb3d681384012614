/*
 * Converts a ReceiveMsgErrorModel to a JSON object and back, reporting a bad input as an error
 * result. Text passes three gates in order, UTF-8, JSON syntax, then object shape and members, and
 * each gate has its own error. The encoder and the decoder must agree on the seven key names,
 * which differ from the field names.
 */
#include "DazErerKit/ReceiveMsgErrorModel.h"

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DecodingError.h"
#include "DazErerKit/JsonText.h"
#include "platform/Utf8.h"

namespace dazererkit {

nlohmann::json encodeReceiveMsgError(const ReceiveMsgErrorModel& model)
{
    return nlohmann::json{{"address", model.address},         {"dev_id", model.deviceID},
                          {"msg_id", model.messageID},        {"msg_type", model.messageTYPE},
                          {"sqlErrorCode", model.sqlCODE},    {"status_code", model.statusCODE},
                          {"status_msg", model.statusMSG}};
}

KitResult<ReceiveMsgErrorModel> decodeReceiveMsgError(const nlohmann::json& json)
{
    // A parsed array such as [1] stops here, so it is reported as a wrong type and not as a
    // missing address.
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    auto address = requiredMember<std::string>(json, "address");
    if (!address) return address.error();
    auto deviceID = requiredMember<std::string>(json, "dev_id");
    if (!deviceID) return deviceID.error();
    auto messageID = requiredMember<std::string>(json, "msg_id");
    if (!messageID) return messageID.error();
    auto messageTYPE = requiredMember<int64_t>(json, "msg_type");
    if (!messageTYPE) return messageTYPE.error();
    auto sqlCODE = requiredMember<int64_t>(json, "sqlErrorCode");
    if (!sqlCODE) return sqlCODE.error();
    auto statusCODE = requiredMember<int64_t>(json, "status_code");
    if (!statusCODE) return statusCODE.error();
    auto statusMSG = requiredMember<std::string>(json, "status_msg");
    if (!statusMSG) return statusMSG.error();
    // The values are placed by position. Three neighbouring int64_t fields would swap silently if
    // the struct's order changed.
    return ReceiveMsgErrorModel{*address, *deviceID, *messageID, *messageTYPE, *sqlCODE, *statusCODE, *statusMSG};
}


KitResult<ReceiveMsgErrorModel> decodeReceiveMsgErrorFromString(std::string_view text)
{
    if (!platform::isValidUtf8(text)) return dazErerCodingError();
    auto parsed = parseJsonText(text);
    if (!parsed) return decodingError(DecodingErrorCode::dataCorrupted, "");
    return decodeReceiveMsgError(parsed.value());
}

}  // namespace dazererkit
