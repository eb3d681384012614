// The conversation list operations with dated and undated messages mixed,
// compiled with the standard library's debug checks, which abort on a sort
// whose comparison is no strict weak order.

#include <gtest/gtest.h>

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
    std::optional<ChatDate> creationDate() const { return date; }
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

}  // namespace
