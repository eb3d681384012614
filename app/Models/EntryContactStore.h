#pragma once
// The contact a timeline entry (call, voicemail, conversation) belongs to,
// resolved once and kept: a real contact of the contact index when one owns
// a handle of the entry, else a placeholder (DefaultUser). While only a
// placeholder is kept, every request asks the index again, so an entry whose
// number becomes known later moves to the real contact. A contact the index
// answered is kept until the index may answer otherwise (a new contact list):
// then it is forgotten and asked for again.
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
    // Forgets the contact the index answered, so that the next request asks
    // the index again: the number may have gone to another contact, or to
    // none (then a placeholder). A placeholder or a contact found elsewhere
    // is kept: the index did not answer it.
    void forgetIndexedContact();

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<framework::Contact>> contacts_;
    // Whether contacts_ holds the index's answer.
    bool indexed_ = false;
};

}  // namespace app
