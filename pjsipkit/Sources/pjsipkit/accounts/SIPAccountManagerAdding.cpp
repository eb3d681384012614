// Adding accounts: reuse of a listed account with the same configuration,
// removal of the others, and the addition of a new account to the engine.

#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/accounts/SIPInstanceIdentifiers.h>

#include "AccountsLog.h"

#include <pjsipkit/OneTimeCallableClosure.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStack.h>

#include <cstdio>
#include <sstream>

namespace sip {

using namespace accountslog;

void SIPAccountManager::addAcccountWithConfigation(SIPAccountConfig config, bool removeOtherAccounts,
                                                   std::optional<double> expirationToPreventReregister,
                                                   AccountCompletion completion) {
    std::weak_ptr<SIPAccountManager> weak = weak_from_this();
    // Called once: a wait on the worker that gives up may see the work end later.
    auto once = std::make_shared<OneTimeCallableClosure<Result<AccountPtr>>>(std::move(completion));
    completion = [once](Result<AccountPtr> result) { once->call(std::move(result)); };
    workingQueue_.asyncBarrier([weak, config, removeOtherAccounts, expirationToPreventReregister, completion] {
        info("Will add account form Configuration.", "addAcccountWithConfigation");
        // The body needs a running engine: wait for it here, on the working
        // queue, so additions stay one at a time.
        if (auto started = SIPRuntimeManager::ensureStarted(); !started) {
            completion(Result<AccountPtr>::failure(started.error()));
            return;
        }
        const bool ran = SIPDispatch::syncOnWorkerThread([weak, config, removeOtherAccounts,
                                                          expirationToPreventReregister, completion] {
            auto self = weak.lock();
            if (!self) {
                completion(Result<AccountPtr>::failure(SIPError::Code::missingAccount));
                return;
            }
            if (auto hook = self->hooks().reapplyCodecPriorities) hook();
            for (const auto& account : self->allAccounts()) {
                auto existing = SIPAccountConfig::fromAccount(*account);
                if (existing && *existing == config) {
                    info("Found account to register", "addAcccountWithConfigation");
                    const auto expiration = account->expiration();
                    if (expirationToPreventReregister && expiration && *expirationToPreventReregister <= *expiration) {
                        completion(Result<AccountPtr>::success(account));
                    } else {
                        self->addRegisterTask(account, [account, completion](Result<void> registered) {
                            if (!registered) {
                                error("Could not Register account " + registered.error().description(),
                                      "addAcccountWithConfigation");
                                completion(Result<AccountPtr>::failure(registered.error()));
                                return;
                            }
                            info("Did not add account. Account was already added. Did Register account",
                                 "addAcccountWithConfigation");
                            completion(Result<AccountPtr>::success(account));
                        });
                    }
                    return;
                }
                if (removeOtherAccounts) {
                    std::ostringstream description;
                    description << "<Account: " << static_cast<const void*>(account.get()) << ">";
                    info("Removing Account " + description.str(), "addAcccountWithConfigation");
                    self->remove(account, [](Result<void>) {});
                }
            }
            self->internalAdd(config, true, completion);
            info("Did add Account. Completion should be called", "addAcccountWithConfigation");
        });
        if (!ran) completion(Result<AccountPtr>::failure(SIPError::Code::timeout));
    });
}

void SIPAccountManager::internalAdd(const SIPAccountConfig& config, bool autoRegister, AccountCompletion completion) {
    StackAccountParams params;
    params.user = config.username();
    params.host = config.server().bareHost();
    params.port = config.server().port;
    params.tls = config.transportType() == TransportType::TLS;
    params.authUser = config.username();
    params.password = config.password();
    params.realm = config.realm();
    params.expires = SIPAccountConfig::registrationExpiry(config.sessionTimeout());
    params.srtpRequired = config.srtpRequired();
    params.stun = config.stunRequired();
    params.ipv6 = SIPSettings::shared().useIPv6();
    params.instanceId = SIPInstanceIdentifiers().instanceFor(config.id());
    if (SIPSettings::shared().logApiCalls()) SIPEventHelper::shared().report(SIPEventHelper::Event::apiCallAddAccount);
    SIPStack* engine = stack();
    auto added = engine ? engine->addAccount(params) : Result<std::int32_t>::failure(SIPError::pjError(-1));
    info("string " + config.id(), "internal_add(accountConfig:autoRegister:completion:)");
    if (!added) {
        const std::int32_t status = added.error().code() == SIPError::Code::pjError ? added.error().status() : -1;
        warning("Error in adding Account " + std::to_string(status), "internal_add(accountConfig:autoRegister:completion:)");
        warning("Error with uri " + config.id(), "internal_add(accountConfig:autoRegister:completion:)");
        completion(Result<AccountPtr>::failure(added.error()));
        return;
    }
    const std::int32_t id = added.value();
    auto account = std::make_shared<Account>();
    config.apply(*account);
    account->setPjsuaAccountId(id);
    {
        std::lock_guard lock(mutex_);
        configs_.insert_or_assign(id, config);
        for (auto it = allAccounts_.begin(); it != allAccounts_.end(); ++it) {
            if ((*it)->pjsuaAccountId() == id) {
                allAccounts_.erase(it);
                break;
            }
        }
        allAccounts_.push_back(account);
    }
    if (!autoRegister) {
        completion(Result<AccountPtr>::success(account));
        return;
    }
    std::lock_guard lock(account->objectLock());
    internalRegister(account, [account, completion](Result<void> registered) {
        if (registered) completion(Result<AccountPtr>::success(account));
        else completion(Result<AccountPtr>::failure(registered.error()));
    });
}

}  // namespace sip
