#pragma once
// The health codes of the library's health reports that the engine tells
// apart, with their display texts. -818 and -819 have no case.

#include <cstdint>
#include <optional>
#include <string_view>

#include "DazErerKit/DuziConstants.h"

namespace dazererkit {

enum class HealthCode : int32_t {
    xmppDisconnected = DuziConstants::HEALTH_CODE_XMPP_DISCONNECTED,
    xmppHeartBeat = DuziConstants::HEALTH_CODE_XMPP_HEARTBEAT,
    carbonCopy = DuziConstants::HEALTH_CODE_CARBON_COPY,
    queryMsg = DuziConstants::HEALTH_CODE_QUERY_MSG,
    deviceListNode = DuziConstants::HEALTH_CODE_DEVICE_LIST_NODE,
    deviceListCreate = DuziConstants::HEALTH_CODE_DEVICE_LIST_CREATE,
    deviceListRead = DuziConstants::HEALTH_CODE_DEVICE_LIST_READ,
    discoError = DuziConstants::HEALTH_CODE_DISCO_ERROR,
    statusNode = DuziConstants::HEALTH_CODE_STATUS_NODE,
    statusRead = DuziConstants::HEALTH_CODE_STATUS_READ,
    statusCreate = DuziConstants::HEALTH_CODE_STATUS_CREATE,
    keyBundleNode = DuziConstants::HEALTH_CODE_KEY_BUNDLE_NODE,
    keyBundleItem = DuziConstants::HEALTH_CODE_KEY_BUNDLE_ITEM,
    xmppDisconnectDone = DuziConstants::HEALTH_CODE_XMPP_DISCONNECT_DONE,
    xmppConnectDone = DuziConstants::HEALTH_CODE_XMPP_CONNECT_DONE,
    xmppThreadFailed = DuziConstants::HEALTH_CODE_XMPP_THREAD_FAILED,
    xmppAuthFailed = DuziConstants::HEALTH_CODE_XMPP_AUTH_FAILED,
    unknown = DuziConstants::HEALTH_CODE_ERROR_BASE,
};

// -801 to -817 and -800 give their case; any other number none.
std::optional<HealthCode> healthCodeFromRaw(int64_t raw);
inline int32_t rawValue(HealthCode code) { return static_cast<int32_t>(code); }
std::string_view description(HealthCode code);

}  // namespace dazererkit
