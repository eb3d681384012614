#pragma once
// The chat engine's side of the on-the-phone state: publishes what call
// control hands over (the own phone state and its validity end) through the
// engine of the chat service. Any thread; a stopped engine drops it.

#include <memory>

#include "DazErerKit/ChatDate.h"
#include "app/Service/MessageHandler.h"

namespace dazererkit {
class MessageHandler;
}

namespace app {

class ChatEnginePhoneStatus final : public MessageHandler {
public:
    explicit ChatEnginePhoneStatus(std::shared_ptr<dazererkit::MessageHandler> engine) : engine_(std::move(engine)) {}
    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) override;

    // The engine's date of a date of ours (whole microseconds).
    static dazererkit::ChatDate chatDate(const framework::Date& date);

private:
    std::shared_ptr<dazererkit::MessageHandler> engine_;
};

}  // namespace app
