#pragma once
// The rule that turns the call id of a push (or of an INVITE's push call-id
// header) into the UUID of a call. The push side and the call side must use
// this one function, or calls and pushes never pair.

#include <pjsipkit/UUID.h>

#include <optional>
#include <string_view>

namespace sip {

class SIPIdentifier {
public:
    // 1. a call id that is a UUID text is that UUID;
    // 2. fewer than 10 characters (or empty): none;
    // 3. beginning with "error" in any case: none;
    // 4. otherwise SHA-256 of the UTF-8 bytes of call id + appIdentifier, and
    //    the UUID made of the digest bytes at positions 0, 2, 4, ..., 30
    //    (version and variant bits untouched).
    static std::optional<UUID> callIdentifier(std::string_view qvpushID, std::string_view appIdentifier);
    // The same with SIPSettings::shared().appIdentifier(), read once.
    static std::optional<UUID> callIdentifier(std::string_view qvpushID);
};

}  // namespace sip
