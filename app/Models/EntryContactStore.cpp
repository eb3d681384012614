/*
 * Resolves an entry's contact in two locked steps with the index lookup unlocked between them;
 * contacts_ holds at most one contact, and indexed_ tells whether the index supplied it.
 */
#include "app/Models/EntryContactStore.h"

#include "app/Models/DefaultUser.h"
#include "framework/Contacts/ContactMappingService.h"

namespace app {

std::shared_ptr<framework::Contact> EntryContactStore::makeContact(const Handles& handles) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& contact : contacts_) {
            if (!dynamic_cast<const DefaultUser*>(contact.get())) return contact;
        }
    }
    // The index is asked without the store's lock: lookups may take a while.
    auto& index = framework::ContactMappingService::shared();
    std::shared_ptr<framework::Contact> found;
    for (const auto& handle : handles.phone) {
        // The first hit wins, and chat addresses are tried only when no phone handle is known.
        if ((found = index.contact(handle, {}))) break;
    }
    if (!found) {
        for (const auto& handle : handles.chat) {
            if ((found = index.contactWithIMAdress(handle, {}))) break;
        }
    }
    std::lock_guard lock(mutex_);
    if (found) {
        contacts_ = {found};
        indexed_ = true;
        return found;
    }
    // Reuses the earlier placeholder, or a contact another thread stored during the lookup, so
    // repeated failures do not make new objects.
    if (!contacts_.empty()) return contacts_.front();
    auto fallback = DefaultUser::make(handles.fallbackName, handles.phone);
    contacts_.push_back(fallback);
    return fallback;
}

void EntryContactStore::setContact(std::shared_ptr<framework::Contact> contact) {
    std::lock_guard lock(mutex_);
    contacts_ = {std::move(contact)};
    // Cleared so that forgetIndexedContact leaves this contact in place.
    indexed_ = false;
}

void EntryContactStore::forgetIndexedContact() {
    std::lock_guard lock(mutex_);
    if (!indexed_) return;
    contacts_.clear();
    indexed_ = false;
}

}  // namespace app
