// The accounts half of the engine on liblinphone: engine accounts under the
// layer's own small ids. The engine has no "register on add" switch of its
// own: an account is added with registration off and the manager turns it on.

#include "../LinphoneStack.h"
#include "../LinphoneStackGlue.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <platform/RetryBackoff.h>
#include <platform/ServerProbe.h>
#include <platform/ServerReturnWatch.h>

#include <linphone/core.h>

#include <algorithm>
#include <cstring>

namespace sip {

namespace {

bool sameEngineText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Whether two credentials occupy the same entry of the engine's list.
bool sameCredentialKey(const LinphoneAuthInfo* a, const LinphoneAuthInfo* b) {
    if (!a || !b) return false;
    return sameEngineText(linphone_auth_info_get_username(a), linphone_auth_info_get_username(b)) &&
           sameEngineText(linphone_auth_info_get_realm(a), linphone_auth_info_get_realm(b)) &&
           sameEngineText(linphone_auth_info_get_domain(a), linphone_auth_info_get_domain(b));
}

constexpr std::int32_t kNoSuchAccount = -2;
constexpr std::int32_t kInvalidParams = -3;
}  // namespace

struct LinphoneStack::StackAccount {
    LinphoneAccount* account = nullptr;
    LinphoneAuthInfo* auth = nullptr;
    bool srtpRequired = false;
    // The waits between registration attempts while the registrar fails.
    platform::RetryBackoff registrationRetry;
    bool registrationRetryPending = false;
    // Tells a pending retry's timer and its watch of the registrar from
    // those of an earlier failure, which are then left to run out.
    std::uint64_t registrationRetryRound = 0;
    ~StackAccount() {
        if (auth) linphone_auth_info_unref(auth);
        if (account) linphone_account_unref(account);
    }
};

void LinphoneStack::forgetAccounts() {
    accounts_.clear();
    registrarPeers_.clear();
}

// The engine itself tries a failed registration again only after a fixed
// minute, so a registrar back from a restart would miss every call for that
// long: the layer tries again sooner, on a bounded back-off with jitter, and
// at once when a registrar that could not be reached takes connections again.
void LinphoneStack::followRegistrationOutcome(std::int32_t id, bool unreachable, bool failed) {
    auto found = accounts_.find(id);
    if (found == accounts_.end()) return;
    StackAccount& entry = *found->second;
    if (!failed) {
        entry.registrationRetry.reset();
        entry.registrationRetryPending = false;
        ++entry.registrationRetryRound;
    }
    if (!unreachable) return;
    const LinphoneAccountParams* params = linphone_account_get_params(entry.account);
    if (!params || !linphone_account_params_get_register_enabled(params) || entry.registrationRetryPending) return;
    entry.registrationRetryPending = true;
    const std::uint64_t round = ++entry.registrationRetryRound;
    const auto wait = entry.registrationRetry.next();
    glueLog(3, "Registration of account %d failed: next attempt in %lld ms", static_cast<int>(id),
            static_cast<long long>(wait.count()));
    std::weak_ptr<bool> alive = alive_;
    Dispatch::sleepForBackground(static_cast<double>(wait.count()) / 1000.0, [this, alive, id, round] {
        SIPDispatch::async([this, alive, id, round] {
            if (alive.lock()) retryRegistration(id, round);
        });
    });
    const LinphoneAddress* server = linphone_account_params_get_server_address(params);
    const char* host = server ? linphone_address_get_domain(server) : nullptr;
    if (host && *host) watchRegistrar(id, round, host, serverPort(entry.account));
}

// A registrar that answers nothing at all (stopped, restarting, its host
// unreachable) refuses or ignores connections; the first connection it takes
// after one it refused is its return. A registrar that takes connections from
// the start but still fails (it answers 5xx, the TLS set-up fails) is not
// watched: the back-off alone paces it, so it is never asked faster.
void LinphoneStack::watchRegistrar(std::int32_t id, std::uint64_t round, std::string host, std::uint16_t port) {
    std::weak_ptr<bool> alive = alive_;
    platform::ServerReturnWatch registrar;
    registrar.later = [](std::chrono::milliseconds after, std::function<void()> probe) {
        Dispatch::sleepForBackground(static_cast<double>(after.count()) / 1000.0, std::move(probe));
    };
    registrar.takesConnections = [host = std::move(host), port]() -> std::optional<bool> {
        return platform::serverTakesConnections(host, port, std::chrono::milliseconds(1000));
    };
    registrar.onOwner = [](std::function<void()> work) { SIPDispatch::async(std::move(work)); };
    registrar.wanted = [this, alive, id, round] {
        if (!alive.lock()) return false;
        auto found = accounts_.find(id);
        if (found == accounts_.end()) return false;
        const StackAccount& entry = *found->second;
        return entry.registrationRetryPending && entry.registrationRetryRound == round;
    };
    registrar.returned = [this, id, round] {
        glueLog(3, "Registrar of account %d takes connections again: registering at once", static_cast<int>(id));
        retryRegistration(id, round);
    };
    platform::startServerReturnWatch(std::move(registrar));
}

void LinphoneStack::retryRegistration(std::int32_t id, std::uint64_t round) {
    auto found = accounts_.find(id);
    if (!core_ || found == accounts_.end()) return;
    StackAccount& entry = *found->second;
    if (!entry.registrationRetryPending || entry.registrationRetryRound != round) return;
    entry.registrationRetryPending = false;
    const LinphoneAccountParams* params = linphone_account_get_params(entry.account);
    if (!params || !linphone_account_params_get_register_enabled(params)) return;
    const LinphoneRegistrationState state = linphone_account_get_state(entry.account);
    if (state == LinphoneRegistrationOk || state == LinphoneRegistrationProgress) return;
    glueLog(3, "Registration of account %d: attempt %d", static_cast<int>(id), entry.registrationRetry.failures() + 1);
    linphone_account_refresh_register(entry.account);
}

Result<std::int32_t> LinphoneStack::addAccount(const StackAccountParams& params) {
    using R = Result<std::int32_t>;
    if (!core_) return R::failure(SIPError::pjError(kEngineFailure));
    if (params.user.empty() || params.host.empty()) return R::failure(SIPError::pjError(kInvalidParams));
    LinphoneFactory* factory = linphone_factory_get();
    const LinphoneTransportType transport = params.tls ? LinphoneTransportTls : LinphoneTransportTcp;
    // Addresses are built part by part: the user part is escaped by the
    // engine, so no character of it can add URI parameters or headers.
    LinphoneAddress* identity = linphone_factory_create_address(factory, "sip:placeholder@localhost");
    LinphoneAddress* server = linphone_factory_create_address(factory, "sip:localhost");
    if (!identity || !server) {
        if (identity) linphone_address_unref(identity);
        if (server) linphone_address_unref(server);
        return R::failure(SIPError::pjError(kInvalidParams));
    }
    for (LinphoneAddress* address : {identity, server}) {
        linphone_address_set_domain(address, params.host.c_str());
        if (params.port) linphone_address_set_port(address, params.port);
        linphone_address_set_transport(address, transport);
    }
    linphone_address_set_username(identity, params.user.c_str());

    LinphoneAccountParams* accountParams = linphone_core_create_account_params(core_);
    linphone_account_params_set_identity_address(accountParams, identity);
    const LinphoneStatus serverSet = linphone_account_params_set_server_address(accountParams, server);
    // Every request of the account goes out through its own server, also a
    // call the engine places for a transfer or a redirect to an address that
    // names another host.
    linphone_account_params_set_outbound_proxy_enabled(accountParams, TRUE);
    linphone_account_params_set_register_enabled(accountParams, FALSE);
    linphone_account_params_set_expires(accountParams, static_cast<int>(params.expires));
    linphone_account_params_set_publish_enabled(accountParams, FALSE);
    // One instance per account across starts: the registrar replaces the
    // binding an earlier start left behind.
    if (!params.instanceId.empty()) {
        const std::string instance = "+sip.instance=\"<urn:uuid:" + params.instanceId + ">\"";
        linphone_account_params_set_contact_parameters(accountParams, instance.c_str());
    }
    const bool anyRealm = params.realm.empty() || params.realm == "*";
    if (!anyRealm) linphone_account_params_set_realm(accountParams, params.realm.c_str());
    if (!params.stun) {
        LinphoneNatPolicy* nat = linphone_core_create_nat_policy(core_);
        linphone_nat_policy_enable_stun(nat, FALSE);
        linphone_nat_policy_enable_ice(nat, FALSE);
        linphone_account_params_set_nat_policy(accountParams, nat);
        linphone_nat_policy_unref(nat);
    }
    linphone_address_unref(server);

    if (serverSet != 0) {
        linphone_address_unref(identity);
        linphone_account_params_unref(accountParams);
        glueLog(2, "Invalid server address for account");
        return R::failure(SIPError::pjError(kInvalidParams));
    }

    auto entry = std::make_shared<StackAccount>();
    const std::string& authUser = params.authUser.empty() ? params.user : params.authUser;
    entry->auth = linphone_factory_create_auth_info(factory, params.user.c_str(), authUser.c_str(),
                                                    params.password.c_str(), nullptr,
                                                    anyRealm ? nullptr : params.realm.c_str(), params.host.c_str());
    linphone_address_unref(identity);
    if (!entry->auth) {
        linphone_account_params_unref(accountParams);
        return R::failure(SIPError::pjError(kInvalidParams));
    }
    linphone_core_add_auth_info(core_, entry->auth);
    entry->account = linphone_core_create_account(core_, accountParams);
    linphone_account_params_unref(accountParams);
    if (!entry->account || linphone_core_add_account(core_, entry->account) != 0) {
        linphone_core_remove_auth_info(core_, entry->auth);
        return R::failure(SIPError::pjError(kEngineFailure));
    }
    linphone_core_set_default_account(core_, entry->account);
    entry->srtpRequired = params.srtpRequired;
    std::int32_t id = 0;
    while (accounts_.count(id)) ++id;
    accounts_[id] = entry;
    return R::success(id);
}

// The registrar of an account is the server the engine connected to for it:
// the far end of each connection the engine opened to the account's server
// port, and the server's address itself when the account names it by
// number. Addresses once seen stay known for the account, so a request
// that arrives while the engine reconnects is not refused.
bool LinphoneStack::fromRegistrar(const PeerAddress& sender) {
    if (!core_) return false;
    // Known addresses only grow, so a known one needs no look at the
    // process's sockets (a walk over every descriptor, on each request).
    auto known = [&] {
        return std::any_of(registrarPeers_.begin(), registrarPeers_.end(),
                           [&](const auto& entry) { return entry.second.count(sender) > 0; });
    };
    if (known()) return true;
    std::map<std::uint16_t, std::vector<std::int32_t>> accountsByPort;
    for (const auto& [id, entry] : accounts_) {
        if (const std::uint16_t port = serverPort(entry->account)) accountsByPort[port].push_back(id);
        const LinphoneAccountParams* params = linphone_account_get_params(entry->account);
        const LinphoneAddress* server = params ? linphone_account_params_get_server_address(params) : nullptr;
        const char* host = server ? linphone_address_get_domain(server) : nullptr;
        if (auto literal = host ? PeerAddress::parse(host) : std::nullopt) registrarPeers_[id].insert(*literal);
    }
    for (const auto& [port, peer] : serverConnectionPeers()) {
        auto owners = accountsByPort.find(port);
        if (owners == accountsByPort.end()) continue;
        for (std::int32_t id : owners->second) registrarPeers_[id].insert(peer);
    }
    return known();
}

bool LinphoneStack::accountRequiresSrtp(std::int32_t id) const {
    auto found = accounts_.find(id);
    return found != accounts_.end() && found->second->srtpRequired;
}

bool LinphoneStack::accountIsValid(std::int32_t id) const { return core_ && accounts_.count(id) > 0; }

Result<StackAccountInfo> LinphoneStack::accountInfo(std::int32_t id) const {
    auto found = accounts_.find(id);
    if (!core_ || found == accounts_.end()) return Result<StackAccountInfo>::failure(SIPError::Code::invalidAccountId);
    LinphoneAccount* account = found->second->account;
    const LinphoneAccountParams* params = linphone_account_get_params(account);
    StackAccountInfo info;
    info.isDefault = linphone_core_get_default_account(core_) == account;
    if (const LinphoneAddress* identity = linphone_account_params_get_identity_address(params)) {
        char* uri = linphone_address_as_string(identity);
        info.accountUri = glueText(uri);
        if (uri) bctbx_free(uri);
    }
    const bool wanted = linphone_account_params_get_register_enabled(params);
    info.hasRegistration = wanted;
    const LinphoneRegistrationState state = linphone_account_get_state(account);
    // The engine does not expose the expiry the server granted: the one asked
    // for stands in while a registration holds or is being renewed.
    if (wanted && (state == LinphoneRegistrationOk || state == LinphoneRegistrationProgress)) {
        info.expires = static_cast<std::uint32_t>(linphone_account_params_get_expires(params));
    }
    const LinphoneErrorInfo* error = linphone_account_get_error_info(account);
    switch (state) {
        case LinphoneRegistrationOk:
        case LinphoneRegistrationCleared:
            info.status = 200;
            info.statusText = "OK";
            break;
        case LinphoneRegistrationProgress:
            info.status = 100;
            info.statusText = "In Progress";
            break;
        case LinphoneRegistrationFailed:
            info.status = error ? linphone_error_info_get_protocol_code(error) : 0;
            info.statusText = error ? glueText(linphone_error_info_get_phrase(error)) : "";
            info.lastError = error ? static_cast<int>(linphone_error_info_get_reason(error)) : -1;
            break;
        default:
            break;
    }
    return Result<StackAccountInfo>::success(info);
}

std::int32_t LinphoneStack::setRegistration(std::int32_t id, bool renew) {
    auto found = accounts_.find(id);
    if (!core_ || found == accounts_.end()) return kNoSuchAccount;
    LinphoneAccount* account = found->second->account;
    const LinphoneAccountParams* current = linphone_account_get_params(account);
    const bool wanted = linphone_account_params_get_register_enabled(current);
    if (renew && wanted) {
        linphone_account_refresh_register(account);
        return 0;
    }
    if (!renew && !wanted) return kEngineFailure;  // nothing to withdraw
    LinphoneAccountParams* changed = linphone_account_params_clone(current);
    linphone_account_params_set_register_enabled(changed, renew ? TRUE : FALSE);
    const LinphoneStatus status = linphone_account_set_params(account, changed);
    linphone_account_params_unref(changed);
    return status == 0 ? 0 : kEngineFailure;
}

std::int32_t LinphoneStack::removeAccount(std::int32_t id) {
    auto found = accounts_.find(id);
    if (!core_ || found == accounts_.end()) return kNoSuchAccount;
    linphone_core_remove_account(core_, found->second->account);
    // The engine keys credentials by user, realm and domain: a replacement
    // account for the same user added before this removal shares them, and
    // dropping them here would fail its next challenge.
    const LinphoneAuthInfo* auth = found->second->auth;
    const bool shared = std::any_of(accounts_.begin(), accounts_.end(), [&](const auto& other) {
        return other.first != id && sameCredentialKey(other.second->auth, auth);
    });
    if (!shared) linphone_core_remove_auth_info(core_, auth);
    accounts_.erase(found);
    registrarPeers_.erase(id);
    return 0;
}

std::int32_t LinphoneStack::defaultAccountId() const {
    if (!core_) return -1;
    return accountIdOf(linphone_core_get_default_account(core_));
}

std::vector<std::int32_t> LinphoneStack::accountIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& [id, entry] : accounts_) ids.push_back(id);
    return ids;
}

std::int32_t LinphoneStack::accountIdOf(LinphoneAccount* account) const {
    if (!account) return -1;
    for (const auto& [id, entry] : accounts_) {
        if (entry->account == account) return id;
    }
    return -1;
}

}  // namespace sip
