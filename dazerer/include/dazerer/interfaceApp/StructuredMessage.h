#pragma once
// The JSON texts that the engine writes and reads around a message: the
// structured payload {"ms","s":{"a","m"},"su"} inside every secure message,
// the send status handed to the state-report callback, and message ids.
#include <cstdint>
#include <string>

#include "dazerer/interfaceApp/CmdQueueInfo.h"

namespace duzi {

inline constexpr const char* STRUCT_MSG = "ms";
inline constexpr const char* STRUCT_SUBJECT = "su";
inline constexpr const char* STRUCT_SUPPLEMENT = "s";
inline constexpr const char* STRUCT_SUPP_ATTACHMENT = "a";
inline constexpr const char* STRUCT_SUPP_ATTRIBUTE = "m";

// The attributes of the ping command that the engine sends to devices it has
// just reset or found.
inline constexpr const char* PING_COMMAND = "{\"cmd\":{\"command\": \"ping\"}}";

// Compact JSON with "ms" and "su"; "s" only when attachment or attributes
// are not empty. Cannot fail.
std::string createStructuredMsg(const std::string& message, const std::string& subject,
                                const std::string& attachment, const std::string& attributes);

// Reads a structured payload (outside input, bounded). SUCCESS, or
// CORRUPT_DATA for malformed JSON, a non-object, or a missing or non-string
// "ms" or "su"; the out texts are then unchanged. supplement receives the
// compact JSON of "s" when present, else keeps what the caller gave.
int32_t parseStructuredMsg(const std::string& payload, std::string& message, std::string& subject,
                           std::string& supplement);

// {"address","msg_id","msg_type","status_code"} of a send job's result.
std::string createSendStatusJson(const CmdQueueInfo_& job, int32_t code, int32_t messageType);

// Upper-case time-based UUID text, 36 characters.
std::string generateMsgIdTime();

} // namespace duzi
