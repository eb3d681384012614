#pragma once
// The name under which each call is shown: a VoIP push's name (kept once
// stored), the INVITE's display name, a matching contact's name or the bare
// number; a CTI call-back adds its target number. One cache per call-handling
// model; entries are never removed.
//
// Threads: any. Reads and writes of the table are serialised; two refreshes
// of one call may interleave, both computing the same result.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QVLogging/Logger.h"
#include "framework/Contacts/Contact.h"
#include "platform/SynchronizedDictionary.h"
#include "pjsipkit/UUID.h"
#include "pjsipkit/calls/Call.h"

namespace app {

// The call user-data key of the number a CTI call-back is handed to.
inline constexpr const char* kCtiForwardNumberKey = "ctiForwardNumber";
// The CTI target of a call, when it is the PBX's call-back of a CTI call.
std::optional<std::string> ctiForwardNumber(const sip::Call& call);

class CallProviderNameCache {
public:
    struct NameForCall {
        enum class Kind { fromPush, fromInvite, fromContact, number };
        Kind kind;
        std::string text;  // the name, or the number for Kind::number
        friend bool operator==(const NameForCall&, const NameForCall&) = default;
    };
    using ContactLookup = std::function<std::shared_ptr<framework::Contact>(std::string_view number)>;

    // Without a lookup the process's contact mapping service is asked.
    explicit CallProviderNameCache(ContactLookup lookup = nullptr, std::shared_ptr<qvlogging::Logger> logger = nullptr);

    NameForCall updateName(const sip::Call& call);
    // The stored text; empty without an entry.
    std::string name(const sip::UUID& uuid) const;
    NameForCall generateCallerName(const std::string& name, const std::string& number, bool isPush,
                                   const std::optional<std::string>& ctiNumber);

private:
    ContactLookup lookup_;
    std::shared_ptr<qvlogging::Logger> log_;
    platform::SynchronizedDictionary<sip::UUID, NameForCall> displayNames_;
};

}  // namespace app
