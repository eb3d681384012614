#pragma once
// The server's provisioning answer as the two records the login stores: the
// account information and the chat account. Both passwords of the answer
// are fingerprinted under one shared salt on the way.

#include <utility>

#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"
#include "framework/Keychain/AuthInfo.h"
#include "framework/Keychain/IMUserData.h"

namespace qvlogging {
class Logger;
}

namespace app {

class SecretFingerprint;

inline constexpr std::int64_t kRestAuthInfoRpcVersion = -10;

std::pair<framework::AuthInfo, framework::IMUserData> convertAuthInfo(const velisto::AuthenticationInfoResponseDTO& answer,
                                                                      SecretFingerprint& fingerprints,
                                                                      qvlogging::Logger& logger);

}  // namespace app
