// The kept parsed addresses of message partners: every answer, first or
// kept, is the one a fresh parse gives, whichever partner came before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dazerer/RecipientJids.h"

using duzi::RecipientJids;

namespace {

void expectSameAsFreshParse(RecipientJids& jids, const std::string& address)
{
    gloox::JID fresh;
    const bool valid = fresh.setJID(address);
    gloox::JID kept;
    ASSERT_EQ(jids.parse(address, kept), valid) << address;
    if (valid) {
        EXPECT_EQ(kept.full(), fresh.full()) << address;
        EXPECT_EQ(kept.bare(), fresh.bare()) << address;
        EXPECT_EQ(kept.resource(), fresh.resource()) << address;
    }
}

} // namespace

TEST(RecipientJids, EachAnswerIsAFreshParseOfItsOwnAddress)
{
    const std::vector<std::string> addresses = {
        "bob@example.com", "Bob@Example.COM", "bob@example.com/phone", "example.com", "bob@", "", "carol@example.org",
    };
    RecipientJids jids;
    // Twice round: the second answers come from what the first kept.
    for (int round = 0; round < 2; ++round) {
        for (const auto& address : addresses) {
            expectSameAsFreshParse(jids, address);
        }
    }
}

TEST(RecipientJids, MorePartnersThanKeptStillGetTheirOwnAddress)
{
    RecipientJids jids;
    const size_t partners = RecipientJids::kKept * 2 + 3;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < partners; ++i) {
            // Partner 0 between every other keeps it the most recent one.
            expectSameAsFreshParse(jids, "user" + std::to_string(i) + "@example.com");
            expectSameAsFreshParse(jids, "user0@example.com");
        }
    }
}
