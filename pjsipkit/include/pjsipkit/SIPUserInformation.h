#pragma once
// Display text of the reason a call ended, from its SIP final status code.

#include <cstdint>
#include <optional>
#include <string>

namespace sip {

namespace SIPUserInformation {

// The string-table key for the code, or none for codes outside the table.
// 486 has a key only when `incomingBusy` is false.
std::optional<std::string> callEndReasonKey(std::uint32_t statusCode, bool incomingBusy);
// The localized text of that key, or none.
std::optional<std::string> callEndReason(std::uint32_t statusCode, bool incomingBusy);

}  // namespace SIPUserInformation

}  // namespace sip
