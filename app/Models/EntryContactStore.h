#pragma once
// The contact a timeline entry (call, voicemail, conversation) belongs to,
// resolved once and kept: a real contact of the contact index when one owns
// a handle of the entry, else a placeholder (DefaultUser). While only a
// placeholder is kept, every request asks the index again, so an entry whose
// number becomes known later moves to the real contact.
//
// Threads: any; the store takes its own lock (entries are shared between
// the timeline generation and the screens).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"

namespace app {

class EntryContactStore {
public:
    struct Handles {
        std::vector<std::string> phone;
        std::vector<std::string> chat;
        framework::PersonNameComponents fallbackName;
    };

    // Never null.
    std::shared_ptr<framework::Contact> makeContact(const Handles& handles);
    // Keeps `contact` as the entry's only contact (a contact found elsewhere).
    void setContact(std::shared_ptr<framework::Contact> contact);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<framework::Contact>> contacts_;
};

}  // namespace app
