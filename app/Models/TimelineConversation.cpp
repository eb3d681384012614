#include "app/Models/TimelineConversation.h"

namespace app {

std::shared_ptr<framework::Contact> TimelineConversation::makeContact() {
    EntryContactStore::Handles handles;
    const std::string user = userId();
    handles.chat.push_back(user);
    handles.fallbackName.nickname = user;
    return contactStore_.makeContact(handles);
}

}  // namespace app
