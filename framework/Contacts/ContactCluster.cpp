/*
 * Groups contacts whose number forms overlap and logs the groups of two or more.
 * createContactCluster() gathers the four source lists, and logContactClusters() walks them as one
 * sequence, comparing each contact's forms with those of the clusters so far.
 * ContactCluster::add() widens the cluster's forms with the contact's, so what a later contact can
 * match depends on who came before. The clusters are returned too, though createContactCluster()
 * uses only the log.
 */
#include "ContactCluster.h"

#include <algorithm>

#include "../UserDefaults/FrameworkLog.h"
#include "framework/Contacts/ContactMappingService.h"

namespace framework::contacts {

namespace {

std::string joined(const std::set<std::string>& values, const char* separator) {
    std::string out;
    for (const auto& value : values) {
        if (!out.empty()) out += separator;
        out += value;
    }
    return out;
}

// Both sets are sorted, so the smaller of the two front elements cannot turn up later in the other
// set and is passed over: {1, 4} and {2, 4} meet at 4 after two steps. An empty set intersects
// nothing, so a contact without forms gets a cluster of its own.
bool intersects(const std::set<std::string>& a, const std::set<std::string>& b) {
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j) return true;
        if (*i < *j) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

}  // namespace

void ContactCluster::add(const std::shared_ptr<Contact>& contact) {
    // Keyed by identifier: a contact that comes from two lists counts once, and the one added
    // later replaces the earlier. The contact must not be null.
    contacts.insert_or_assign(contact->uniqueIdentifier(), contact);
    const auto handles = contact->allCompareHandles();
    allCompareHandles.insert(handles.begin(), handles.end());
    for (const auto& handle : contact->generatedIMHandles()) {
        if (handle) imHandles.insert(handle->handle);
    }
    names.insert(contact->displayName());
}

std::vector<ContactCluster> logContactClusters(const std::vector<std::shared_ptr<Contact>>& kurzwahlen,
                                               const std::vector<std::shared_ptr<Contact>>& favoriten,
                                               const std::vector<std::shared_ptr<Contact>>& localContacts,
                                               const std::vector<std::shared_ptr<Contact>>& participants) {
    auto& log = detail::frameworkLog();
    std::vector<std::shared_ptr<Contact>> input;
    for (const auto* part : {&kurzwahlen, &favoriten, &localContacts, &participants}) {
        input.insert(input.end(), part->begin(), part->end());
    }
    log.info([&] {
        return "Will Generate Contact Cluster with " + std::to_string(kurzwahlen.size()) + " KW, " +
               std::to_string(favoriten.size()) + " Fav, " + std::to_string(localContacts.size()) + " LC, " +
               std::to_string(participants.size()) + " Parts: " + std::to_string(input.size());
    });
    std::vector<ContactCluster> clusters;
    for (const auto& contact : input) {
        const auto handles = contact->allCompareHandles();
        // With clusters {a} and {b}, a contact with both forms joins the first, and the second
        // stays apart.
        auto match = std::find_if(clusters.begin(), clusters.end(),
                                  [&](const ContactCluster& cluster) { return intersects(cluster.allCompareHandles, handles); });
        // emplace() may move the clusters, so match takes the iterator it returns.
        if (match == clusters.end()) match = clusters.emplace(clusters.end());
        match->add(contact);
    }
    log.info([&] { return "Did Genrate " + std::to_string(clusters.size()) + " Cluster"; });
    // Pointers into clusters hold from here on, as nothing more is added to it.
    std::vector<const ContactCluster*> nonTrivial;
    for (const auto& cluster : clusters) {
        if (cluster.contacts.size() >= 2) nonTrivial.push_back(&cluster);
    }
    // Smallest first; the stable sort keeps clusters of one size in creation order.
    std::stable_sort(nonTrivial.begin(), nonTrivial.end(),
                     [](const ContactCluster* a, const ContactCluster* b) { return a->contacts.size() < b->contacts.size(); });
    log.info([&] { return "Did Genrate " + std::to_string(nonTrivial.size()) + " non trivial Cluster"; });
    for (const ContactCluster* cluster : nonTrivial) {
        log.info([&] {
            return "NTC -" + joined(cluster->names, ", ") + "- with " + std::to_string(cluster->contacts.size()) +
                   " Members";
        });
        log.info([&] { return "Numbers -" + joined(cluster->allCompareHandles, ","); });
        log.info([&] { return "imhandles -" + joined(cluster->imHandles, ","); });
    }
    log.verbose([&] {
        return "Participant: did finisch loading with non trivial clusters: " + std::to_string(nonTrivial.size());
    });
    return clusters;
}

}  // namespace framework::contacts

namespace framework {

void ContactMappingService::createContactCluster() {
    auto values = [](const std::shared_ptr<ContactSourceList>& list) {
        return list->elements()->distinct();
    };
    contacts::logContactClusters(values(kurzwahlList()), values(favoritenList()), values(localContactList()),
                                 values(participantList()));
}

}  // namespace framework
