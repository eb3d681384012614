#pragma once
// Which STUN server the engine is to use, decided afresh at every start and
// restart from two keys of the standard defaults suite:
//   "X-SIP-DSTUN" true            -> no STUN server (empty text);
//   "kSIPUSERAGENDSTUNHOST" text  -> that server, unchanged (empty: none);
//   otherwise                     -> SIPSettings::defaultStunName.
// The system never writes either key; users or administrators do.

#include <memory>
#include <string>

namespace platform {
class DefaultsSuite;
}

namespace sip {

class SIPSettings;

class SIPStunManager {
public:
    static constexpr const char* kDisableStunKey = "X-SIP-DSTUN";
    static constexpr const char* kStunHostKey = "kSIPUSERAGENDSTUNHOST";

    // Reads the standard defaults suite and the shared settings.
    static SIPStunManager& shared();

    // `defaults` null: the standard suite. `settings` null: the shared settings.
    explicit SIPStunManager(std::shared_ptr<platform::DefaultsSuite> defaults = nullptr,
                            SIPSettings* settings = nullptr);

    // "host" or "host:port" for the engine, or the empty text for no STUN.
    std::string loadStun() const;

private:
    std::shared_ptr<platform::DefaultsSuite> defaults_;
    SIPSettings* settings_;
};

}  // namespace sip
