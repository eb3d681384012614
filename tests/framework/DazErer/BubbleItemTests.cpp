// The bubble interface's own operations, recently used chat partners as
// bubbles and stored entries, message actions and the HTML decoder's cases.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "VIDodidOvar/HtmlEntities.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/DazErer/MessageAction.h"
#include "framework/UserDefaults/IMLastUsedContact.h"
#include "framework/UserDefaults/SettingCoder.h"

namespace {

using framework::BubbleItem;
using framework::IMLastUsedContact;
using framework::MessageAction;

// A bubble whose identifier, date and date switch are chosen by the test, while everything else is
// fixed. It leaves badgeCount() as inherited, so the interface's own default can be checked.
class DatedBubble final : public BubbleItem {
public:
    DatedBubble(std::string id, std::optional<Date> date, bool show) : id_(std::move(id)), date_(date), show_(show) {}
    std::string uniqueIdentifier() const override { return id_; }
    std::optional<Date> date() const override { return date_; }
    bool showDate() const override { return show_; }
    framework::BubbleItemAlignment alignment() const override { return framework::BubbleItemAlignment::left; }
    // The result is a function of the theme and not a colour, so the colour is looked up in
    // whichever theme is passed when it is needed.
    framework::ThemeColorPath color() const override { return [](const framework::Theme& t) { return t.cellTextColor(); }; }
    std::optional<std::string> title() const override { return id_; }
    framework::BubbleDetailContent detailContent() const override { return framework::BubbleEmptyContent{}; }
    framework::ImageRef statusImage() const override { return nullptr; }
    framework::ThemeColorPath statusImageColor() const override { return color(); }
    bool isEqual(const BubbleItem& other) const override { return other.uniqueIdentifier() == id_; }
    bool showChatStateLabel() const override { return true; }

private:
    std::string id_;
    std::optional<Date> date_;
    bool show_;
};

TEST(BubbleItemTest, DateLabelAndComparisons) {
    const auto now = std::chrono::system_clock::now();
    // A label needs both the switch and a date: the first bubble has a date but the switch off,
    // the second the switch on but no date.
    EXPECT_FALSE(framework::dateLabelText(DatedBubble("a", now, false)));
    EXPECT_FALSE(framework::dateLabelText(DatedBubble("a", std::nullopt, true)));
    const auto label = framework::dateLabelText(DatedBubble("a", now, true));
    ASSERT_TRUE(label);
    // The test runs with LANG=en_US.UTF-8: relative wording names the day.
    EXPECT_NE(label->find("today"), std::string::npos) << *label;

    auto a = std::make_shared<DatedBubble>("a", now, true);
    auto b = std::make_shared<DatedBubble>("b", now, true);
    // A missing partner is a legal argument and counts as different.
    EXPECT_FALSE(framework::isEqual(*a, nullptr));
    EXPECT_FALSE(framework::hasDifference({}, {}));
    EXPECT_TRUE(framework::hasDifference({a}, {}));
    // Order matters: the same two bubbles swapped are a difference, so a list whose entries only
    // moved is treated as changed.
    EXPECT_TRUE(framework::hasDifference({a, b}, {b, a}));
    EXPECT_FALSE(framework::hasDifference({a, b}, {a, b}));

    // The inherited badgeCount() makes a subject starting at 0 for each call. The 3 sent to the
    // first never reaches the second, so whoever wants later values must keep the subject that is
    // being sent to.
    const auto first = a->badgeCount();
    const auto second = a->badgeCount();
    EXPECT_EQ(first.value(), 0);
    first.send(3);
    EXPECT_EQ(second.value(), 0);  // a new subject on every read
}

TEST(BubbleItemTest, TextDetailAsksForItsFontAgainEachTime) {
    // The content keeps the function and not the font. Two calls give exactly 2, which also proves
    // that building the content did not call it.
    int asked = 0;
    const auto content = framework::bubbleTextContent(
        "hi", [&] { ++asked; return framework::Font::preferred(framework::TextStyle::body); },
        [] { return framework::Color::rgb(0, 0, 0); });
    const auto& text = std::get<framework::BubbleTextDetailContent>(content);
    text.font();
    text.font();
    EXPECT_EQ(asked, 2);
    // The helper leaves the optional settings at their defaults: no line limit and no link
    // preview.
    EXPECT_FALSE(text.numberOfLines);
    EXPECT_FALSE(text.enableLinkPreview);
}

TEST(RecentChatPartnerTest, BubbleIdentityDiffersFromEquality) {
    IMLastUsedContact ann("Ann Lee", "ann@chat", "AL");
    // Same handle, other name: isEqual() goes by the handle and still sees the same partner, while
    // == sees the changed name. Lists need the first to recognise a bubble and the second to
    // notice a change.
    IMLastUsedContact renamed("Ann L.", "ann@chat", "AL");
    EXPECT_TRUE(ann.isEqual(renamed));
    EXPECT_FALSE(ann == renamed);
    // The identifier decides even across classes, so a bubble of an unrelated type with the same
    // handle is equal.
    EXPECT_TRUE(ann.isEqual(DatedBubble("ann@chat", std::nullopt, true)));
    // A chat partner has no date, so the label stays empty whatever its date switch says.
    EXPECT_FALSE(ann.date());
    EXPECT_FALSE(framework::dateLabelText(ann));
    EXPECT_EQ(ann.alignment(), framework::BubbleItemAlignment::right);
    EXPECT_EQ(ann.title(), "Ann Lee");
    EXPECT_FALSE(ann.showChatStateLabel());
    ASSERT_TRUE(ann.avatarDataSource());
    EXPECT_EQ(ann.avatarDataSource()->initials(), "AL");
    EXPECT_EQ(ann.avatarDataSource()->statePublisher().value(), framework::AvatarStateInfo::empty());
}

TEST(RecentChatPartnerTest, StoredFormIsStrict) {
    using Coder = framework::SettingCoder<std::vector<IMLastUsedContact>>;
    const auto written = Coder::encode({IMLastUsedContact("Ann", "ann@chat", "A")});
    ASSERT_TRUE(written);
    // Both sides are parsed before comparing, so the test fixes the keys and values but neither
    // key order nor spacing.
    EXPECT_EQ(nlohmann::json::parse(written.value()),
              nlohmann::json::parse(R"([{"displayName":"Ann","imHandle":"ann@chat","initials":"A"}])"));
    const auto back = Coder::decode(written.value());
    ASSERT_TRUE(back);
    ASSERT_EQ(back.value().size(), 1u);
    EXPECT_EQ(back.value()[0].avatarDataSource()->initials(), "A");
    // A missing initials key fails the decoding and is not filled with a default; in the next line
    // the number 3 is not turned into text either.
    EXPECT_FALSE(Coder::decode(R"([{"displayName":"Ann","imHandle":"ann@chat"}])"));
    EXPECT_FALSE(Coder::decode(R"([{"displayName":"Ann","imHandle":"ann@chat","initials":3}])"));
}

TEST(MessageActionTest, RawValuesAndOutcomes) {
    EXPECT_EQ(MessageAction::actionTypeFromRaw(7), MessageAction::ActionType::itemDeletion);
    // 7 is accepted, 8 and -1 are not. Unknown raw values give an empty optional, so a number from
    // outside never becomes an enumerator that does not exist.
    EXPECT_FALSE(MessageAction::actionTypeFromRaw(8));
    EXPECT_FALSE(MessageAction::actionTypeFromRaw(-1));
    EXPECT_EQ(MessageAction::triggerTypeFromRaw(2), MessageAction::TriggerType::doubleTap);
    EXPECT_FALSE(MessageAction::triggerTypeFromRaw(3));
    using Outcome = MessageAction::MessageActionOutcome;
    EXPECT_EQ(Outcome::needReload, Outcome::needReload);
    EXPECT_NE(Outcome::needReload, Outcome::noReloadneeded);
    // Equal outcomes must hash alike, or they could not serve as keys in unordered containers.
    EXPECT_EQ(std::hash<Outcome>{}(Outcome::needReload), std::hash<Outcome>{}(Outcome::needReload));

    // The outcome arrives through the callback and not as a return value. The optional stays empty
    // until then, so the comparison below also proves that the callback ran.
    std::optional<Outcome> got;
    MessageAction action("Delete", {MessageAction::TriggerType::longPress}, MessageAction::ActionType::itemDeletion, true,
                         nullptr, [](QWidget*, QWidget*, std::function<void(Outcome)> done) { done(Outcome::needReload); });
    // action() only hands out the stored function; the second pair of parentheses runs it. Null
    // widgets will do, because this handler ignores them.
    action.action()(nullptr, nullptr, [&](Outcome o) { got = o; });
    EXPECT_EQ(got, Outcome::needReload);
    EXPECT_EQ(action.title(), "Delete");
    EXPECT_TRUE(action.allowDirectExecution());
    EXPECT_TRUE(action.systemImageName().empty());
    // A system image is given by name, so systemImageName() returns it and image() stays empty.
    // The null handler is stored but never called here.
    MessageAction named("Copy", {}, MessageAction::ActionType::pasteBoardActions, false,
                        MessageAction::SystemImage{"doc.on.doc"}, nullptr);
    EXPECT_EQ(named.systemImageName(), "doc.on.doc");
    EXPECT_FALSE(named.image());
}

TEST(HtmlEntityDecodingTest, CasesOfTheCallerNameDecoder) {
    // 252 and 0xFC are the same code point. In "&#x41zz;" the hex digits end at z, leaving 0x41 =
    // 65, "A". 55296 is 0xD800, a surrogate, and 1114112 is 0x110000, one past the last code
    // point, so both stay as text. In "&amp &lt;" the first ampersand takes everything up to the
    // semicolon; that is no known name, and the inner "&lt;" is not tried again.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fish &amp; Chips", "Fish & Chips"}, {"&lt;b&gt;", "<b>"},
        {"M&#252;ller", "M\u00FCller"},       {"M&#xFC;ller", "M\u00FCller"},
        {"&#X41;", "A"},                      {"&#x41zz;", "A"},
        {"&#55296;", "&#55296;"},             {"&#1114112;", "&#1114112;"},
        {"&#-65;", "&#-65;"},                 {"&#99999999999;", "&#99999999999;"},
        {"A&B", "A&B"},                       {"end &amp", "end &amp"},
        {"&amp &lt;", "&amp &lt;"},           {"&Amp;", "&Amp;"},
        {"&apos;", "'"},                      {"no entities", "no entities"},
    };
    // The input is printed on failure, since all cases share this one line.
    for (const auto& [in, out] : cases) EXPECT_EQ(vidodidovar::decodingHTML(in), out) << in;
}

}  // namespace
