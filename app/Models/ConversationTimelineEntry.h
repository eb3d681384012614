#pragma once
// A chat conversation (the chat service's UserConversationModel) as an entry
// of a personal timeline: its partner as a contact, the number of messages
// it has loaded, its unread count and its newest message. They read the
// conversation's published message list; like the conversation itself, one
// thread at a time.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "framework/Contacts/Contact.h"
#include "framework/DazErer/UserConversation.h"

namespace app {

using TimelineConversationRef = std::shared_ptr<framework::UserConversationModel>;

// The number of loaded messages; none when no list was loaded.
std::optional<std::size_t> conversationMessageCount(const framework::UserConversationModel& conversation);
// Incoming messages not read (also those without a state); several unread
// error messages count as one.
int conversationUnreadMessageCount(const framework::UserConversationModel& conversation);
std::optional<std::chrono::system_clock::time_point> conversationLatestMessageDate(
    const framework::UserConversationModel& conversation);
// The partner as a contact (never null): the index's contact of the chat
// address, else a placeholder whose nickname is the user id. Found once and
// kept in the conversation's contact box.
std::shared_ptr<framework::Contact> conversationContact(framework::UserConversationModel& conversation);
// Forgets the index's contact kept in the box: the next conversationContact
// asks the index again (its chat address may be another contact's now).
void forgetConversationIndexedContact(framework::UserConversationModel& conversation);

}  // namespace app
