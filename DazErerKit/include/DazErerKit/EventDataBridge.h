#pragma once
// One stored event of the chat repository as the bridge hands it upward. A
// new record holds every field absent.

#include <cstdint>
#include <optional>
#include <string>

namespace dazererkit {

struct EventDataBridge {
    std::optional<std::string> partnerName;  // the conversation (partner) name
    std::optional<std::string> eventID;
    std::optional<std::string> event;        // the stored text
    std::optional<int32_t> messageNumber;    // number of the event in its conversation

    EventDataBridge() = default;
    EventDataBridge(std::optional<std::string> name, std::optional<std::string> id, std::optional<std::string> text,
                    std::optional<int32_t> number)
        : partnerName(std::move(name)), eventID(std::move(id)), event(std::move(text)), messageNumber(number)
    {
    }
};

}  // namespace dazererkit
