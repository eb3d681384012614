#pragma once
// The push-registry stand-in: the operations a receiver of VoIP pushes uses
// (a callback queue, a delegate, the desired push types, the token of a
// type) and the three reports a registry delivers (token updated, token
// invalidated, incoming push with payload, type and completion).
//
// No VoIP push service reaches a Linux desktop: DesktopPushRegistry never
// delivers and says so once per process. FedPushRegistry delivers what its
// owner feeds it (tests, or any other source of pushes), each report on the
// callback queue, only for desired types.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DefaultsValue.h"

namespace platform {

class PushRegistry;

// A push's payload: text keys, JSON-like values.
using PushPayload = DefaultsValue::Dictionary;
using PushToken = std::vector<std::uint8_t>;

class PushRegistryDelegate {
public:
    virtual ~PushRegistryDelegate() = default;
    virtual void pushRegistryDidUpdate(PushRegistry& registry, const PushToken& token, const std::string& type) = 0;
    virtual void pushRegistryDidInvalidatePushToken(PushRegistry& registry, const std::string& type) = 0;
    // `completion` must be called once the push has been handled.
    virtual void pushRegistryDidReceiveIncomingPush(PushRegistry& registry, const PushPayload& payload,
                                                    const std::string& type, std::function<void()> completion) = 0;
};

class PushRegistry {
public:
    // The VoIP push type's text.
    static constexpr const char* kTypeVoIP = "PKPushTypeVoIP";
    // Where reports are delivered (the main queue, typically).
    using CallbackQueue = std::function<void(std::function<void()>)>;

    virtual ~PushRegistry() = default;
    // Held weakly.
    virtual void setDelegate(std::weak_ptr<PushRegistryDelegate> delegate) = 0;
    virtual void setDesiredPushTypes(std::set<std::string> types) = 0;
    virtual std::set<std::string> desiredPushTypes() const = 0;
    // The current token of a type; none when the registry has none.
    virtual std::optional<PushToken> pushToken(const std::string& type) const = 0;
};

// The registry of this desktop: no push service exists, nothing is delivered.
class DesktopPushRegistry final : public PushRegistry {
public:
    explicit DesktopPushRegistry(CallbackQueue queue);
    void setDelegate(std::weak_ptr<PushRegistryDelegate> delegate) override;
    void setDesiredPushTypes(std::set<std::string> types) override;
    std::set<std::string> desiredPushTypes() const override;
    std::optional<PushToken> pushToken(const std::string& type) const override;

private:
    mutable std::mutex mutex_;
    std::set<std::string> types_;
};

// A registry fed by its owner: every fed report reaches the delegate on the
// callback queue, as a push service's would. Made with std::make_shared.
class FedPushRegistry final : public PushRegistry, public std::enable_shared_from_this<FedPushRegistry> {
public:
    explicit FedPushRegistry(CallbackQueue queue);
    void setDelegate(std::weak_ptr<PushRegistryDelegate> delegate) override;
    void setDesiredPushTypes(std::set<std::string> types) override;
    std::set<std::string> desiredPushTypes() const override;
    std::optional<PushToken> pushToken(const std::string& type) const override;

    // Reports of types that are not desired are dropped (a push service
    // sends none of them).
    void feedToken(const PushToken& token, const std::string& type);
    void feedInvalidation(const std::string& type);
    void feedPush(PushPayload payload, const std::string& type, std::function<void()> completion);

private:
    bool desired(const std::string& type) const;
    std::shared_ptr<PushRegistryDelegate> delegate() const;

    CallbackQueue queue_;
    mutable std::mutex mutex_;
    std::weak_ptr<PushRegistryDelegate> delegate_;
    std::set<std::string> types_;
    std::map<std::string, PushToken> tokens_;
};

}  // namespace platform
