// The service object's SIP registration: throttled requests, the account
// prepared from the provisioned data, retries, and the codec reset.
#include <cmath>
#include <cstdio>

#include "QVLogging/Logger.h"
#include "VIDodidOvar/Endpoint.h"
#include "VIDodidOvar/SimpleThrotteler.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "pjsipkit/UUID.h"
#include "pjsipkit/accounts/Account.h"

namespace app {
namespace {

// Lines of the SIP extension carry its source name and the operation.
std::string sipLine(const char* operation, const std::string& text) {
    return std::string("[QVServiceManager+SIP] ") + operation + ": " + text;
}

std::string decimalSeconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
    return buffer;
}

}  // namespace

void PushLog(qvlogging::Logger& log, const std::string& message) { log.verbose(sipLine("PushLog(_:)", message)); }

std::shared_ptr<sip::Account> QVServiceManager::account() const {
    std::lock_guard lock(mutex_);
    return account_;
}

std::optional<std::string> QVServiceManager::currentlySelectedCodecString() const {
    std::lock_guard lock(mutex_);
    return currentlySelectedCodecString_;
}

void QVServiceManager::registerSIPAccount(RegisterAccountReason reason) {
    static constexpr const char* op = "registerSIPAccount(reason:)";
    log().info(sipLine(op, "Will try register. with timeinterval " + rawValue(reason)));
    const double interval = throttleInterval(reason);
    const auto now = platform::MainQueue::clock()->now();
    bool pass;
    bool deferChange = false;
    double waited = 0;
    {
        // Tested and set in one step, so racing requests let one through.
        std::lock_guard lock(mutex_);
        if (lastSIPRegisterTryDate_) waited = std::abs(std::chrono::duration<double>(now - *lastSIPRegisterTryDate_).count());
        pass = !lastSIPRegisterTryDate_ || waited >= interval;
        if (pass) lastSIPRegisterTryDate_ = now;
        if (!pass && carriesAccountChange(reason)) {
            // One deferred registration serves every change held meanwhile.
            deferChange = !heldAccountChange_;
            heldAccountChange_ = reason;
        }
    }
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    if (pass) {
        env_.background([weakSelf, reason] {
            if (auto self = weakSelf.lock()) self->registerSIPAccountStep(reason);
        });
        return;
    }
    const std::string text = "Last SIP Register less than " + decimalSeconds(interval) + " secodns. will not register.";
    log().info(sipLine(op, text));
    if (carriesAccountChange(reason)) {
        // The state check below only asks whether the account is
        // registered, not with which data: a changed port or a new password
        // held back here would never reach the registrar.
        if (deferChange) {
            log().info(sipLine(op, "The held request changes the account: it registers once the interval has passed."));
            platform::MainQueue::asyncAfter(
                std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(interval - waited)),
                [weakSelf] {
                    auto self = weakSelf.lock();
                    if (!self) return;
                    std::optional<RegisterAccountReason> held;
                    {
                        std::lock_guard lock(self->mutex_);
                        held.swap(self->heldAccountChange_);
                    }
                    if (held) self->registerSIPAccount(*held);
                });
        }
        return;
    }
    vidodidovar::SimpleThrotteler::throttle(kAccountCheckThrottleKey, interval,
                                            {vidodidovar::SimpleThrotteler::ActionTime::atEnd}, [weakSelf] {
                                                if (auto self = weakSelf.lock()) self->checkForAccountStateInTrottle();
                                            });
    if (reason == RegisterAccountReason::push) log().error(sipLine(op, text));
}

void QVServiceManager::resetLastSIPRegisterTryDate() {
    std::lock_guard lock(mutex_);
    lastSIPRegisterTryDate_.reset();
}

void QVServiceManager::checkForAccountStateInTrottle() {
    // The layer reads its default account on its worker and waits for it:
    // never from the main queue, where the throttle ends.
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    env_.background([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->env_.sipLink->defaultAccount([weakSelf](sip::Result<SIPRegistrationLink::AccountPtr> result) {
                if (auto owner = weakSelf.lock()) owner->judgeDefaultAccount(result);
            });
        }
    });
}

void QVServiceManager::judgeDefaultAccount(const sip::Result<std::shared_ptr<sip::Account>>& result) {
    static constexpr const char* op = "checkForAccountStateInTrottle()";
    if (!result) {
        log().error(sipLine(op, "Error getting Default Account " + result.error().description() + ". Retry Registration."));
        return registerSIPAccount(RegisterAccountReason::retryError);
    }
    if (result.value() && result.value()->hasRegistration()) {
        log().info(sipLine(op, "Checking for Account state. Account is registered. Everything Okay."));
        return;
    }
    log().info(sipLine(op, "Checking for Account state. Account is not Registered registered. Retry Registration."));
    registerSIPAccount(RegisterAccountReason::retryError);
}

void QVServiceManager::replaceRegisterRetryTimer(RegisterAccountReason reason) {
    // Runtime timers cannot be cancelled: a newer generation makes every
    // earlier timer a no-op, so at most one retry fires.
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++registerRetryGeneration_;
    }
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    platform::MainQueue::asyncAfter(
        std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(kRegisterRetryDelay)),
        [weakSelf, generation, reason] {
            auto self = weakSelf.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                if (self->registerRetryGeneration_ != generation) return;
            }
            self->registerSIPAccount(reason);
        });
}

void QVServiceManager::registerSIPAccountStep(RegisterAccountReason reason) {
    PushLog(log(), "Register SIP Account (QVServiceManager)");
    if (env_.sipLink->isOneCallActive()) {
        if (reason == RegisterAccountReason::push)
            log().error(sipLine("registerSIPAccount(reason:)", "Call is Active. Will retry again in 5 Seconds."));
        replaceRegisterRetryTimer(RegisterAccountReason::retryCallActive);
        return;
    }
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    env_.background([weakSelf, reason] {
        if (auto self = weakSelf.lock()) self->runRegistrationTask(reason);
    });
}

void QVServiceManager::runRegistrationTask(RegisterAccountReason reason) {
    static constexpr const char* op = "registerSIPAccount(reason:)";
    // A login read late meanwhile leaves this registration to this run.
    std::optional<VelistoAccountConfig> config;
    registrationRecord_.read([&] {
        config = accountForRegister();
        return config.has_value();
    });
    auto giveUp = [this, reason] {
        if (reason == RegisterAccountReason::push) log().error(sipLine(op, "Missing Account Config in Register for Push."));
        env_.sipLink->removeAllAccounts([](sip::Result<void>) {});
        log().error(sipLine(op, "No Account for SIP. Will now remove all accounts"));
        env_.errorStateStore->set(AppErrorState::notEnabled, AppErrorStateStore::Key::sip);
    };
    if (!config) return giveUp();
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    auto whenReady = env_.whenSIPRuntimeReady;
    if (!whenReady) {
        // This runs on a background queue, where waiting for the engine is
        // allowed; a failed start shows as a failed addition and its retry.
        whenReady = [](std::function<void()> work) {
            (void)sip::SIPRuntimeManager::ensureStarted();
            work();
        };
    }
    whenReady([weakSelf, config = *config, reason, giveUp] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto made = sip::SIPAccountConfig::make(config.username, config.serverURL, config.password,
                                                config.transportType, "*", config.srtp, true, 90);
        if (!made) return giveUp();
        self->log().info(sipLine(op, "Will now Register Account " + rawValue(reason)));
        if (reason == RegisterAccountReason::push)
            self->log().error(sipLine(op, "Register SIP Account For Push. Server: " + config.serverURL));
        self->env_.sipLink->addAccount(std::move(*made), [weakSelf, config](sip::Result<SIPRegistrationLink::AccountPtr> result) {
            auto strong = weakSelf.lock();
            if (!strong) return;
            PushLog(strong->log(), "Neuregistrieren account Account " + config.description() + " erfolgreich " +
                                       (result ? "true" : "false"));
            if (!result) {
                strong->log().error(sipLine(op, "Fehler beim Registrieren der SIP Accounts. Retry in 5 Sekunden. " +
                                                    result.error().description()));
                return strong->replaceRegisterRetryTimer(RegisterAccountReason::retryError);
            }
            const auto& added = result.value();
            const bool registered = added && added->hasRegistration();
            strong->log().info(sipLine(op, std::string("Did Register Account. Has now Registration: ") +
                                               (registered ? "true" : "false")));
            if (!registered) {
                strong->log().error(sipLine(
                    op, "Success in Account Adding. Account has no Registation. Probably because of Registration Rule"));
                strong->log().error(sipLine(op, "Will restet last registration Time"));
            }
            std::lock_guard lock(strong->mutex_);
            // Held back by the registration rules: the next request of any
            // reason passes the throttle.
            if (!registered) strong->lastSIPRegisterTryDate_.reset();
            strong->account_ = added;
        });
    });
}

std::optional<VelistoAccountConfig> QVServiceManager::accountForRegister() {
    std::optional<framework::SIPUserData> data;
    if (env_.desktopBuild) {
        if (keychain().ipTelephonyActiveMac()) data = keychain().sipUserDataForMac();
    } else {
        data = keychain().sipUserData();
    }
    if (!data || !data->isValid()) return std::nullopt;
    const auto transport = RegistrationTransport::from(sharedDefaults());
    std::string server = data->host();
    if (auto port = sharedDefaults().overrideSIPPort.wrappedValue(); port && !port->empty())
        server = vidodidovar::replace(server, *port);
    if (transport.transportType == sip::TransportType::TLS && data->tlsPort != 0)
        server = vidodidovar::replace(server, std::to_string(data->tlsPort));
    VelistoAccountConfig config{data->username(), server, data->password(), transport.transportType, transport.srtp};
    for (const auto& prefix : env_.testAccountPrefixes) {
        if (!prefix.empty() && config.username.rfind(prefix, 0) == 0) {
            log().info(sipLine("accountForRegister", "using account " + config.username + " " + config.serverURL + " " +
                                                         transportName(config.transportType) + " * " +
                                                         (config.srtp ? "true" : "false") + " true 90"));
            break;
        }
    }
    return config;
}

void QVServiceManager::checkMicrophonePermission(std::shared_ptr<AlertPresenterLink> screen) {
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    platform::MainQueue::async([weakSelf, screen] {
        auto self = weakSelf.lock();
        if (!self || !self->env_.recordPermission) return;  // no permission model: granted
        using Permission = RecordPermissionLink::Permission;
        const auto permission = self->env_.recordPermission->recordPermission();
        if (permission == Permission::denied) {
            if (!screen) return;
            using framework::L10n;
            AlertModel alert;
            alert.title = L10n::microphonePermissionTitle();
            alert.message = L10n::missingPermissionsIOS(self->env_.bundleName);
            alert.actions.push_back({L10n::ignore(), AlertAction::Style::cancel, nullptr});
            alert.actions.push_back({L10n::ueberpruefen(), AlertAction::Style::defaultStyle,
                                     [screen](const AlertAction&) { screen->openAppSettings(); }});
            screen->present(std::move(alert), sip::UUID::random().toString(), true);
            return;
        }
        if (permission != Permission::undetermined) return;
        self->updateLoggedIn();
        if (!self->loggedIn()) return;
        const bool configured =
            self->env_.desktopBuild ? self->keychain().ipTelephonyActiveMac() : self->accountForRegister().has_value();
        if (!configured) return;
        self->env_.recordPermission->requestRecordPermission([](bool) {});
    });
}

void QVServiceManager::resetCodecInPJSUA(bool currentlyBadNetwork, std::function<void(CodecChangeResult)> completion) {
    const auto setting =
        currentlyBadNetwork ? sharedDefaults().badNetworkCodec.wrappedValue() : sharedDefaults().preferedCodec.wrappedValue();
    const std::string codec = codecText(setting);
    bool noChange;
    {
        std::lock_guard lock(mutex_);
        noChange = !currentlySelectedCodecString_ || *currentlySelectedCodecString_ == codec;
        currentlySelectedCodecString_ = codec;
    }
    const auto result = noChange ? CodecChangeResult::noChangeNeeded : CodecChangeResult::didChangeCodec;
    log().error(sipLine("resetCodecInPJSUA(currentlyBadNetwork:completion:)",
                        "REACHLOG Neuer Codec : " + codec + " with Change: " + rawValue(result)));
    auto link = env_.sipLink;
    env_.background([link, codec, result, completion = std::move(completion)] {
        link->setOnlyCodec(codec, [result, completion] {
            platform::MainQueue::async([result, completion] {
                if (completion) completion(result);
            });
        });
    });
}

}  // namespace app
