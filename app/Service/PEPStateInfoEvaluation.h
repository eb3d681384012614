#pragma once
// What a colleague's presence record means at a given moment: the state
// shown (a valid automatic state beats a hand-set one of a lower number),
// the phone state while its validity lasts, and when the record must be
// read again because a time-limited part of it ends. A validity end equal
// to `now` still counts as valid and is not scheduled. Pure functions of
// the record and `now`.

#include <optional>
#include <string>

#include "DazErerKit/PEPState.h"

namespace qvlogging {
class Logger;
}

namespace app {

dazererkit::PEPState effectivePEPState(const dazererkit::PEPStateInfo& info, dazererkit::ChatDate now);
// With a logger, writes the "⛑" lines of the decision at info level.
dazererkit::PEPPhoneState currentPEPPhoneState(const dazererkit::PEPStateInfo& info, dazererkit::ChatDate now,
                                               qvlogging::Logger* log = nullptr);
// The earliest validity end strictly after `now`, or none.
std::optional<dazererkit::ChatDate> reloadDate(const dazererkit::PEPStateInfo& info, dazererkit::ChatDate now);

// "pep.online(text)", "pep.away(nil)", "pep.dnd(...)", "pep.unknown".
std::string debugDescription(const dazererkit::PEPState& state);
// "unknown", "free", "call".
const char* phoneStateName(dazererkit::PEPPhoneState state);

}  // namespace app
