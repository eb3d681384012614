#pragma once
// The health codes of the library's health reports that the chat client
// tells apart, with their display texts. -800 is `unknown`; -818, -819 and
// every other number have no case.

#include <cstdint>
#include <optional>
#include <string>

namespace dazererkit {

enum class HealthCode : int32_t {
    xmppDisconnected = -801,
    xmppHeartBeat = -802,
    carbonCopy = -803,
    queryMsg = -804,
    deviceListNode = -805,
    deviceListCreate = -806,
    deviceListRead = -807,
    discoError = -808,
    statusNode = -809,
    statusRead = -810,
    statusCreate = -811,
    keyBundleNode = -812,
    keyBundleItem = -813,
    xmppDisconnectDone = -814,
    xmppConnectDone = -815,
    xmppThreadFailed = -816,
    xmppAuthFailed = -817,
    unknown = -800,
};

// HealthCode(rawValue:): -800 to -817 give their case, every other number none.
std::optional<HealthCode> healthCodeFromRaw(int64_t raw);
// The display text of the case.
std::string description(HealthCode code);

}  // namespace dazererkit
