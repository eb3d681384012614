// The clusters diagnosis: first match wins, clusters never merge, and the
// report lines.

#include <gtest/gtest.h>

#include "../../../framework/Contacts/ContactCluster.h"
#include "ContactIndexTestSupport.h"

namespace {

using framework::RawLabel;
using Contacts = std::vector<std::shared_ptr<framework::Contact>>;

// Groups contacts that share a number and checks both the returned clusters and the log lines that
// report them. One test goes through the index, the others call logContactClusters directly with
// keys, favourites, local contacts and participants, in that order.
class ContactClusterTest : public contactstest::IndexFixture {};

TEST_F(ContactClusterTest, EmptySourcesReportZeros) {
    index->createContactCluster();
    EXPECT_EQ(log->count("Will Generate Contact Cluster with 0 KW, 0 Fav, 0 LC, 0 Parts: 0"), 1);
    EXPECT_EQ(log->count("Did Genrate 0 Cluster"), 1);
    EXPECT_EQ(log->count("Did Genrate 0 non trivial Cluster"), 1);
    EXPECT_EQ(log->count("NTC -"), 0);
    EXPECT_EQ(log->count("Participant: did finisch loading with non trivial clusters: 0", qvlogging::LogLevel::verbose), 1);
}

TEST_F(ContactClusterTest, InputOrderDecidesTheGroups) {
    auto a = contactstest::favorit("A", "Alpha", {"030 111"});
    auto b = contactstest::favorit("B", "Beta", {"030 111", "030 222"});
    auto c = contactstest::favorit("C", "Gamma", {"030 222"});
    // A opens a cluster with 111 and C another with 222. B has both numbers but joins only the
    // first match, and the two stay apart: sizes 2 and 1.
    auto acb = framework::contacts::logContactClusters({}, {a, c, b}, {}, {});
    ASSERT_EQ(acb.size(), 2u);
    EXPECT_EQ(acb[0].contacts.size(), 2u);  // A and B
    EXPECT_EQ(acb[1].contacts.size(), 1u);  // C alone
    // Now B joins A first and brings 222 into the cluster, so C finds it there and all three end
    // up together.
    auto abc = framework::contacts::logContactClusters({}, {a, b, c}, {}, {});
    ASSERT_EQ(abc.size(), 1u);
    EXPECT_EQ(abc[0].contacts.size(), 3u);
}

TEST_F(ContactClusterTest, ReportListsNonTrivialClustersSmallestFirst) {
    auto key = contactstest::kurzwahl(1, "089 4711");
    auto fav = contactstest::favorit("fav-1", "Adler", {"089 4711"});
    auto bare = contactstest::favorit("fav-2", "Bare", {});
    auto p1 = contactstest::participant(1, {{"040 1", RawLabel::work}});
    auto p2 = contactstest::participant(2, {{"040 1", RawLabel::work}});
    auto p3 = contactstest::participant(3, {{"040 1", RawLabel::work}});
    auto clusters = framework::contacts::logContactClusters({key}, {fav, bare}, {}, {p1, p2, p3});
    EXPECT_EQ(clusters.size(), 3u);  // the contact without numbers stays alone
    // Parts is the sum of the four sources, 1 + 2 + 0 + 3 = 6.
    EXPECT_EQ(log->count("Will Generate Contact Cluster with 1 KW, 2 Fav, 0 LC, 3 Parts: 6"), 1);
    EXPECT_EQ(log->count("Did Genrate 3 Cluster"), 1);
    EXPECT_EQ(log->count("Did Genrate 2 non trivial Cluster"), 1);
    std::vector<std::string> ntc;
    // Keeps the lines that begin with the prefix, in log order, since the order is what is checked
    // next.
    for (const auto& [level, text] : log->lines())
        if (text.rfind("NTC -", 0) == 0) ntc.push_back(text);
    ASSERT_EQ(ntc.size(), 2u);
    EXPECT_EQ(ntc[0], "NTC -Adler, Key 1- with 2 Members");
    EXPECT_EQ(ntc[1], "NTC -Participant 1, Participant 2, Participant 3- with 3 Members");
    // The report gives numbers in comparison form, so the expected text comes from the same
    // formatter.
    EXPECT_EQ(log->count("Numbers -" + formatter->comparisonForm("089 4711")), 1);
}

}  // namespace
