#pragma once
// One contact as the address book stores it: what a fetch gives, before it
// becomes a LocalContact.

#include <string>
#include <utility>
#include <vector>

#include "framework/Contacts/Contact.h"

namespace framework {

struct AddressBookRecord {
    struct LabeledNumber {
        std::string value;      // as stored, not normalised
        std::string labelText;  // display text of the label; empty without one
    };
    struct InstantMessageAddress {
        std::string service;
        std::string username;
    };

    std::string identifier;
    PersonNameComponents name;
    std::string organization;
    std::vector<LabeledNumber> phoneNumbers;
    std::vector<InstantMessageAddress> instantMessageAddresses;
    // Only a fetch by identifier carries it; empty: none stored.
    ContactImage thumbnail;
};

// The service name of a Jabber address.
inline constexpr const char* kInstantMessageServiceJabber = "Jabber";

}  // namespace framework
