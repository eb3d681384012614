#pragma once
// What the timelines need of one chat conversation: its partner, whether it
// has loaded messages, its unread count and newest message, and a reload of
// its messages. The chat service's conversation model provides it; the
// timelines only hold it (by object identity).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/Models/EntryContactStore.h"
#include "platform/Result.h"

namespace app {

class TimelineConversation {
public:
    using Clock = std::chrono::system_clock;
    virtual ~TimelineConversation() = default;

    virtual std::string userId() const = 0;
    // The number of loaded messages; none when no list was loaded.
    virtual std::optional<std::size_t> messageCount() const = 0;
    // Incoming messages not read (several error messages count as one).
    virtual int unreadMessageCount() const { return 0; }
    virtual std::optional<Clock::time_point> latestMessageDate() const { return std::nullopt; }
    virtual platform::Result<void> reloadMessages(bool force) = 0;

    // The partner as a contact (never null): the index's contact of the
    // chat address, else a placeholder whose nickname is the user id.
    std::shared_ptr<framework::Contact> makeContact();
    std::shared_ptr<framework::Contact> timelineContact() { return makeContact(); }

private:
    EntryContactStore contactStore_;
};

}  // namespace app
