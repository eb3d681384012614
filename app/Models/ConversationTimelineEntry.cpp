#include "app/Models/ConversationTimelineEntry.h"

#include "app/Models/EntryContactStore.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace app {

std::optional<std::size_t> conversationMessageCount(const framework::UserConversationModel& conversation) {
    const auto messages = conversation.messages();
    if (!messages) return std::nullopt;
    return messages->size();
}

int conversationUnreadMessageCount(const framework::UserConversationModel& conversation) {
    const auto messages = conversation.messages();
    if (!messages) return 0;
    int normal = 0;
    bool error = false;
    for (const auto& message : *messages) {
        if (!message || message->outgoing() || message->state() == dazererkit::MessageStateModel::read) continue;
        if (message->isErrorMessage()) {
            error = true;
        } else {
            ++normal;
        }
    }
    return normal + (error ? 1 : 0);
}

std::optional<std::chrono::system_clock::time_point> conversationLatestMessageDate(
    const framework::UserConversationModel& conversation) {
    const auto messages = conversation.messages();
    std::optional<std::chrono::system_clock::time_point> newest;
    if (!messages) return newest;
    for (const auto& message : *messages) {
        if (message && (!newest || message->creationDateNonOpt() > *newest)) newest = message->creationDateNonOpt();
    }
    return newest;
}

std::shared_ptr<framework::Contact> conversationContact(framework::UserConversationModel& conversation) {
    // The conversation's contact box holds this entry's contact store.
    auto box = conversation.calculatedContactStore();
    if (!box) {
        box = std::make_shared<framework::ListObjectWrapper<std::shared_ptr<void>>>();
        conversation.setCalculatedContactStore(box);
    }
    if (box->list.empty()) box->list.push_back(std::make_shared<EntryContactStore>());
    auto store = std::static_pointer_cast<EntryContactStore>(box->list.front());
    EntryContactStore::Handles handles;
    handles.chat.push_back(conversation.userId());
    handles.fallbackName.nickname = conversation.userId();
    return store->makeContact(handles);
}

void forgetConversationIndexedContact(framework::UserConversationModel& conversation) {
    const auto box = conversation.calculatedContactStore();
    if (!box || box->list.empty()) return;
    std::static_pointer_cast<EntryContactStore>(box->list.front())->forgetIndexedContact();
}

}  // namespace app
