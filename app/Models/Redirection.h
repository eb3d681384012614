#pragma once
// One call-forwarding rule of the user's dial plan: what happens to a call
// that is not taken, what happens while the user is busy, the number that
// rings in parallel, and whether it is the rule for internal or external
// callers. Read from and written back to the PBX's redirect settings; the
// forwarding screen keeps the only copy, so every field stays writable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/CallForwardingDTOs.h"

namespace qvlogging {
class Logger;
}

namespace app {

// Seconds a call rings before the rule's action applies; 0: at once.
struct RedirectDelay {
    std::uint64_t delay = 0;
    bool operator==(const RedirectDelay&) const = default;

    // The delays a selection list offers: 0 to 5, 8, 10, 15, 20 and 30 s.
    static const std::vector<RedirectDelay>& selectable();
    // The display text: "immediately", the one-second text, else the
    // delay text with the number of seconds.
    std::string selectViewControllerTitle() const;
    // The delay in seconds as a decimal text.
    std::string selectViewControllerIdentifier() const { return std::to_string(delay); }
};

class Redirection {
public:
    using Ptr = std::shared_ptr<Redirection>;
    enum class Action { no = 0, voicemail = 1, toPhoneNumber = 2 };
    // None for any other raw value.
    static std::optional<Action> actionFromRawValue(std::int64_t rawValue);

    Action action = Action::no;
    RedirectDelay actionDelay;
    std::string actionPhoneNumber;
    Action busyAction = Action::no;
    std::string busyActionPhoneNumber;
    bool paralellCallActive = false;
    std::string paralellCallPhoneNumber;
    bool intern = false;

    // The rule of one server setting; none, with the line "Missing Data in
    // DialplanRedirectSettingResponseDTO", when a field is absent or the
    // delay is negative.
    static Ptr make(const velisto::DialplanRedirectSettingResponseDTO& response, qvlogging::Logger& log);
    // The setting sent back; an immediate rule goes with the delay 0.
    velisto::DialplanRedirectSettingRequestDTO request() const;
};

}  // namespace app
