/*
 * Evaluates a presence record against a moment passed in, so the functions read no clock and keep
 * no state. Each part of the record that carries a validity end is judged by the same comparison:
 * an end earlier than now is over, an end equal to now still counts. reloadDate() looks strictly
 * after now, so its result is the next moment at which the other two answers can change.
 */
#include "app/Service/PEPStateInfoEvaluation.h"

#include "QVLogging/Logger.h"
#include "app/Util/DateDebugDescription.h"

namespace app {

namespace {

std::string dateText(dazererkit::ChatDate date) {
    return dateDebugDescription(
        framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(date.time_since_epoch()).count()));
}

}  // namespace

dazererkit::PEPState effectivePEPState(const dazererkit::PEPStateInfo& info, dazererkit::ChatDate now) {
    // An expired automatic state is replaced by a default one before the comparison, so it
    // competes as unknown. With numbers 3 automatic and 2 hand-set, the automatic state wins while
    // valid.
    const auto& automatic = info.autoStatus;
    const dazererkit::PEPState candidate =
        automatic.validUntil && *automatic.validUntil < now ? dazererkit::PEPState{} : automatic.stats;
    // Equal numbers keep the hand-set state with its own text.
    return info.manual.globalPEPState() < candidate.globalPEPState() ? candidate : info.manual;
}

dazererkit::PEPPhoneState currentPEPPhoneState(const dazererkit::PEPStateInfo& info, dazererkit::ChatDate now,
                                               qvlogging::Logger* log) {
    const auto& phone = info.onPhone;
    const std::string name = phoneStateName(phone.isOnPhone);
    if (log) log->info("⛑Parsing Current PEP Phone State. On Server: " + name);
    // Without an end the phone state holds until a newer record replaces it.
    if (!phone.validUntil) {
        if (log) log->info("⛑ Returning PEP Phone state " + name + " has no Validity.");
        return phone.isOnPhone;
    }
    if (*phone.validUntil < now) {
        if (log) log->info("⛑ Ignoring PEP Phone state " + name + " was valid until " + dateText(*phone.validUntil));
        return dazererkit::PEPPhoneState::unknown;
    }
    if (log) log->info("⛑ Returning PEP Phone state " + name + " is valid until " + dateText(*phone.validUntil));
    return phone.isOnPhone;
}

std::optional<dazererkit::ChatDate> reloadDate(const dazererkit::PEPStateInfo& info, dazererkit::ChatDate now) {
    std::optional<dazererkit::ChatDate> date;
    if (const auto& end = info.autoStatus.validUntil; end && *end > now) date = end;
    // With now 12:00, an automatic end at 12:30 and a phone end at 12:10 give 12:10; had the
    // automatic end been 11:50, only the phone end would count.
    if (const auto& end = info.onPhone.validUntil; end && *end > now && (!date || *end < *date)) date = end;
    return date;
}

std::string debugDescription(const dazererkit::PEPState& state) {
    using K = dazererkit::PEPState::Kind;
    const char* name = state.kind == K::online ? "pep.online(" : state.kind == K::away ? "pep.away(" : "pep.dnd(";
    if (state.kind == K::unknown) return "pep.unknown";
    return std::string(name) + state.text.value_or("nil") + ")";
}

const char* phoneStateName(dazererkit::PEPPhoneState state) {
    switch (state) {
        case dazererkit::PEPPhoneState::free: return "free";
        case dazererkit::PEPPhoneState::call: return "call";
        case dazererkit::PEPPhoneState::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace app
