#pragma once
// Presence values of the chat layer: the chosen presence (PEPState), the
// phone presence and the automatic presence with their ends of validity, and
// the complete record of one user (PEPStateInfo), with their JSON forms.
// Dates take the form of the JSON coder in use, given as a DateCoding.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DazErerKit/ChatDate.h"
#include "DazErerKit/GlobalPEPStateWrapper.h"
#include "DazErerKit/KitError.h"

namespace dazererkit {

// How a JSON coder writes and reads dates; reading gives none for a value
// that is no date.
struct DateCoding {
    std::function<nlohmann::json(ChatDate)> encode;
    std::function<std::optional<ChatDate>(const nlohmann::json&)> decode;
};
// The platform coder's default: a number of seconds since 2001-01-01 UTC.
const DateCoding& referenceDateCoding();

// The texts that stand in for a missing status text; the application sets
// its localized ones. Process-wide: the UI thread replaces them while other
// threads read them, so every read and write takes one lock.
class DazErerLocalization {
public:
    DazErerLocalization() = delete;
    static void update(std::string onlineMessage, std::string awayMessage, std::string dndMessage,
                       std::string unknownMessage);
    static void updateOnlineMessage(std::string text);
    static void updateAwayMessage(std::string text);
    static void updateDndMessage(std::string text);
    static void updateUnknownMessage(std::string text);
    static std::string onlineMessage();     // "online" by default
    static std::string awayMessage();       // "away"
    static std::string dndMessage();        // "dnd"
    static std::string unknownMessage();    // "unknownMessage"
};

struct PEPState {
    enum class Kind { online, away, dnd, unknown };
    Kind kind = Kind::unknown;
    std::optional<std::string> text;  // the status text; never set for unknown

    // The global state number: online 1, away 2, dnd 3, unknown 0.
    int globalPEPState() const;
    // The status text, or the localized default of the state; "" for unknown.
    std::string message() const;
    // The status text unchanged; "" for unknown.
    std::optional<std::string> messageOrNil() const;
    // GlobalPEPState.state(message:): 1, 2, 3 map to their case with the
    // text, every other number to unknown (text dropped).
    static PEPState fromGlobal(int64_t number, std::optional<std::string> message);

    // Same case and, for online, away and dnd, canonically equivalent texts
    // (two absent texts equal; absent differs from every present text).
    bool operator==(const PEPState& other) const;
};

// GlobalPEPState.title: the localized text of a global state number; every
// number outside 1 to 3 gives the unknown text.
std::string globalPEPStateTitle(int64_t number);

enum class PEPPhoneState : int64_t { unknown = 0, free = 1, call = 2 };
// PEPPhoneState(rawValue:): none outside 0 to 2.
std::optional<PEPPhoneState> pepPhoneStateFromRaw(int64_t raw);

struct PEPOnPhone {
    PEPPhoneState isOnPhone = PEPPhoneState::unknown;
    std::optional<ChatDate> validUntil;
    bool operator==(const PEPOnPhone&) const = default;
};

struct PEPAutoStatus {
    PEPState stats;
    std::optional<ChatDate> validUntil;
    bool operator==(const PEPAutoStatus&) const = default;
};

struct PEPStateInfo {
    PEPState manual;
    PEPAutoStatus autoStatus;  // key "auto"
    PEPOnPhone onPhone;
    bool operator==(const PEPStateInfo&) const = default;

    // From a loaded status record (its error status already checked): the
    // automatic and the phone presence read unknown once their end of
    // validity lies before `now` (a date equal to now is still valid); both
    // ends are kept as loaded.
    static PEPStateInfo fromLoaded(const GlobalPEPStateWrapper& loaded, ChatDate now);
};

// What the check-and-repair of the own device data is asked to do.
enum class CheckAndRepairTask { checkData, rescan };

nlohmann::json encodePEPState(const PEPState& state);
// Fails only for a value that is not an object.
KitResult<PEPState> decodePEPState(const nlohmann::json& json);
nlohmann::json encodePEPOnPhone(const PEPOnPhone& onPhone, const DateCoding& dates);
// "isOnPhone" required, 0 to 2.
KitResult<PEPOnPhone> decodePEPOnPhone(const nlohmann::json& json, const DateCoding& dates);
nlohmann::json encodePEPAutoStatus(const PEPAutoStatus& status, const DateCoding& dates);
// "stats" required, an object.
KitResult<PEPAutoStatus> decodePEPAutoStatus(const nlohmann::json& json, const DateCoding& dates);
nlohmann::json encodePEPStateInfo(const PEPStateInfo& info, const DateCoding& dates);
// The compact text with the keys in the record's order ("manual", "auto",
// "onPhone"; "state" before "message").
std::string pepStateInfoJsonText(const PEPStateInfo& info, const DateCoding& dates);
// "manual", "auto", "onPhone" required; "isOnPhone" 0 to 2; "validUntil"
// missing or null is none, another non-date fails.
KitResult<PEPStateInfo> decodePEPStateInfo(const nlohmann::json& json, const DateCoding& dates);

}  // namespace dazererkit
