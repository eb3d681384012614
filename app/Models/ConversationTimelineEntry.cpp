/*
 * Answers a personal timeline's questions about a chat conversation. The three reading functions
 * work on what messages() returns; without a list they give no count, zero unread messages and no
 * date. The partner is resolved through an EntryContactStore, kept type-erased as the first
 * element of the conversation's contact box. conversationContact creates box and store when they
 * are missing, while forgetConversationIndexedContact only reaches for what already exists.
 */
#include "app/Models/ConversationTimelineEntry.h"

#include <mutex>

#include "app/Models/EntryContactStore.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace app {

namespace {

// Guards the list of every conversation's contact box: a screen may make the
// store while the timeline's pool thread forgets the indexed contact in it.
// Held only to put or take the store, never while the store works.
std::mutex& contactBoxMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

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
    // Three unread messages and two unread error messages give 3 + 1 = 4.
    return normal + (error ? 1 : 0);
}

std::optional<std::chrono::system_clock::time_point> conversationLatestMessageDate(
    const framework::UserConversationModel& conversation) {
    const auto messages = conversation.messages();
    std::optional<std::chrono::system_clock::time_point> newest;
    if (!messages) return newest;
    for (const auto& message : *messages) {
        // The whole list is compared, so its order does not matter; a list of null entries alone
        // gives none.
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
    std::shared_ptr<EntryContactStore> store;
    {
        const std::lock_guard lock(contactBoxMutex());
        if (box->list.empty()) box->list.push_back(std::make_shared<EntryContactStore>());
        // The cast is unchecked: the box has erased the type, so its first element must be an
        // EntryContactStore.
        store = std::static_pointer_cast<EntryContactStore>(box->list.front());
    }
    EntryContactStore::Handles handles;
    // No phone handle is passed, so the index is asked by chat address alone, and a placeholder's
    // number can only come from its display name (DefaultUser::make).
    handles.chat.push_back(conversation.userId());
    handles.fallbackName.nickname = conversation.userId();
    return store->makeContact(handles);
}

void forgetConversationIndexedContact(framework::UserConversationModel& conversation) {
    const auto box = conversation.calculatedContactStore();
    if (!box) return;
    std::shared_ptr<EntryContactStore> store;
    {
        const std::lock_guard lock(contactBoxMutex());
        if (box->list.empty()) return;
        store = std::static_pointer_cast<EntryContactStore>(box->list.front());
    }
    store->forgetIndexedContact();
}

}  // namespace app
