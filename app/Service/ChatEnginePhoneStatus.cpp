/*
 * Translates the phone state's optional end date into the chat engine's date type and forwards
 * both.
 */
#include "app/Service/ChatEnginePhoneStatus.h"

#include <chrono>
#include <cmath>

#include "DazErerKit/MessageHandler.h"

namespace app {

dazererkit::ChatDate ChatEnginePhoneStatus::chatDate(const framework::Date& date) {
    // Rounds to the nearest microsecond instead of truncating, so floating-point error cannot
    // shift the value down by one: 1.5 s becomes 1500000.
    const auto micros = std::llround(date.timeIntervalSince1970() * 1e6);
    return dazererkit::ChatDate(std::chrono::duration_cast<dazererkit::ChatDate::duration>(std::chrono::microseconds(micros)));
}

void ChatEnginePhoneStatus::updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) {
    if (!engine_) return;
    std::optional<dazererkit::ChatDate> end;
    if (validUntil) end = chatDate(*validUntil);
    engine_->updatePhoneStatus(status, end);
}

}  // namespace app
