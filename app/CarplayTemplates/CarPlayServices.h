#pragma once
// What the car display's handlers reach outside themselves: the call
// history, favourites, speed-dial keys and timelines of the service layer,
// the contact index, the outgoing calls, the read mark of a missed call,
// the badge recounts, the event tracker and the main queue. The car display
// has no counterpart on Linux and nothing connects it in the program, so
// tests fill these with their own sources.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/CarplayTemplates/CPTemplates.h"
#include "app/Models/Anruf/OutgoingCallType.h"
#include "app/Models/CallItem.h"
#include "framework/Contacts/Contact.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace app {

// A personal timeline as the messages tab reads it.
struct CarPlayTimeline {
    // The conversation's user id; none without a conversation.
    std::optional<std::string> conversationUserId;
    std::size_t messageCount = 0;
    std::chrono::system_clock::time_point latestMessageDate;
    std::shared_ptr<framework::Contact> contact;
    // The badge's count of new messages (current value at once).
    std::shared_ptr<platform::CurrentValueSubject<std::int64_t>> newMessages;
};

struct CarPlayServices {
    using CallList = std::vector<CallItem::Ptr>;

    // Contact card.
    std::function<std::optional<CPImage>(const framework::Contact&)> avatar;
    std::function<long long()> storedDefaultCallType;  // "defaultCallType", 0 when absent
    std::function<std::vector<OutgoingCallType>(const std::string& number)> possibleCallTypes;
    std::function<void(const std::string& number, OutgoingCallType type)> makeCall;

    // Recent calls.
    platform::Publisher<std::optional<CallList>> callHistory;
    std::function<std::string(CallItem&)> callTitle;
    std::function<std::optional<std::string>(const CallItem&)> dateLabelText;
    std::function<std::shared_ptr<framework::Contact>(const std::string& number)> contactForNumber;
    std::function<bool()> hasRestManager;
    // Marks a missed call read (invisible false, read true); `done` runs on
    // the main queue once the server answered.
    std::function<void(const CallItem::Ptr&, std::function<void()> done)> markRead;
    // Each timeline's contact identifier and its forced badge recount.
    std::function<std::vector<std::pair<std::string, std::function<void()>>>()> timelineBadgeRecounts;
    std::function<void()> applicationBadgeRecount;
    std::function<void()> reloadCallHistory;

    // Favourites.
    std::function<std::vector<std::shared_ptr<framework::Contact>>()> favourites;
    std::function<std::shared_ptr<framework::Contact>(const std::string& identifier)> contactForIdentifier;
    std::function<void(const std::string& rawName)> trackEvent;

    // Speed dial and messages.
    std::function<std::vector<std::pair<std::shared_ptr<framework::Contact>, std::string>>()> kurzwahl;
    platform::Publisher<std::optional<std::vector<CarPlayTimeline>>> timelineList;

    std::function<void(std::function<void()>)> mainQueue;
    std::shared_ptr<qvlogging::Logger> logger;
};

// The contact card of the car display: one call button a number (placed by
// the stored call type, ask and unavailable types going out as sip), then a
// message button when the contact has a chat address.
std::shared_ptr<CPContactTemplate> contactTemplate(framework::Contact& contact, const CarPlayServices& services);

}  // namespace app
