#pragma once
// The clusters diagnosis: contacts grouped by shared comparable number
// forms, first match wins, clusters never merged; the report goes to the
// log. Nothing outlives one run.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"

namespace framework::contacts {

struct ContactCluster {
    std::map<std::string, std::shared_ptr<Contact>> contacts;
    std::set<std::string> allCompareHandles;
    std::set<std::string> imHandles;
    std::set<std::string> names;

    void add(const std::shared_ptr<Contact>& contact);
};

// Groups the contacts in input order (speed dial, favourites, address book,
// participants) and logs the report. Returns the clusters in creation order.
std::vector<ContactCluster> logContactClusters(const std::vector<std::shared_ptr<Contact>>& kurzwahlen,
                                               const std::vector<std::shared_ptr<Contact>>& favoriten,
                                               const std::vector<std::shared_ptr<Contact>>& localContacts,
                                               const std::vector<std::shared_ptr<Contact>>& participants);

}  // namespace framework::contacts
