// The conversation list operations with dated and undated messages mixed,
// compiled with the standard library's debug checks, which abort on a sort
// whose comparison is no strict weak order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DazErerKit/UserConversationModel.h"

using namespace dazererkit;

namespace {

struct Conversation;

struct Message {
    UUID id;
    std::optional<ChatDate> date;
    std::shared_ptr<Conversation> owner;
    inline static int dateReads = 0;
    std::optional<ChatDate> creationDate() const
    {
        ++dateReads;
        return date;
    }
    UUID eventIdentifier() const { return id; }
    std::shared_ptr<Conversation> conversation() const { return owner; }
};

struct Conversation {
    std::optional<std::vector<std::shared_ptr<Message>>> list;
    int writes = 0;
    const std::optional<std::vector<std::shared_ptr<Message>>>& messages() const { return list; }
    void setMessagesValue(std::optional<std::vector<std::shared_ptr<Message>>> v)
    {
        list = std::move(v);
        ++writes;
    }
    template <class Change>
    void changeMessages(Change&& change)
    {
        change(list);
        ++writes;
    }
};

UUID idOf(uint8_t n)
{
    UUID::Bytes bytes{};
    bytes[15] = n;
    return UUID(bytes);
}

std::shared_ptr<Message> message(const std::shared_ptr<Conversation>& c, uint8_t n, std::optional<int> seconds)
{
    auto m = std::make_shared<Message>();
    m->id = idOf(n);
    if (seconds) m->date = ChatDate(std::chrono::seconds(*seconds));
    m->owner = c;
    return m;
}

std::vector<int> order(const Conversation& c)
{
    std::vector<int> out;
    for (const auto& m : *c.list) out.push_back(m->id.bytes()[15]);
    return out;
}

TEST(MessageListOrderTest, AppendSortRemoveWithUndatedMixtures)
{
    struct Step { uint8_t id; std::optional<int> seconds; std::vector<int> expected; };
    auto c = std::make_shared<Conversation>();
    const Step steps[] = {
        {1, 100, {1}},                   // absent list: just this message
        {2, 300, {1, 2}},                // later: appended
        {3, std::nullopt, {3, 1, 2}},    // undated: first
        {4, 200, {3, 1, 4, 2}},          // older: sorted in
        {5, std::nullopt, {3, 5, 1, 4, 2}},  // undated ties keep their order
        {6, 200, {3, 5, 1, 4, 6, 2}},    // equal date: after the earlier one
        {1, 400, {3, 5, 4, 6, 2, 1}},    // known id, later date: replaced, never twice
        {7, 500, {3, 5, 4, 6, 2, 1, 7}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(int(step.id));
        appendMessage(*c, message(c, step.id, step.seconds));
        EXPECT_EQ(order(*c), step.expected);
    }
    // A large mixture sorts without tripping the debug checks.
    std::vector<std::shared_ptr<Message>> many;
    for (int i = 0; i < 200; ++i) many.push_back(message(c, static_cast<uint8_t>(i), i % 3 ? std::optional<int>(i % 17) : std::nullopt));
    setMessages(*c, many);
    ASSERT_EQ(c->list->size(), 200u);
    bool datedSeen = false;
    for (const auto& m : *c->list) {
        if (m->date) datedSeen = true;
        else EXPECT_FALSE(datedSeen);  // all undated first
    }
    removeMessage(*c, *message(c, 0, std::nullopt));
    EXPECT_EQ(c->list->size(), 199u);
    Conversation none;
    removeMessage(none, *message(c, 1, 1));
    EXPECT_FALSE(none.list);
}

// A burst as a chat server delivers it: mostly in order, with equal times,
// late arrivals, undated messages and resent identifiers. Each append must
// leave the list a full stable sort (with a resent entry replaced in place)
// would give, and must find the place by a search, not by reading every
// message's date again: a burst of n costs no n sorts or order checks.
TEST(MessageListOrderTest, ABurstIsPlacedAsTheFullSortPlacesItReadingFewDates)
{
    struct Entry { uint16_t id; std::optional<int> seconds; };
    std::vector<Entry> burst;
    uint32_t seed = 105;
    const auto next = [&seed](uint32_t below) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % below; };
    int clock = 1000;
#ifdef _GLIBCXX_DEBUG
    constexpr int kBurst = 300;  // the checked library reads the whole list at each search
#else
    constexpr int kBurst = 1500;
#endif
    for (int i = 0; i < kBurst; ++i) {
        const auto kind = next(20);
        std::optional<int> seconds = clock;
        if (kind < 8) seconds = ++clock;                                  // in order
        else if (kind < 12) seconds = clock;                              // same second
        else if (kind < 17) seconds = clock - static_cast<int>(next(400));  // late arrival
        else if (kind < 18) seconds = std::nullopt;                       // undated
        const auto id = static_cast<uint16_t>(kind == 19 ? next(static_cast<uint32_t>(i + 1)) : i);  // 19: resent
        burst.push_back({id, seconds});
    }
    const auto idOf16 = [](uint16_t n) {
        UUID::Bytes bytes{};
        bytes[14] = static_cast<uint8_t>(n >> 8);
        bytes[15] = static_cast<uint8_t>(n);
        return UUID(bytes);
    };
    const auto ids = [](const std::vector<std::shared_ptr<Message>>& list) {
        std::vector<UUID> out;
        for (const auto& m : list) out.push_back(m->id);
        return out;
    };
    const auto before = [](const std::shared_ptr<Message>& a, const std::shared_ptr<Message>& b) {
        return b->date && (!a->date || *a->date < *b->date);
    };

    auto one = std::make_shared<Conversation>();
    std::vector<std::shared_ptr<Message>> expected;
    std::vector<std::shared_ptr<Message>> made;
    int mostReads = 0;
    for (const auto& entry : burst) {
        auto m = std::make_shared<Message>();
        m->id = idOf16(entry.id);
        if (entry.seconds) m->date = ChatDate(std::chrono::seconds(*entry.seconds));
        m->owner = one;
        made.push_back(m);
        const auto known = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e->id == m->id; });
        if (known != expected.end()) *known = m;
        else expected.push_back(m);
        std::stable_sort(expected.begin(), expected.end(), before);

        Message::dateReads = 0;
        appendMessage(*one, m);
        mostReads = std::max(mostReads, Message::dateReads);
        ASSERT_EQ(ids(*one->list), ids(expected)) << "after " << made.size() << " messages";
    }
    EXPECT_EQ(one->writes, static_cast<int>(burst.size()));
#ifndef _GLIBCXX_DEBUG
    // Two binary searches over at most 1 500 entries read a few dozen dates;
    // a sort or an order check of the whole list per message reads thousands.
    EXPECT_LE(mostReads, 60);
#endif

    // The same burst as pages publishes once per page and ends the same.
    auto paged = std::make_shared<Conversation>();
    constexpr std::size_t kPage = 100;
    for (std::size_t from = 0; from < made.size(); from += kPage) {
        const std::vector<std::shared_ptr<Message>> page(made.begin() + static_cast<std::ptrdiff_t>(from),
                                                         made.begin() + static_cast<std::ptrdiff_t>(std::min(from + kPage, made.size())));
        appendMessages(*paged, page);
    }
    EXPECT_EQ(ids(*paged->list), ids(expected));
    const int pages = static_cast<int>((made.size() + kPage - 1) / kPage);
    EXPECT_EQ(paged->writes, pages);
    appendMessages(*paged, std::vector<std::shared_ptr<Message>>{});
    EXPECT_EQ(paged->writes, pages);  // an empty page publishes nothing
}

}  // namespace
