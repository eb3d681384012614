#include <pjsipkit/accounts/SIPAccountConfig.h>

#include <pjsipkit/accounts/Account.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace sip {

namespace {

// A float as its shortest text, with ".0" for whole numbers ("600.0", "90.5").
std::string floatText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::uint32_t SIPAccountConfig::registrationExpiry(double sessionTimeout) {
    if (std::isnan(sessionTimeout) || sessionTimeout <= 0) return 600;
    if (sessionTimeout <= 90) return 90;
    constexpr double kLimit = std::numeric_limits<std::int32_t>::max();
    if (sessionTimeout >= kLimit) return static_cast<std::uint32_t>(kLimit);
    return static_cast<std::uint32_t>(sessionTimeout);
}

std::optional<SIPAccountConfig> SIPAccountConfig::make(const std::string& username, const std::string& serverURL,
                                                       const std::string& password, TransportType transportType,
                                                       const std::string& realm, bool srtp, bool stun,
                                                       double sessionTimeout) {
    const std::string user = SIPUriText::trimmed(username);
    const std::string host = SIPUriText::trimmed(serverURL);
    if (user.empty() || host.empty() || password.empty()) return std::nullopt;
    auto server = SIPUriText::parseServer(host);
    if (!server) return std::nullopt;
    SIPAccountConfig config;
    const std::string transport = transportParameter(transportType);
    config.id_ = "sip:" + SIPUriText::escapedUser(user) + "@" + host + transport;
    config.regUri_ = "sip:" + host + transport;
    config.realm_ = realm;
    config.username_ = user;
    config.password_ = password;
    config.srtpRequired_ = srtp;
    config.stunRequired_ = stun;
    config.sessionTimeout_ = sessionTimeout;
    config.host_ = host;
    config.server_ = *server;
    config.transportType_ = transportType;
    return config;
}

std::optional<SIPAccountConfig> SIPAccountConfig::fromAccount(Account& account) {
    const auto user = account.username();
    const auto server = account.serverURL();
    const auto password = account.password();
    if (!user || user->empty() || !server || server->empty() || !password || password->empty()) return std::nullopt;
    if (account.realm().empty()) account.setRealm("*");
    return make(*user, *server, *password, account.transportType(), account.realm(), account.useSRTP(),
                account.shouldUseStun(), account.sessionTimeout());
}

void SIPAccountConfig::apply(Account& account) const {
    account.setUsername(username_);
    account.setPassword(password_);
    account.setServerURL(host_);
    account.setTransportType(transportType_);
    account.setRealm(realm_);
    account.setUseSRTP(srtpRequired_);
    account.setShouldUseStun(stunRequired_);
    account.setSessionTimeout(sessionTimeout_);
}

bool operator==(const SIPAccountConfig& a, const SIPAccountConfig& b) {
    return a.id_ == b.id_ && a.regUri_ == b.regUri_ && a.scheme_ == b.scheme_ && a.realm_ == b.realm_ &&
           a.username_ == b.username_ && a.host_ == b.host_ && a.password_ == b.password_ &&
           a.sessionTimeout_ == b.sessionTimeout_ && a.srtpRequired_ == b.srtpRequired_ &&
           a.transportType_ == b.transportType_;
}

std::string SIPAccountConfig::debugDescription() const {
    return "<SIPAccountConfig regURI:" + regUri_ + " scheme:" + scheme_ + " realm:" + realm_ +
           " username:" + username_ + " sessionTimeout:" + floatText(sessionTimeout_) +
           " srtpReq:" + (srtpRequired_ ? "true" : "false") + " stunReq:" + (stunRequired_ ? "true" : "false") +
           " host:" + host_ + " transportType:" + transportParameter(transportType_) + ">";
}

}  // namespace sip
