// The link check of chat texts and the participant list's mapping.
#include <gtest/gtest.h>

#include "app/Service/VelistoMessageHandler/ParticipantList.h"
#include "app/Util/LinkFinder.h"

namespace {

using app::LinkContentKind;

TEST(ChatLinks, KindOfText) {
    const std::pair<const char*, LinkContentKind> rows[] = {
        {"https://example.com/a?b=c", LinkContentKind::onlyLink},
        {"  \n https://example.com/page \t\n", LinkContentKind::onlyLink},
        {"www.example.com", LinkContentKind::onlyLink},
        {"https://example.com/x.", LinkContentKind::containsLink},
        {"https://example.com look", LinkContentKind::containsLink},
        {"see https://example.com", LinkContentKind::containsLink},
        {"https://a.example and https://b.example", LinkContentKind::containsLink},
        {"https://a.example\nhttps://b.example", LinkContentKind::containsLink},
        {"just some words, no link", LinkContentKind::noLink},
        {"", LinkContentKind::noLink},
        {"www. alone and www.nodot", LinkContentKind::noLink},
        {"mail me at name@example.com", LinkContentKind::noLink},
        {"word:https://example.com", LinkContentKind::containsLink},
        {"\xF0\x9F\x98\x80 https://example.com", LinkContentKind::containsLink},
        {"\xF0\x9F\x98\x80", LinkContentKind::noLink},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
    // failed.
    for (const auto& [text, kind] : rows) EXPECT_EQ(app::linkContentKind(text), kind) << text;
}

TEST(ChatLinks, RangesAreFoundAtTheirPlaceAfterWideCharacters) {
    // An emoji outside the basic plane (four bytes) right before the link.
    const std::string text = "\xF0\x9F\x98\x80https://example.com/p and (www.example.org).";
    // Offsets and lengths count bytes, not characters, as substr does. The emoji fills bytes 0 to
    // 3, so the first link is at offset 4 with length 21. After " and (" the second starts at 31
    // with length 15, which leaves out the closing bracket and full stop.
    const auto links = app::findLinks(text);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(text.substr(links[0].offset, links[0].length), "https://example.com/p");
    EXPECT_EQ(text.substr(links[1].offset, links[1].length), "www.example.org");
    // A very long text without a space is read in one pass.
    const std::string noise(200000, 'a');
    EXPECT_TRUE(app::findLinks(noise).empty());
}

// One number of each type, so that the test can check each label, and a first and last name whose
// joined order shows the sort setting.
velisto::ParticipantResponseDTO anna() {
    velisto::ParticipantResponseDTO record;
    record.email = "anna@example.com";
    record.firstName = "Anna";
    record.lastName = "Berg";
    record.id = 42;
    record.imAddress = "anna@im.example";
    record.numbers = {{"201", velisto::ParticipantNumberType::internal},
                      {"+4930123", velisto::ParticipantNumberType::external},
                      {"Anna B", velisto::ParticipantNumberType::display}};
    return record;
}

TEST(ChatParticipants, MappingKeepsOrderLabelsAndSortString) {
    EXPECT_TRUE(app::participantList({}).empty());
    using Order = framework::ContactSort::Order;
    // The sort order is static state shared with other tests in the process, so it is put back
    // after the loop.
    const auto previous = framework::ContactSort::sortOrder();
    for (const auto& [order, sortString] : {std::pair{Order::familyName, "BergAnna"}, std::pair{Order::givenName, "AnnaBerg"}}) {
        framework::ContactSort::setSortOrder(order);
        // The second record differs in id, which shows that the input order is kept. Its empty
        // number list must give an empty result while the chat address is still mapped.
        auto bare = anna();
        bare.id = 7;
        bare.numbers.clear();
        const auto list = app::participantList({anna(), bare});
        ASSERT_EQ(list.size(), 2u);
        const auto& first = list[0];
        EXPECT_EQ(first->participantID, 42);
        EXPECT_EQ(first->sortString(), sortString);
        EXPECT_EQ(first->firstName(), "Anna");
        EXPECT_EQ(first->lastName(), "Berg");
        EXPECT_EQ(first->email(), "anna@example.com");
        const auto numbers = first->phoneNumbers();
        ASSERT_EQ(numbers.size(), 3u);
        EXPECT_EQ(numbers[0]->handle, "201");
        EXPECT_TRUE(numbers[0]->label.isSimple(framework::RawLabel::intern));
        EXPECT_TRUE(numbers[1]->label.isSimple(framework::RawLabel::external));
        // A display entry holds a name, "Anna B", yet stays in the list as the third number.
        EXPECT_TRUE(numbers[2]->label.isSimple(framework::RawLabel::display));
        ASSERT_TRUE(first->storedIMHandle());
        EXPECT_EQ(first->storedIMHandle()->handle, "anna@im.example");
        EXPECT_EQ(first->storedIMHandle()->type, framework::ContactHandleType::imAdress);
        EXPECT_EQ(list[1]->participantID, 7);
        EXPECT_TRUE(list[1]->phoneNumbers().empty());
        ASSERT_TRUE(list[1]->storedIMHandle());
    }
    framework::ContactSort::setSortOrder(previous);
}

}  // namespace
