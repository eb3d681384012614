/*
 * Copies one authentication answer into a login record and a chat record, after handing both
 * passwords with their lengths to the fingerprint helper.
 */
#include "app/Service/AuthInfoConversion.h"

#include "app/Util/SecretFingerprint.h"

namespace app {
namespace {

// Counts UTF-8 code points by leaving out continuation bytes (10xxxxxx): "é" is the bytes C3 A9
// and counts as 1, not 2.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::pair<framework::AuthInfo, framework::IMUserData> convertAuthInfo(const velisto::AuthenticationInfoResponseDTO& answer,
                                                                      SecretFingerprint& fingerprints,
                                                                      qvlogging::Logger& logger) {
    // One new salt per call serves both prints, so the two can be compared with each other within
    // a call.
    const std::string salt = SecretFingerprint::newSalt();
    fingerprints.saltedPrint(logger, "LoadedAuthInfoIM " + std::to_string(characterCount(answer.imPassword)), answer.imPassword,
                             salt);
    fingerprints.saltedPrint(logger, "LoadedAuthInfoSIP  " + std::to_string(characterCount(answer.sipPassword)),
                             answer.sipPassword, salt);
    framework::IMUserData chat(answer.imServer, answer.imUserName, answer.imPassword, answer.attachmentServer);
    framework::AuthInfo info;
    info.displayName = answer.displayName;
    info.imUserName = answer.imUserName;
    // The context is text, so a missing customer number becomes "-1" while a number such as 42
    // becomes "42".
    info.context = answer.customerId ? std::to_string(*answer.customerId) : "-1";
    info.sipUserName = answer.sipUserName;
    info.sipServer = answer.sipServer;
    info.wsUrl = answer.wsUrl;
    info.sipPassword = answer.imPassword;
    info.imServer = answer.imServer;
    info.rpcVersion = kRestAuthInfoRpcVersion;
    return {std::move(info), std::move(chat)};
}

}  // namespace app
