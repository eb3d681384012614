/*
 * Adapts a QVServiceManager to the SIPDelegateServiceLink interface, so callers can ask for
 * registration and provisioning without owning the service. Account calls lock a weak reference
 * each time and go to the service or its sipProvisioning(); once the service is gone they do
 * nothing or complete at once. Fetching, log dumps and termination go to optional members of the
 * options, background tasks to the shared BackgroundManager.
 */
#include "BackgroundManager/BackgroundManager.h"
#include "app/Service/CallControlLinks.h"
#include "app/Service/LogSendHelper.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"

namespace app {
namespace {

class ServiceManagerDelegateLink final : public SIPDelegateServiceLink {
public:
    ServiceManagerDelegateLink(std::weak_ptr<QVServiceManager> service, ServiceManagerDelegateLinkOptions options)
        : service_(std::move(service)), options_(std::move(options)) {}

    void registerSIPAccount(RegisterAccountReason reason) override {
        if (auto service = service_.lock()) service->registerSIPAccount(reason);
    }
    void updateReadableName(std::function<void()> completion) override {
        auto service = service_.lock();
        // Completes on the caller's stack when the service is gone, so nobody waits for an answer
        // that cannot come.
        if (!service) return completion();
        // The provisioning result is dropped here: a failed update looks to the caller just like a
        // good one.
        service->sipProvisioning().updateReadableName([completion = std::move(completion)](QVServiceManager::ServiceResult) { completion(); });
    }
    void logCurrentAccounts() override {
        if (auto service = service_.lock()) service->sipProvisioning().logCurrentAccounts();
    }
    std::optional<std::string> accountForRegisterUserName() override {
        auto service = service_.lock();
        if (!service) return std::nullopt;
        // An empty result covers two cases the caller cannot tell apart: the service is gone, or
        // it has no account to register.
        auto config = service->accountForRegister();
        return config ? std::optional<std::string>(config->username) : std::nullopt;
    }
    void requestSIPDataInBackground(framework::AccountSuffix suffix) override {
        if (auto service = service_.lock()) service->sipProvisioning().requestSIPDataInBackground(suffix);
    }
    // The completion gets the failure's text, and nullopt means success. Unlike
    // updateReadableName, a missing service is therefore reported, as "no service".
    void removeMobileSipProvisioning(bool justLocal, std::function<void(std::optional<std::string>)> completion) override {
        auto service = service_.lock();
        if (!service) return completion(std::string("no service"));
        service->sipProvisioning().removeMobileSipProvisioning(justLocal, [completion = std::move(completion)](QVServiceManager::ServiceResult r) {
            completion(r.ok() ? std::nullopt : std::optional<std::string>(r.error().localizedDescription()));
        });
    }
    void clearLastSIPRegisterTryDate() override {
        if (auto service = service_.lock()) service->resetLastSIPRegisterTryDate();
    }
    void performFetch(double afterSeconds) override {
        // Without the hook the request is dropped silently; sendDump and terminateApplication
        // treat their options alike.
        if (options_.performFetch) options_.performFetch(afterSeconds);
    }
    void sendDump(const std::string& dump) override {
        if (options_.logSendHelper) options_.logSendHelper->sendDump(dump);
    }
    // No push reaches the desktop: the token stays empty and nothing is registered with the server.
    void updateVoipPushToken(const std::optional<std::string>&) override {}
    // The identifier is the only tie between start and end: the start's result is discarded, so
    // endBackgroundTask must get the same string.
    void startBackgroundTask(const std::string& identifier) override {
        (void)backgroundmanager::BackgroundManager::shared().startBackgronudTask(identifier);
    }
    void endBackgroundTask(const std::string& identifier) override {
        backgroundmanager::BackgroundManager::shared().endBackgroundTask(identifier);
    }
    void terminateApplication() override {
        if (options_.terminate) options_.terminate();
    }

private:
    // Weak, so that a link kept by others does not keep the service alive; a lock holds it just
    // for the length of one call.
    std::weak_ptr<QVServiceManager> service_;
    ServiceManagerDelegateLinkOptions options_;
};

}  // namespace

std::shared_ptr<SIPDelegateServiceLink> makeServiceManagerDelegateLink(std::weak_ptr<QVServiceManager> service,
                                                                       ServiceManagerDelegateLinkOptions options) {
    return std::make_shared<ServiceManagerDelegateLink>(std::move(service), std::move(options));
}

}  // namespace app
