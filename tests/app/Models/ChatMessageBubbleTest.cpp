// Chat messages as bubbles: the status picture and its colour per direction,
// state, error flag and edition, the text and its style, the attachment's
// image content, equality by identifier and state, and the conversation's
// messages in the timeline's bubble list between its calls and voicemails.

#include <gtest/gtest.h>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/BaseTheme.h"
#include "framework/Theme/ThemeManager.h"

namespace {

using dazererkit::MessageStateModel;
using framework::Color;
using Message = std::shared_ptr<framework::VelistoMessageModel>;

// Every colour a message bubble may pick, told apart.
class ProbeTheme final : public framework::BaseTheme {
public:
    // Checks how chat message models turn into bubbles, and how those bubbles take their place
    // among calls and voicemails in the timeline. The helper message builds a model and bubble
    // wraps it; the two share the model, so later changes to it show through the bubble. Status
    // and bubble colours are functions of a theme, and the first test resolves them against this
    // one, whose overrides differ in their red part so that a wrong pick is noticed. The text test
    // uses the current theme instead.
    ProbeTheme() : BaseTheme("probe", "Probe", Color::rgb(0, 0, 1)) {}
    Color primaryTextColor() const override { return Color::rgb(0.1, 0, 0); }
    Color messageTextColor() const override { return Color::rgb(0.2, 0, 0); }
    Color errorTextColor() const override { return Color::rgb(0.3, 0, 0); }
    Color statusRedColor() const override { return Color::rgb(0.4, 0, 0); }
};

// Each message gets a fresh time-based identifier, so two messages made here are never the same
// event. A state of nullopt means none has been set, which the bubble keeps apart from some of the
// set ones.
Message message(bool outgoing, std::optional<MessageStateModel> state, std::optional<std::string> content = "Hi") {
    auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
    made->setOutgoing(outgoing);
    made->setState(state);
    made->setContent(std::move(content));
    return made;
}

// The edition flag is handed over as a function, not a value. The lambda holds its own copy,
// because the parameter is gone once this returns.
app::ChatMessageBubble bubble(Message m, bool encryptionDisabled = false) {
    return app::ChatMessageBubble(std::move(m), [encryptionDisabled] { return encryptionDisabled; });
}

TEST(ChatMessageBubble, StatusPictureAndColourFollowDirectionStateErrorAndEdition) {
    const ProbeTheme theme;
    struct Row {
        bool error, outgoing, unencrypted;
        std::optional<MessageStateModel> state;
        const char* image;  // "" for none
        Color expected;
    };
    const Color text = theme.messageTextColor(), red = theme.errorTextColor();
    // The error flag outranks everything: the first row is outgoing and read, yet shows the
    // connection error. Incoming messages show the plain picture in either edition. Outgoing ones
    // without encryption tell only an error apart, so read looks like no state at all. With
    // encryption each known state has its own picture, while unknown or no state gives none and
    // falls back to the primary text colour.
    const Row rows[] = {
        {true, true, false, MessageStateModel::read, "vl_connection_error_44h", theme.statusRedColor()},
        {false, false, false, MessageStateModel::read, "vl_chat_44h", text},
        {false, false, true, std::nullopt, "vl_chat_44h", text},
        {false, true, true, MessageStateModel::error, "vl_chat_fehler_44h", red},
        {false, true, true, MessageStateModel::read, "vl_chat_44h", text},
        {false, true, true, std::nullopt, "vl_chat_44h", text},
        {false, true, false, MessageStateModel::sent, "vl_chat_gesendet_44h", text},
        {false, true, false, MessageStateModel::delivered, "vl_chat_empfangen_44h", text},
        {false, true, false, MessageStateModel::read, "vl_chat_gelesen_44h", text},
        {false, true, false, MessageStateModel::error, "vl_chat_fehler_44h", red},
        {false, true, false, MessageStateModel::unknown, "", theme.primaryTextColor()},
        {false, true, false, std::nullopt, "", theme.primaryTextColor()},
    };
    for (const auto& row : rows) {
        auto m = message(row.outgoing, row.state);
        m->setIsErrorMessage(row.error);
        const auto item = bubble(m, row.unencrypted);
        // A missing state is printed as unknown, so the last two rows give the same trace.
        SCOPED_TRACE(std::string(row.image) + (row.outgoing ? " out " : " in ") +
                     std::to_string(static_cast<int>(row.state.value_or(MessageStateModel::unknown))));
        const auto image = item.statusImage();
        // A missing image is compared as an empty name, so one check covers rows with and without
        // a picture.
        EXPECT_EQ(image ? image->assetName : std::string(), row.image);
        EXPECT_EQ(item.statusImageColor()(theme), row.expected);
        EXPECT_EQ(item.alignment(), row.outgoing ? framework::BubbleItemAlignment::right : framework::BubbleItemAlignment::left);
        EXPECT_EQ(item.color()(theme), theme.primaryTextColor());
        EXPECT_FALSE(item.showChatStateLabel());
        EXPECT_FALSE(item.title());
    }
}

TEST(ChatMessageBubble, TextsErrorStyleAndLinkPreviews) {
    // The text content's font and color are called without a theme below, so the expected values
    // have to come from the manager's current one.
    const auto theme = framework::ThemeManager::shared().current();
    const std::string fallback = framework::L10n::receiveMessageDefaultMessage();
    // Different numbers show which field reaches which label: 7 is printed as the error code and
    // 19 as the SQL code. The summary stops after the error code; the detail text adds the rest.
    dazererkit::ReceiveMsgErrorModel error{"bob@localhost", "4711", "id", 0, 19, 7, "no session"};
    EXPECT_EQ(app::receiveErrorSummaryText(error), fallback + "\nError code: 7");
    EXPECT_EQ(app::receiveErrorDetailText(error),
              fallback + "\nError code: 7\nDevice Id: 4711\nStatus Message: no session\nSql Code: 19");

    struct Row {
        const char* name;
        bool errorMessage;
        bool withReceiveError;
        std::optional<MessageStateModel> state;
        std::optional<std::string> content;
        std::optional<std::string> shown;  // none: empty content
        bool errorStyle, preview;
    };
    // The error flag replaces the content with the fallback text, so "ignored" never appears, and
    // turns link previews off. An error state without that flag changes only the style: the user's
    // own text and its previews stay.
    const Row rows[] = {
        {"incoming text", false, false, std::nullopt, "See https://example.org", "See https://example.org", false, true},
        {"failed send keeps previews", false, false, MessageStateModel::error, "Hi", "Hi", true, true},
        {"receive error with details", true, true, MessageStateModel::error, "ignored", fallback + "\nError code: 7", true, false},
        {"receive error without details", true, false, std::nullopt, std::nullopt, fallback, true, false},
        {"empty text", false, false, MessageStateModel::read, "", std::nullopt, false, false},
        {"no text", false, false, MessageStateModel::read, std::nullopt, std::nullopt, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto m = message(false, row.state, row.content);
        m->setIsErrorMessage(row.errorMessage);
        if (row.withReceiveError) m->setReceiveError(error);
        const auto content = bubble(m).detailContent();
        // Rows without text end here, so their errorStyle and preview columns are not looked at.
        if (!row.shown) {
            EXPECT_TRUE(std::holds_alternative<framework::BubbleEmptyContent>(content));
            continue;
        }
        // Points into content, which is why the result is kept in a local variable and not read
        // from a temporary.
        const auto* text = std::get_if<framework::BubbleTextDetailContent>(&content);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, *row.shown);
        EXPECT_EQ(text->enableLinkPreview, row.preview);
        EXPECT_FALSE(text->numberOfLines);
        EXPECT_EQ(text->font(), row.errorStyle ? theme->errorMessageFont() : theme->messageFont());
        EXPECT_EQ(text->color(), row.errorStyle ? theme->errorTextColor() : theme->messageTextColor());
    }
}

TEST(ChatMessageBubble, AnAttachmentShowsAsImageContentWithTheDocumentPlaceholder) {
    // The message has a caption as well, but the attachment decides the kind of content.
    auto m = message(true, MessageStateModel::sent, "caption");
    m->setLocalAttachentData(framework::LocalData{"attachments/ab12.png", {}});
    const auto content = bubble(m).detailContent();
    const auto* image = std::get_if<framework::BubbleImageData>(&content);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->url, "attachments/ab12.png");
    ASSERT_TRUE(image->placeholder);
    EXPECT_EQ(image->placeholder->assetName, "vl_document_44h");
}

TEST(ChatMessageBubble, IdentityIsTheEventIdentifierAndEqualityAlsoNeedsTheSameState) {
    // Made without a state, so that the first comparison below has none on either side.
    auto m = message(true, std::nullopt);
    const auto item = bubble(m);
    const std::string id = item.uniqueIdentifier();
    EXPECT_EQ(id, "message" + m->eventIdentifier().uuidString());
    // Seven characters of "message" and 36 of the UUID. The search for lowercase hex letters
    // starts at 7 because the prefix itself contains a and e; finding none means the UUID is
    // written in upper case.
    ASSERT_EQ(id.size(), 7u + 36u);
    EXPECT_EQ(id.find_first_of("abcdef", 7), std::string::npos);

    // A second model object with the same identifier, so equality cannot come from sharing a
    // pointer.
    auto twin = std::make_shared<framework::VelistoMessageModel>(m->eventIdentifier());
    twin->setOutgoing(true);
    EXPECT_TRUE(item.isEqual(bubble(twin)));  // both without a state
    twin->setState(MessageStateModel::sent);
    EXPECT_FALSE(item.isEqual(bubble(twin)));
    // The item was built before this change and still compares with the new state, because it
    // reads the shared model.
    m->setState(MessageStateModel::sent);
    EXPECT_TRUE(item.isEqual(bubble(twin)));
    // Same state but another identifier: not equal.
    EXPECT_FALSE(item.isEqual(bubble(message(true, MessageStateModel::sent))));

    EXPECT_EQ(item.indicatorIcon()->assetName, "vl_lock_open_44h");
    // The lock icon follows the model in the same way, without a new bubble.
    m->setSecure(true);
    EXPECT_EQ(item.indicatorIcon()->assetName, "vl_lock_44h");
    EXPECT_TRUE(item.didChangePublisher());
}

TEST(ChatMessageBubble, TheTimelinesBubbleListPutsMessagesBetweenCallsAndVoicemailsByDate) {
    // Minutes after a fixed point in time, so the order does not depend on when the test runs.
    const auto at = [](int minutes) { return std::chrono::system_clock::time_point(std::chrono::hours(480000) + std::chrono::minutes(minutes)); };
    app::PersonalTimeline::Entries entries;
    entries.calls.push_back(std::make_shared<app::CallItem>("c1", app::CallItem::Status::missed, "Ann", 0, "201", at(10),
                                                            std::nullopt, std::nullopt, false, false, true, "201"));
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = 1;
    voicemail->time = at(30);
    entries.voicemails.push_back(voicemail);
    auto early = message(false, MessageStateModel::read, "first");
    early->setCreationDate(at(5));
    auto middle = message(true, MessageStateModel::read, "second");
    middle->setCreationDate(at(20));
    auto undated = message(false, std::nullopt, "undated");
    // Deliberately out of order, with the undated message first, so the expected order can only
    // come from sorting.
    entries.messages = {undated, middle, early};

    const auto list = app::FilterablePersonalTimeline::calculateUIList(entries, app::PersonalTimelineFilter{},
                                                                       {undated, middle, early});
    // One call, one voicemail and three messages. The messages are given both in the entries and
    // as the last argument, yet each appears once.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]->uniqueIdentifier(), "message" + early->eventIdentifier().uuidString());
    // Calls and voicemails enter the list as the same objects and are compared by pointer.
    // Messages are wrapped in bubbles, so they are recognised by identifier. By minutes the order
    // is 5, 10, 20, 30.
    EXPECT_EQ(list[1], entries.calls[0]);
    EXPECT_EQ(list[2]->uniqueIdentifier(), "message" + middle->eventIdentifier().uuidString());
    EXPECT_EQ(list[3], voicemail);
    // A message without a creation date goes to the end, after the latest dated entry.
    EXPECT_EQ(list[4]->uniqueIdentifier(), "message" + undated->eventIdentifier().uuidString());

    app::PersonalTimelineFilter onlyCalls;
    onlyCalls.byType = app::PersonalTimelineFilterByType::calls;
    // The type filter also applies to the messages passed separately: two are given, but only the
    // call remains.
    EXPECT_EQ(app::FilterablePersonalTimeline::calculateUIList(entries, onlyCalls, {early, middle}).size(), 1u);
}

}  // namespace
