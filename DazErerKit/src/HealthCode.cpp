#include "DazErerKit/HealthCode.h"

namespace dazererkit {

std::optional<HealthCode> healthCodeFromRaw(int64_t raw)
{
    if (raw == DuziConstants::HEALTH_CODE_ERROR_BASE) return HealthCode::unknown;
    if (raw >= DuziConstants::HEALTH_CODE_XMPP_AUTH_FAILED && raw <= DuziConstants::HEALTH_CODE_XMPP_DISCONNECTED) {
        return static_cast<HealthCode>(raw);
    }
    return std::nullopt;
}

std::string_view description(HealthCode code)
{
    switch (code) {
    case HealthCode::xmppDisconnected: return "XMPP connection/server unexpected disconnect";
    case HealthCode::xmppHeartBeat: return "XMPP client -> server heartbeat problem";
    case HealthCode::carbonCopy: return "Enable carbon copy failed.";
    case HealthCode::queryMsg: return "Failed to query messages.";
    case HealthCode::deviceListNode: return "Creation of device list node failed.";
    case HealthCode::deviceListCreate: return "Failed to create/update an Omemo device list.";
    case HealthCode::deviceListRead: return "Failed to read Omemo device list.";
    case HealthCode::discoError: return "Handle Disco error";
    case HealthCode::statusNode: return "Creation of global status node failed.";
    case HealthCode::statusRead: return "Failed to read global status.";
    case HealthCode::statusCreate: return "Failed to create/update global status code.";
    case HealthCode::keyBundleNode: return "Creation of Pep key bundle node failed.";
    case HealthCode::keyBundleItem: return "Publishing of Pep key bundle item failed.";
    case HealthCode::xmppDisconnectDone: return "Disconnect done as requested from app";
    case HealthCode::xmppConnectDone: return "Connect to XMPP server done";
    case HealthCode::xmppThreadFailed: return "Cannot create a new XMPP receiver thread";
    case HealthCode::xmppAuthFailed: return "XMPP authentication failed";
    case HealthCode::unknown: break;
    }
    return "Unknown HealthCode";
}

}  // namespace dazererkit
