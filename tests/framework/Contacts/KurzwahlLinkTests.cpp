// Speed-dial key links: the linked contact is looked up once, and a
// favourite or address-book contact remembers the key.

#include <gtest/gtest.h>

#include "ContactIndexTestSupport.h"

namespace {

using framework::RawLabel;

class KurzwahlLinkTest : public contactstest::IndexFixture {
protected:
    // Ends by waiting for the index, so a key asked afterwards is checked against all three lists
    // rather than a half-filled index.
    void deliver() {
        index->append(std::vector<framework::VelistoFavorit::Ptr>{adler});
        index->append(std::vector<framework::LocalContact::Ptr>{berger});
        index->append(std::vector<framework::Kurzwahl::Ptr>{contactstest::kurzwahl(9, "0911 777")});
        index->waitUntilIdle();
    }
    framework::VelistoFavorit::Ptr adler = contactstest::favorit("fav-1", "Adler", {"089 4711"});
    framework::LocalContact::Ptr berger = contactstest::localContact("ab-1", "Berger", {"+49 30 1234567"});
};

TEST_F(KurzwahlLinkTest, AFavouriteIsLinkedOnceAndLinksBack) {
    deliver();
    auto key = contactstest::kurzwahl(1, "089 4711");
    ASSERT_EQ(key->contact(), adler);
    EXPECT_EQ(adler->lastLinkedKurzwahl.lock(), key);
    // Kept, also when the index changes.
    index->append(std::vector<framework::VelistoFavorit::Ptr>{});
    // Without this wait the next check could pass merely because the empty list had not been taken
    // in yet.
    index->waitUntilIdle();
    EXPECT_EQ(key->contact(), adler);
    // The favourite holds the key weakly, so dropping the last owning pointer must expire the
    // link.
    key.reset();
    EXPECT_TRUE(adler->lastLinkedKurzwahl.expired());
}

TEST_F(KurzwahlLinkTest, TheEstimatedFullNumberFindsTheAddressBook) {
    deliver();
    // 567 matches no delivered number; the third argument does, since 030 1234567 is the national
    // form of +49 30 1234567.
    auto key = contactstest::kurzwahl(2, "567", "030 1234567");
    EXPECT_EQ(key->contact(), berger);
    EXPECT_EQ(berger->lastLinkedKurzwahl.lock(), key);
}

TEST_F(KurzwahlLinkTest, AnotherKeyIsNeverTheLinkAndAbsenceIsKept) {
    deliver();
    auto key = contactstest::kurzwahl(3, "0911 777");
    // Of the delivered entries only key 9 has 0911 777, so null shows a key is not taken as the
    // contact. This first answer must also outlast the favourite added next with that number.
    EXPECT_EQ(key->contact(), nullptr);
    index->append(std::vector<framework::VelistoFavorit::Ptr>{contactstest::favorit("fav-9", "Late", {"0911 777"}),
                                                            adler});
    index->waitUntilIdle();
    EXPECT_EQ(key->contact(), nullptr);
}

}  // namespace
