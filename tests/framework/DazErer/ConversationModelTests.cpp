// The conversation model: its OMEMO decision and publications, toggles,
// stored form and draft, and the message list operations it shares.

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChatLogCapture.h"
#include "ChatTestIds.h"
#include "framework/DazErer/UserConversation.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace {

using dazererkit::EncryptionSettingModel;
using framework::UserConversationModel;
using framework::UserConversationModelMirror;
using Legacy = UserConversationModel::LegacyDetectionState;
using nlohmann::json;

// The decision is a static function of the setting, OMEMO availability and legacy state, so it is
// checked without a model. An active legacy device forces false for every row, whatever the
// setting says.
TEST(ConversationModelTest, ShouldUseOmemoFollowsTheTable) {
    struct Row {
        EncryptionSettingModel setting;
        bool withOmemo;
        bool withoutOmemo;
    };
    // Only the default setting follows availability. The other four rows give the same answer in
    // both columns, because an explicit choice wins over what is possible.
    const std::vector<Row> table = {
        {EncryptionSettingModel::useDefault, true, false},
        {EncryptionSettingModel::notPossibleButUse, true, true},
        {EncryptionSettingModel::notPossibleDontUse, false, false},
        {EncryptionSettingModel::possibleUse, true, true},
        {EncryptionSettingModel::possibleDontUse, false, false},
    };
    for (const auto& row : table) {
        for (const bool omemo : {true, false}) {
            // A new capture per combination keeps lines logged by an earlier one out of the count.
            // It spans both calls below.
            chatmodeltest::ScopedChatLogCapture capture;
            EXPECT_EQ(UserConversationModel::calculateShouldUseOmemo(row.setting, omemo, Legacy::noLegacyDeviceActive),
                      omemo ? row.withOmemo : row.withoutOmemo);
            EXPECT_FALSE(UserConversationModel::calculateShouldUseOmemo(row.setting, omemo, Legacy::legacyDeviceActive));
            // Using OMEMO under a setting that calls it impossible, while it is in fact available,
            // is the one combination that logs an error. The count of one covers both calls, so
            // only one of them may write the line.
            const bool logs = row.setting == EncryptionSettingModel::notPossibleButUse && omemo;
            EXPECT_EQ(capture->linesAt(qvlogging::LogLevel::error).size(), logs ? 1u : 0u);
        }
    }
}

TEST(ConversationModelTest, PublicationsOfSettingOmemoAndLegacyState) {
    UserConversationModel conversation("bob@example.org");
    std::vector<bool> decisions;
    auto token = conversation.shouldUseOmemoPublisher().sink([&](bool v) { decisions.push_back(v); });
    std::vector<Legacy> legacy;
    auto legacyToken = conversation.legacyDetectionStatePublisher().sink([&](Legacy v) { legacy.push_back(v); });
    // Subscribing delivers the current value at once, so both vectors hold one entry before
    // anything changes. The later size checks include that entry.
    EXPECT_EQ(decisions, std::vector<bool>{false});
    EXPECT_EQ(legacy, std::vector<Legacy>{Legacy::noLegacyDeviceActive});

    conversation.setHasOmemo(true);  // decision changes
    EXPECT_EQ(decisions, (std::vector<bool>{false, true}));
    conversation.setHasOmemo(true);  // unchanged: silent
    EXPECT_EQ(decisions.size(), 2u);
    // The two setters differ: an unchanged availability publishes nothing, while writing the
    // setting publishes the decision even when setting and decision stay the same. Subscribers
    // must therefore accept repeated values.
    conversation.setEncryptionSetting(EncryptionSettingModel::useDefault);  // same setting: published again
    EXPECT_EQ(decisions, (std::vector<bool>{false, true, true}));
    // A change of legacy state also recomputes the decision, which turns from true to false and
    // becomes the fourth entry.
    conversation.setLegacyDetectionState(Legacy::legacyDeviceActive);
    EXPECT_EQ(legacy.back(), Legacy::legacyDeviceActive);
    EXPECT_EQ(decisions.back(), false);
    EXPECT_EQ(decisions.size(), 4u);
    // The legacy device is still active, so a recomputed decision would be false. Seeing true
    // shows that this setter stores its argument without consulting the other fields.
    conversation.setShouldUseOmemo(true);  // a direct write is published as written
    EXPECT_EQ(decisions.back(), true);

    // Raw 0 means an active legacy device, which is easy to read the wrong way round. A raw value
    // outside the enumeration gives an empty optional.
    EXPECT_FALSE(UserConversationModel::legacyDetectionStateFromRaw(2));
    EXPECT_EQ(UserConversationModel::legacyDetectionStateFromRaw(0), Legacy::legacyDeviceActive);
}

// A toggle picks the explicit setting opposite to the current choice, and availability selects
// between the possible and notPossible pairs. The default setting is only a starting point and is
// not reached again by toggling.
TEST(ConversationModelTest, TogglesNeverReturnToDefault) {
    UserConversationModel withOmemo("a@x");
    withOmemo.setHasOmemo(true);
    // With OMEMO available the default already means use, so the first toggle switches it off and
    // the second switches it on.
    withOmemo.toggleWantedEncryptionSetting();
    EXPECT_EQ(withOmemo.encryptionSetting(), EncryptionSettingModel::possibleDontUse);
    EXPECT_FALSE(withOmemo.shouldUseOmemo());
    withOmemo.toggleWantedEncryptionSetting();
    EXPECT_EQ(withOmemo.encryptionSetting(), EncryptionSettingModel::possibleUse);
    EXPECT_TRUE(withOmemo.shouldUseOmemo());

    UserConversationModel without("b@x");
    // Without OMEMO the default means do not use, so the first toggle asks for it anyway and the
    // decision becomes true.
    without.toggleWantedEncryptionSetting();
    EXPECT_EQ(without.encryptionSetting(), EncryptionSettingModel::notPossibleButUse);
    EXPECT_TRUE(without.shouldUseOmemo());
    without.toggleWantedEncryptionSetting();
    EXPECT_EQ(without.encryptionSetting(), EncryptionSettingModel::notPossibleDontUse);

    UserConversationModel legacy("c@x");
    legacy.setLegacyDetectionState(Legacy::legacyDeviceActive);
    // The toggle still records the wish to encrypt, but the active legacy device keeps the
    // decision false. Setting and decision can therefore disagree, and code that needs the outcome
    // must read the decision.
    legacy.toggleWantedEncryptionSetting();
    EXPECT_EQ(legacy.encryptionSetting(), EncryptionSettingModel::notPossibleButUse);
    EXPECT_FALSE(legacy.shouldUseOmemo());
}

TEST(ConversationStoredFormTest, KeysOfANewConversationAndOfOneWithDraft) {
    UserConversationModel conversation("bob@example.org");
    // An unset draft and unset status leave out their keys rather than writing null. The JSON
    // comparison ignores key order.
    EXPECT_EQ(conversation.codingMirror().encode(),
              (json{{"encryptionSetting", 0}, {"userId", "bob@example.org"}, {"hasOmemo", false}}));

    conversation.setHasOmemo(true);
    conversation.setEncryptionSetting(EncryptionSettingModel::possibleUse);
    // 2001-01-01T00:01:40.5Z
    const auto stamp = framework::dateFromSecondsSince1970(978307200.0 + 100.5);
    // Stored timestamps count seconds from the start of 2001, which is 978307200 seconds after
    // 1970, so this date is written as 100.5. The half second is exact in binary, which lets the
    // comparisons use plain equality.
    conversation.setDraft(framework::TextMessageDraft{"half-written", stamp});
    const auto written = conversation.codingMirror().encode();
    EXPECT_EQ(written, (json{{"encryptionSetting", 3}, {"userId", "bob@example.org"}, {"hasOmemo", true},
                             {"draft", {{"messageDraft", "half-written"}, {"timestamp", 100.5}}}}));
    // Going through text checks the parser as well as the field mapping, and comparing whole
    // mirrors covers every field at once.
    const auto back = UserConversationModelMirror::fromJsonText(written.dump());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, conversation.codingMirror());
}

TEST(ConversationStoredFormTest, DraftWithoutTextAndPresenceRoundTrip) {
    UserConversationModelMirror mirror;
    mirror.userId = "bob@example.org";
    mirror.draft = framework::TextMessageDraft{std::nullopt, framework::dateFromSecondsSince1970(978307200.0 + 7)};
    dazererkit::PEPStateInfo info;
    info.manual = dazererkit::PEPState::fromGlobal(2, std::nullopt);
    info.autoStatus.stats = dazererkit::PEPState::fromGlobal(3, std::nullopt);
    info.onPhone.isOnPhone = dazererkit::PEPPhoneState::call;
    mirror.persistedPepStateInfo = info;
    const auto written = mirror.encode();
    // A draft without text omits its key but keeps the timestamp. The status below behaves
    // differently: its missing message is written as an explicit null.
    EXPECT_EQ(written.at("draft"), (json{{"timestamp", 7.0}}));
    EXPECT_EQ(written.at("persistedPepStateInfo"),
              json::parse(R"({"manual":{"state":2,"message":null},"auto":{"stats":{"state":3,"message":null}},"onPhone":{"isOnPhone":2}})"));
    const auto back = UserConversationModelMirror::decode(written);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, mirror);
}

// Covered are settings outside the enumeration, a missing or mistyped userId, a mistyped flag, a
// draft without its timestamp and an incomplete status. One bad field refuses the whole document
// instead of falling back to a default.
TEST(ConversationStoredFormTest, RefusedDocuments) {
    const std::vector<json> refused = {
        json{{"userId", "a"}, {"encryptionSetting", 7}},
        json{{"userId", "a"}, {"encryptionSetting", -1}},
        json{{"encryptionSetting", 1}},
        json{{"userId", 5}},
        json{{"userId", "a"}, {"hasOmemo", "yes"}},
        json{{"userId", "a"}, {"draft", {{"messageDraft", "x"}}}},
        json{{"userId", "a"}, {"persistedPepStateInfo", {{"manual", {{"state", 1}}}}}},
    };
    for (const auto& doc : refused) EXPECT_FALSE(UserConversationModelMirror::decode(doc).ok()) << doc.dump();
    // Null in an optional key counts as absent, so the document is accepted. The encryption
    // setting is missing here too, which shows that userId is the only key a document must have.
    const auto nulls = UserConversationModelMirror::decode(json{{"userId", "a"}, {"hasOmemo", nullptr}, {"draft", nullptr}});
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls->hasOmemo);
    EXPECT_FALSE(nulls->draft);
}

TEST(ConversationStoredFormTest, FillingWithOnlyUserIdSetsDefaultKeepsOmemoAndDropsDraft) {
    UserConversationModel conversation("old@x");
    conversation.setHasOmemo(true);
    conversation.setEncryptionSetting(EncryptionSettingModel::possibleDontUse);
    conversation.setDraft(framework::TextMessageDraft{"x", framework::dateFromSecondsSince1970(1)});
    const auto mirror = UserConversationModelMirror::decode(json{{"userId", "new@x"}});
    ASSERT_TRUE(mirror.ok());
    // Absent keys are not treated alike: the setting goes back to the default and the draft is
    // cleared, but the known availability stays. The decision is then recomputed from the default
    // setting with OMEMO available, so it turns from false to true.
    conversation.fillWith(*mirror);
    EXPECT_EQ(conversation.userId(), "new@x");
    EXPECT_EQ(conversation.encryptionSetting(), EncryptionSettingModel::useDefault);
    EXPECT_TRUE(conversation.hasOmemo());
    EXPECT_TRUE(conversation.shouldUseOmemo());
    EXPECT_FALSE(conversation.draft());
}

// A refill from the record keeps every stored field changed since its mark,
// and none is marked for a refill while a change is not yet written.
TEST(ConversationStoredFormTest, RefillKeepsFieldsChangedSinceItsMark) {
    const auto record = UserConversationModelMirror::decode(json{{"userId", "bob@x"}, {"encryptionSetting", 0}, {"hasOmemo", false}});
    ASSERT_TRUE(record.ok());
    dazererkit::PEPStateInfo online;
    online.manual = dazererkit::PEPState::fromGlobal(1, std::nullopt);
    // Each entry changes stored data through a different setter. A setter that fails to count its
    // change would let the refill overwrite it, and the name in the failure message tells which
    // one.
    const std::vector<std::pair<const char*, std::function<void(UserConversationModel&)>>> changes = {
        {"status", [&](UserConversationModel& c) { c.setPepStateInfo(online); }},
        {"draft", [](UserConversationModel& c) { c.setDraft(framework::TextMessageDraft{"x", framework::dateFromSecondsSince1970(1)}); }},
        {"omemo", [](UserConversationModel& c) { c.setHasOmemo(true); }},
        {"setting", [](UserConversationModel& c) { c.setEncryptionSetting(EncryptionSettingModel::possibleUse); }},
        {"toggle", [](UserConversationModel& c) { c.toggleWantedEncryptionSetting(); }},
    };
    for (const auto& [name, change] : changes) {
        // A new model per entry keeps one change from hiding a missing count in another.
        UserConversationModel conversation("bob@x");
        conversation.fillWith(*record);
        // The mark is taken before the change and stands for the state the record was read
        // against. refillWith compares it with the model's present state and, if a stored field
        // has changed since, returns false and leaves the model as it is.
        const auto mark = conversation.refillMark();
        ASSERT_TRUE(mark) << name << ": a filled conversation holds its record";
        change(conversation);
        const auto changed = conversation.codingMirror();
        EXPECT_FALSE(conversation.refillWith(*record, *mark)) << name;
        EXPECT_EQ(conversation.codingMirror(), changed) << name << ": the refill set the change back";
        // With an unwritten change the record is older than the model, so no mark is given and a
        // refill cannot even begin.
        EXPECT_FALSE(conversation.refillMark()) << name << ": marked while the change is not written";
        // This tells the model that its changes up to the current count have been written, which
        // makes marks available again. Nothing is really saved here, so the refill below visibly
        // returns the model to the old record.
        conversation.recordStored(conversation.recordChanges());
        const auto stored = conversation.refillMark();
        ASSERT_TRUE(stored) << name;
        EXPECT_TRUE(conversation.refillWith(*record, *stored)) << name;
        EXPECT_EQ(conversation.codingMirror(), *record) << name << ": a refill after the store takes the record";
    }
}

// ---- list operations ----

std::shared_ptr<framework::VelistoMessageModel> messageAt(const std::shared_ptr<UserConversationModel>& c, int64_t seconds,
                                                          uint16_t seq = 0) {
    // Identifier and creation date come from the same second, so two calls with equal arguments
    // give separate objects with equal identifiers. The replacement test relies on this. Setting
    // the conversation does not add the message to its list.
    auto m = std::make_shared<framework::VelistoMessageModel>(chatmodeltest::timeBasedId(seconds, seq));
    m->setCreationDate(framework::dateFromSecondsSince1970(static_cast<double>(seconds)));
    m->setConversation(c);
    return m;
}

// The list and every creation date are dereferenced without a check, so call this only when a list
// exists and all its messages are dated.
std::vector<int64_t> datesOf(const UserConversationModel& c) {
    std::vector<int64_t> out;
    // The local copy keeps the result alive for the whole loop; a temporary inside the range
    // expression could be destroyed before the first pass.
    const auto list = c.messages();
    for (const auto& m : *list) out.push_back(static_cast<int64_t>(framework::secondsSince1970(*m->creationDate())));
    return out;
}

TEST(ConversationMessageListTest, AppendSortsReplacesAndRemoves) {
    auto c = std::make_shared<UserConversationModel>("bob@x");
    dazererkit::appendMessage(*c, messageAt(c, 100));  // absent list: a list of just that message
    dazererkit::appendMessage(*c, messageAt(c, 300));
    dazererkit::appendMessage(*c, messageAt(c, 200));  // older: slow path, sorted
    EXPECT_EQ(datesOf(*c), (std::vector<int64_t>{100, 200, 300}));

    auto replacement = messageAt(c, 200);  // same identifier, not later: replaced
    // Identifier and date equal those of the entry already present, so the content is what tells
    // the new object from the old one.
    replacement->setContent("new");
    dazererkit::appendMessage(*c, replacement);
    EXPECT_EQ(c->messages()->size(), 3u);
    EXPECT_EQ((*c->messages())[1]->content(), "new");

    dazererkit::removeMessage(*c, *replacement);
    EXPECT_EQ(datesOf(*c), (std::vector<int64_t>{100, 300}));
    // Removing a message that is not in the list changes nothing.
    dazererkit::removeMessage(*c, *messageAt(c, 999));
    EXPECT_EQ(c->messages()->size(), 2u);

    UserConversationModel empty("e@x");
    // Removing from a conversation without a list must not create one. An absent list and an empty
    // one are distinct states, and setting an empty list gives the second.
    dazererkit::removeMessage(empty, *messageAt(c, 1));
    EXPECT_FALSE(empty.messages());
    dazererkit::setMessages(empty, UserConversationModel::MessageList{});
    ASSERT_TRUE(empty.messages());
    EXPECT_TRUE(empty.messages()->empty());
}

TEST(ConversationMessageListTest, LaterMessageWithAKnownIdentifierReplacesItsEntry) {
    auto c = std::make_shared<UserConversationModel>("bob@x");
    const auto first = messageAt(c, 100);
    dazererkit::appendMessage(*c, first);
    auto again = std::make_shared<framework::VelistoMessageModel>(first->eventIdentifier());
    again->setCreationDate(framework::dateFromSecondsSince1970(200));
    again->setConversation(c);
    // The new message is later than the last entry, yet it must not simply be added at the end.
    // The known identifier has to be found first, leaving one entry with date 200 instead of two.
    dazererkit::appendMessage(*c, again);
    EXPECT_EQ(datesOf(*c), (std::vector<int64_t>{200}));

    // Messages without a date are placed first, in a consistent order.
    auto undated = std::make_shared<framework::VelistoMessageModel>(chatmodeltest::timeBasedId(50, 9));
    // The identifier carries a time, but the creation date stays unset, so the message counts as
    // undated. The list is inspected directly below because datesOf needs a date on every entry.
    dazererkit::appendMessage(*c, undated);
    const auto list = c->messages();
    EXPECT_EQ(list->front(), undated);
    EXPECT_EQ(list->size(), 2u);

    // The remote user is the sender of an incoming message and the receiver of an outgoing one. A
    // new message counts as incoming and has no sender yet, so the result is empty.
    EXPECT_EQ(dazererkit::remoteUser(*first), std::nullopt);
    first->setSenderName("bob@x");
    first->setReceiverName("me@x");
    EXPECT_EQ(dazererkit::remoteUser(*first), "bob@x");
    first->setOutgoing(true);
    EXPECT_EQ(dazererkit::remoteUser(*first), "me@x");
    // Raw 4 is refused although 5 is valid, so the raw values have a gap and a plain range check
    // would not do.
    EXPECT_FALSE(dazererkit::messageStateFromRaw(4));
    EXPECT_EQ(dazererkit::messageStateFromRaw(5), dazererkit::MessageStateModel::error);
}

}  // namespace
