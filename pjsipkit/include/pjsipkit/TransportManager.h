#pragma once
// The list of engine transports on which the SIP layer holds a reference: a
// transport enters when the engine reports it connected (one reference taken),
// gives its reference back when reported shut down, and leaves when reported
// destroyed. resetAll() shuts every listed transport down at once and gives
// back the references still held. A new transport whose description holds a
// bracketed IPv6 address is reported to the delegate with a NAT64 prefix.
//
// The manager never gives back more references than it took: one per
// transport, at its first "connected".

#include <pjsipkit/SIPServiceManager.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sip {

// One transport of the engine, as the manager sees it.
class StackTransport {
public:
    virtual ~StackTransport() = default;
    // The engine's description of the transport, when it has one.
    virtual std::optional<std::string> info() const = 0;
    // Length of its socket addresses: 16 for IPv4, 28 or more for IPv6.
    virtual int addrLen() const = 0;
    virtual void addRef() = 0;
    virtual void decRef() = 0;
    // Closes the transport's connections; 0 on success, else an engine status.
    virtual int shutdown() = 0;
};

class TransportManager;

class TransportManagerDelegate {
public:
    virtual ~TransportManagerDelegate() = default;
    virtual void transportManagerDidCreateTransportWithInfo(TransportManager& manager, const std::string& address,
                                                            const std::string& nat64Prefix) = 0;
    virtual void transportManagerDidCreateTransport(TransportManager& manager) = 0;
};

class TransportManager : public CoreSIPTransportManager {
public:
    enum class State { connected = 0, disconencted = 1, shutdown = 2, destroy = 3 };

    explicit TransportManager(std::weak_ptr<TransportManagerDelegate> delegate = {});

    // Engine state values 0..3; any other value is ignored. `port` is unused.
    void onTransportState(std::int32_t port, const std::shared_ptr<StackTransport>& transport, int state) override;
    virtual void registerTransport(const std::shared_ptr<StackTransport>& transport, State state);
    void resetAll() override;

    std::vector<std::shared_ptr<StackTransport>> transports() const;

    // "0x" and 16 lower-case hex digits of the object's address.
    static std::string render(const StackTransport* transport);
    static const char* stateName(State state);
    // The bracketed host of a description and its NAT64 prefix; none when
    // the description holds no bracket.
    struct Nat64 {
        std::string address;
        std::string prefix;
    };
    static std::optional<Nat64> nat64FromInfo(const std::string& info);

protected:
    virtual void handleNew(const std::shared_ptr<StackTransport>& transport);

private:
    struct Entry {
        std::shared_ptr<StackTransport> transport;
        bool holdsReference = true;
    };
    std::string renderListLocked() const;

    std::weak_ptr<TransportManagerDelegate> delegate_;
    mutable std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace sip
