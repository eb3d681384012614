#pragma once
// Chat conversations for timeline tests: the chat service's conversation
// model with a number of loaded messages (none: no list loaded).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/UUID.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace apptest {

inline app::TimelineConversationRef conversationWith(const std::string& user, std::optional<std::size_t> messages)
{
    auto conversation = std::make_shared<framework::UserConversationModel>(user);
    if (messages) {
        framework::UserConversationModel::MessageList list;
        for (std::size_t index = 0; index < *messages; ++index) {
            list.push_back(std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased()));
        }
        conversation->setMessagesValue(std::move(list));
    }
    return conversation;
}

}  // namespace apptest
