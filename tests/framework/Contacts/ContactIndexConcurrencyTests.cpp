// Deliveries, rebuilds and lookups at once: lookups always see a whole
// snapshot (run under ThreadSanitizer in CI).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ContactIndexTestSupport.h"

namespace {

using framework::RawLabel;

// Runs lookups on other threads while the test thread delivers new contact lists, and reads
// records while the index works on them. Much of the worth lies in the overlap itself, which a
// race detector can watch; the expectations then check the settled state, after waitUntilIdle.
class ContactIndexConcurrencyTest : public contactstest::IndexFixture {};

TEST_F(ContactIndexConcurrencyTest, LookupsDuringDeliveriesAndRebuilds) {
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Counts hits so the end can show that readers met real entries; the other lookups
                // are there only to overlap with the rebuilds.
                for (const auto& c : index->contacts("030 100", {})) found += c != nullptr;
                (void)index->contactWithIMAdress("p1@chat.example.test", {});
                (void)index->contactWithIdentifier("Partipant-1", {});
                (void)index->isNumberInternalExpensive("17");
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        std::vector<framework::Participant::Ptr> participants;
        // Between one and five participants a round, with numbers from 030 100 to 030 104, so
        // entries keep coming and going under the readers.
        for (int i = 0; i <= round % 5; ++i)
            participants.push_back(contactstest::participant(i + 1, {{"030 10" + std::to_string(i), RawLabel::work}},
                                                             "p" + std::to_string(i + 1) + "@chat.example.test"));
        index->append(participants);
        index->append(std::vector<framework::VelistoFavorit::Ptr>{
            contactstest::favorit("fav-" + std::to_string(round), "F", {"030 100"})});
        if (round % 10 == 0) index->append(std::vector<framework::Kurzwahl::Ptr>{contactstest::kurzwahl(1, "030 100")});
        wallOffset += 90000;  // maps go stale: many deliveries rebuild
    }
    index->waitUntilIdle();
    // Moves the clock once more with the index idle, so the last delivery finds stale maps and its
    // result is certain to be checked.
    wallOffset += 90000;
    index->append(std::vector<framework::VelistoFavorit::Ptr>{contactstest::favorit("last", "F", {"030 100"})});
    index->waitUntilIdle();
    // Readers stop only after the last rebuild, so they overlap with that one too.
    stop = true;
    for (auto& reader : readers) reader.join();
    // The key with the same number is left out by the type list, and the favourite goes before
    // participant 1, who has the number as well. An answer of "fav-39" would mean that the last
    // delivery was not taken in.
    EXPECT_EQ(index->contact("030 100", {framework::ContactTypes::kurzwahl})->uniqueIdentifier(), "last");
    EXPECT_GT(found.load(), 0);
}

// The index's rebuild reads each record's chat address on a pool thread
// while a screen reads the same records' addresses.
TEST_F(ContactIndexConcurrencyTest, ChatAddressesReadByAScreenWhileTheIndexRebuilds) {
    constexpr int kCount = 200;
    std::vector<framework::VelistoFavorit::Ptr> favourites;
    std::vector<framework::Kurzwahl::Ptr> keys;
    std::vector<framework::Participant::Ptr> colleagues;
    for (int i = 0; i < kCount; ++i) {
        colleagues.push_back(contactstest::participant(
            i + 1, {{std::to_string(500 + i), framework::RawLabel::intern}, {"040 4" + std::to_string(i), framework::RawLabel::external}},
            "p" + std::to_string(i) + "@chat.example.test"));
        favourites.push_back(contactstest::favorit("fav-" + std::to_string(i), "F", {"030 2" + std::to_string(i)},
                                                   "f" + std::to_string(i) + "@chat.example.test"));
        auto key = contactstest::kurzwahl(i + 1, "040 3" + std::to_string(i));
        // Set before the key is handed over, as from then on the index may read it on another
        // thread.
        key->setIMAddress("k" + std::to_string(i) + "@chat.example.test");
        keys.push_back(std::move(key));
    }
    index->append(favourites);
    index->append(keys);
    index->append(colleagues);
    // No wait before these reads: they are meant to run while the rebuild reads the same records.
    // Each record adds 1, a colleague only with an address and both numbers, so the total is 3 *
    // 200 = 600.
    int read = 0;
    for (const auto& colleague : colleagues) read += colleague->imUser().has_value() && colleague->phoneNumbers().size() == 2;
    for (const auto& favourite : favourites) read += favourite->imUser().has_value();
    for (const auto& key : keys) read += key->imUser().has_value();
    index->waitUntilIdle();
    EXPECT_EQ(read, 3 * kCount);
    // The first and last record stand for the whole list.
    for (int i : {0, kCount - 1}) {
        const auto favourite = index->contactWithIMAdress("f" + std::to_string(i) + "@chat.example.test", {});
        ASSERT_TRUE(favourite);
        EXPECT_EQ(favourite->uniqueIdentifier(), "fav-" + std::to_string(i));
        const auto key = index->contactWithIMAdress("k" + std::to_string(i) + "@chat.example.test", {});
        ASSERT_TRUE(key);
        EXPECT_EQ(key->uniqueIdentifier(), keys[i]->uniqueIdentifier());
        const auto colleague = index->contactWithIMAdress("p" + std::to_string(i) + "@chat.example.test", {});
        ASSERT_TRUE(colleague);
        EXPECT_EQ(colleague->uniqueIdentifier(), colleagues[i]->uniqueIdentifier());
        // The number has to lead to the very object found by address, not to an equal copy.
        // Favourites use 030 2 and keys 040 3 as prefixes, so neither can answer for 040 4.
        EXPECT_EQ(index->contact("040 4" + std::to_string(i), {}), colleague);
    }
}

}  // namespace
