#pragma once
// The SIP instance of each account: the "+sip.instance" its registrations
// carry, so that the registrar replaces the binding of an earlier start of
// the program (one that crashed or was killed without unregistering)
// instead of keeping it beside the new one until it expires.
//
// Kept in the program's standard defaults suite under
// "SIPInstanceIdentifiers" (account id -> UUID text), never in the engine's
// own files. Without a defaults suite an identifier lasts for the process.
// Any thread.

#include <memory>
#include <string>

namespace platform {
class DefaultsSuite;
}

namespace sip {

class SIPInstanceIdentifiers {
public:
    static constexpr const char* kKey = "SIPInstanceIdentifiers";

    // `defaults` null: the standard suite, looked up at each use.
    explicit SIPInstanceIdentifiers(std::shared_ptr<platform::DefaultsSuite> defaults = nullptr);

    // The account's instance: the stored UUID (lower-case text), else a new
    // random one, stored now.
    std::string instanceFor(const std::string& accountId) const;

private:
    std::shared_ptr<platform::DefaultsSuite> defaults_;
};

}  // namespace sip
