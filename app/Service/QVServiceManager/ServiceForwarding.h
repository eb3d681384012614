#pragma once
// The service object's call forwarding: the dial plan's redirect rules,
// read from the server on every visit (nothing cached) and written back as
// a whole list. The service object owns it; a caller that holds only the
// service object's pointer reaches it through serviceForwarding().

#include <functional>
#include <memory>
#include <vector>

#include "VelistoRestConnector/Result.h"
#include "app/Models/Redirection.h"
#include "framework/ServerSettings/QVServiceManagerError.h"

namespace app {

class QVServiceManager;

class ServiceForwarding {
public:
    using ServiceResult = velisto::Result<velisto::Unit, framework::QVServiceManagerError>;
    using RedirectionsResult = velisto::Result<std::vector<Redirection::Ptr>, framework::QVServiceManagerError>;

    // `owner` outlives this object (it holds it).
    explicit ServiceForwarding(QVServiceManager& owner) : owner_(owner) {}
    ServiceForwarding(const ServiceForwarding&) = delete;
    ServiceForwarding& operator=(const ServiceForwarding&) = delete;

    // The rules from the server's dial plan, in the server's order.
    void loadUmleitungen(std::function<void(RedirectionsResult)> completion);
    // Replaces the rules on the server (API version 3 or later).
    void save(const std::vector<Redirection::Ptr>& umleitungen, std::function<void(ServiceResult)> completion);

private:
    QVServiceManager& owner_;
};

// The forwarding of `manager`, sharing its ownership (none for none).
std::shared_ptr<ServiceForwarding> serviceForwarding(const std::shared_ptr<QVServiceManager>& manager);

}  // namespace app
