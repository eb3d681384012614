// One contact's timeline on a hand-pumped main loop with recording
// services: its first batch and the 10-s end on the fake clock, the
// conversation it resolves and follows, unread counts and when they are
// sent, the throttled recomputations, read receipts; and which timeline an
// entry belongs to.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "LogCapture.h"
#include "TimelineConversations.h"
#include "TimelineListFixtures.h"
#include "SettleBadges.h"
#include "TimerStore.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/PersonalTimeline/DropFirst.h"
#include "app/Models/PersonalTimeline/PersonalTimelineMappable.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using app::CallItem;
using app::PersonalTimeline;
using apptest::dayAt;

// Answers the timeline's service calls from plain fields and keeps a record of them. The counters
// are atomic and the receipts sit behind a mutex because recounts also run on pool threads; the
// other fields have no lock, so change and read them only when no background work is running.
struct RecordingServices final : app::PersonalTimelineServices {
    bool chatDisabled = false;
    std::map<std::string, app::TimelineConversationRef> conversations;  // none: the repository fails
    std::atomic<int> conversationRequests{0};
    std::atomic<int> badgeRequests{0};
    std::mutex mutex;
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> receipts;

    bool isChatDisabled() override { return chatDisabled; }
    // Counts before it looks, so a lookup that finds nothing is counted too. The tests on repeated
    // and saved lookups rely on this.
    app::TimelineConversationRef conversation(const std::string& user) override {
        ++conversationRequests;
        auto found = conversations.find(user);
        return found == conversations.end() ? nullptr : found->second;
    }
    void sendReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>& message) override {
        std::lock_guard lock(mutex);
        receipts.push_back(message);
    }
    void requestApplicationBadge() override { ++badgeRequests; }
    // The server's voicemail list after a read mark, and the marks sent.
    std::optional<std::vector<app::QVVoiceMail::Ptr>> serverVoicemails;
    std::vector<std::int64_t> voicemailMarks;
    // Records the id and calls done before returning, so a mark goes straight on to its next step
    // without waiting for a server. The read flag is ignored.
    void setVoiceMailRead(const app::QVVoiceMail::Ptr& voicemail, bool, std::function<void()> done) override {
        voicemailMarks.push_back(voicemail->id);
        done();
    }
    // Also answers before returning. While serverVoicemails is unset, the callback gets the empty
    // optional, which differs from a set but empty list.
    void reloadVoicemails(std::function<void(VoicemailList)> done) override { done(serverVoicemails); }
};

// An incoming (or outgoing) message at a minute of the fixed day.
std::shared_ptr<framework::VelistoMessageModel> message(int minute, bool outgoing,
                                                        std::optional<dazererkit::MessageStateModel> state,
                                                        bool error = false) {
    // A new UUID on each call makes two messages of the same minute distinct. A test that wants
    // the same message again has to keep the pointer.
    auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
    made->setOutgoing(outgoing);
    made->setCreationDate(dayAt(minute));
    made->setIsErrorMessage(error);
    made->setState(state);
    return made;
}

// Runs each test on a main loop whose clock moves only when told to. Tests call advance() instead
// of loop->advance() so that pool work is finished on both sides of a clock step.
class PersonalTimelineModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The log provider is shared by the whole process, so TearDown takes the capture out
        // again; otherwise it would go on recording the lines of later tests.
        qvlogging::LoggerProvider::shared()->add(capture);
    }
    void TearDown() override {
        settle();
        // 11 s is past the 10-s end of a first batch, so a timeline that a test never closed still
        // gets its deferred end. The timer store is shared as well, and a timer left open here
        // would reach into the next test.
        loop->advance(std::chrono::seconds(11));  // first batches and throttle windows close
        settle();
        EXPECT_EQ(qvrsimpleui::detail::TimerStore::shared().openCount(), 0u);
        qvlogging::LoggerProvider::shared()->remove(capture);
    }
    // Throttle windows and badge recounts take steps on the global pool
    // before and after their time on the main loop's clock: wait for them
    // before the clock moves.
    void settle() {
        // The callback keeps pumping the main loop during the wait, because pool steps may hand
        // work back to it. A false result fails the test instead of letting it go on with
        // unfinished work.
        EXPECT_TRUE(apptest::settleBadgesAndThrottles([this] { loop->runPending(); }));
    }
    void advance(std::chrono::milliseconds step) {
        // Settling first lets pending pool steps set their timers at the old time; a timer set
        // after the move would fire late. Settling afterwards finishes what the fired timers
        // started, so expectations can follow directly.
        settle();
        loop->advance(step);
        settle();
    }
    // The timeline comes back with its first batch still open: call endUpdates() or let 10 s pass
    // before expecting published entries. All timelines of a test share one services object, so
    // its counters add up over them.
    PersonalTimeline::Ptr timelineOf(const std::string& user) {
        return std::make_shared<PersonalTimeline>(std::make_shared<apptest::ChatPartner>(user), services);
    }

    // Must stay declared before loop: members are initialised in declaration order, and loop is
    // taken from this queue.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
};

TEST_F(PersonalTimelineModel, FirstBatchEndsAtTheGenerationOrTenSecondsLater) {
    // With chat disabled no conversation is resolved, so the publications counted below come from
    // the calls alone.
    services->chatDisabled = true;
    auto waiting = timelineOf("anna@pbx");
    auto closed = timelineOf("bert@pbx");
    int waitingPublished = 0, closedPublished = 0;
    // dropFirst skips the first value, so the counters start at 0 and show later publications
    // only. The tokens stay in scope to the end of the test to keep the subscriptions alive.
    auto t1 = app::dropFirst(waiting->timelineEventsPublisher()).subscribe([&](const auto&) { ++waitingPublished; });
    auto t2 = app::dropFirst(closed->timelineEventsPublisher()).subscribe([&](const auto&) { ++closedPublished; });
    waiting->add(apptest::timelineCall("1", dayAt(1)));
    closed->add(apptest::timelineCall("2", dayAt(2)));
    // Closing by hand publishes at once, while the other timeline keeps waiting for its timer. The
    // two then differ only in how their first batch ends.
    closed->endUpdates();
    EXPECT_EQ(closedPublished, 1);

    // 9900 ms here and 100 ms below make exactly 10 s since construction, as nothing else moves
    // the clock. The first check is therefore just before the end and the second one on it.
    advance(std::chrono::milliseconds(9900));
    EXPECT_EQ(waitingPublished, 0) << "a new timeline publishes nothing inside its first batch";
    EXPECT_TRUE(waiting->timelineEvents().calls.empty());
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(waitingPublished, 1);
    EXPECT_EQ(waiting->timelineEvents().calls.size(), 1u);
    EXPECT_EQ(closedPublished, 1) << "the deferred end finds no batch";

    // A second begin keeps the first copy: both changes reach the end.
    closed->beginUpdates();
    closed->add(apptest::timelineCall("3", dayAt(3)));
    closed->beginUpdates();
    closed->add(apptest::timelineCall("4", dayAt(4)));
    closed->endUpdates();
    closed->endUpdates();
    // Two begins and two ends add a single publication, from 1 to 2. The 3 calls are "2" from the
    // first batch plus "3" and "4"; a fresh copy at the second begin could have lost "3".
    EXPECT_EQ(closedPublished, 2);
    EXPECT_EQ(closed->timelineEvents().calls.size(), 3u);
}

TEST_F(PersonalTimelineModel, ConversationIsResolvedStoredAndFollowed) {
    // A contact without chat user never asks the repository.
    auto caller = std::make_shared<PersonalTimeline>(apptest::timelineCall("1", dayAt(1))->makeContact(), services);
    EXPECT_FALSE(caller->conversation());
    EXPECT_EQ(services->conversationRequests, 0);

    // A failing repository answers none and is asked again next time.
    auto anna = timelineOf("anna@pbx");
    // Closes the first batch so that messages taken from a conversation show up in
    // timelineEvents() directly, without waiting for the clock.
    anna->endUpdates();
    EXPECT_FALSE(anna->conversation());
    // The count is read here rather than assumed to be 1, so the check holds however many lookups
    // went before; only the difference made by the next call matters.
    const int asked = services->conversationRequests;
    EXPECT_FALSE(anna->conversation());
    EXPECT_EQ(services->conversationRequests, asked + 1);

    // Found: stored under the chat user, with the timeline as delegate, its
    // messages taken into the entries and followed from then on.
    auto conversation = std::make_shared<framework::UserConversationModel>("other");
    // The message is in place before the timeline knows the conversation. Its appearance in the
    // entries thus shows that storing takes over existing messages, not just later changes.
    conversation->setMessagesValue(framework::UserConversationModel::MessageList{message(1, false, std::nullopt)});
    services->conversations["anna@pbx"] = conversation;
    ASSERT_EQ(anna->conversation(), conversation);
    // The conversation was created as "other", so this id can only have been set while the
    // timeline stored it.
    EXPECT_EQ(conversation->userId(), "anna@pbx");
    EXPECT_EQ(conversation->delegate(), anna);
    EXPECT_EQ(anna->timelineEvents().messages.size(), 1u);
    const int resolved = services->conversationRequests;
    EXPECT_EQ(anna->conversation(), conversation);
    EXPECT_EQ(services->conversationRequests, resolved) << "stored: no further lookup";

    const auto sent = message(7, true, dazererkit::MessageStateModel::sent);
    conversation->setMessagesValue(
        framework::UserConversationModel::MessageList{message(1, false, std::nullopt), message(5, false, std::nullopt), sent});
    // The new list replaces the old entries: one message before and three in the new list give 3,
    // not 4. The message of minute 1 is a new object with a new id, so appending would show.
    EXPECT_EQ(anna->timelineEvents().messages.size(), 3u);
    EXPECT_EQ(anna->lastOutgingMessage(), framework::Date::fromTimeIntervalSince1970(
                                              std::chrono::duration<double>(dayAt(7).time_since_epoch()).count()));
    // The outgoing message of minute 7 is later than the incoming ones of minutes 1 and 5, so both
    // dates agree here.
    EXPECT_EQ(anna->latestMessageDate(), anna->lastOutgingMessage());

    // The same object again refreshes the messages and keeps the one
    // subscription; chat disabled hides even a stored conversation.
    EXPECT_EQ(capture->count(" update token for "), 1);
    anna->setStoredConversation(conversation);
    EXPECT_EQ(capture->count(" update token for "), 1);
    EXPECT_EQ(anna->timelineEvents().messages.size(), 3u);
    const auto bubble = std::make_shared<app::FilterablePersonalTimeline>(anna);
    EXPECT_TRUE(bubble->showChatStateLabel());
    // The flag is switched with the conversation still stored and the same bubble in use, so the
    // answers below must consult the service on each call and not a value remembered from before.
    services->chatDisabled = true;
    EXPECT_FALSE(anna->conversation());
    EXPECT_FALSE(bubble->showChatStateLabel()) << "no chat state without chat";
    // The two incoming messages without a state would count as unread if chat were enabled.
    EXPECT_EQ(anna->calculateBadgecount().messages, 0);
    EXPECT_EQ(anna->latestMessageDate(), framework::Date::distantPast());
}

TEST_F(PersonalTimelineModel, UnreadCountsAreSentOnTheMainQueueOnlyWhenTheyChange) {
    using State = dazererkit::MessageStateModel;
    auto conversation = std::make_shared<framework::UserConversationModel>("cem@pbx");
    // Kept by pointer so that the receipts can be searched for this very message later.
    const auto noState = message(9, false, std::nullopt);
    framework::UserConversationModel::MessageList list = {
        message(1, false, State::delivered, true), message(2, false, State::delivered, true),
        message(3, false, State::error, true),     message(4, false, State::delivered),
        message(5, false, State::sent),            message(6, false, State::read),
        message(7, true, State::delivered),        noState};
    conversation->setMessagesValue(list);
    services->conversations["cem@pbx"] = conversation;
    auto cem = timelineOf("cem@pbx");
    cem->add(apptest::timelineVoicemail(1, dayAt(10)));
    cem->add(apptest::timelineVoicemail(2, dayAt(11), false));
    auto missed = apptest::timelineCall("3", dayAt(12), CallItem::Status::missed);
    cem->add(missed);
    cem->endUpdates();
    // The recount has to finish and deliver before the subscription below; otherwise its result
    // would land in sent and look like a change.
    settle();  // the recount the new entries asked for
    loop->runPending();
    std::vector<PersonalTimeline::BadgeInfo> sent;
    auto token = app::dropFirst(cem->badgeCountPublisher()).subscribe([&](const auto& info) { sent.push_back(info); });

    // Three error messages count as one; the one without state counts.
    const auto counted = cem->calculateBadgecount();
    // The fields are total, calls, messages and voicemails. Messages: the errors of minutes 1 to 3
    // give 1, minutes 4 and 5 one each, noState one, which is 4; the read and the outgoing one
    // give none. With one unread voicemail the total is 4 + 0 + 1 = 5.
    EXPECT_EQ(counted, (PersonalTimeline::BadgeInfo{5, 0, 4, 1})) << "a missed call of 30 s was connected";
    EXPECT_EQ(cem->badgeCount(), counted) << "the entries' own recount";
    // At least one, since both the entries' own recount and the direct call may write this line.
    EXPECT_GE(capture->count("Badge for cem@pbx (m:4 c:0 v:1)"), 1);
    conversation->setMessagesValue(list);  // the same counts again
    settle();
    cem->calculateBadgecount();
    // Anything queued for sending is delivered here first, so the empty list below means that
    // nothing was sent, not that it is still on its way.
    loop->runPending();
    EXPECT_TRUE(sent.empty()) << "equal counts are not sent";

    // Read receipts for incoming unread messages with a state; none for the
    // one without, which still counts.
    cem->markAllMessagesAsRead(false);
    // The messages of minutes 1 to 5. Error messages share one place in the badge, but each of the
    // three gets its own receipt, so 5 receipts stand against a message count of 4.
    EXPECT_EQ(services->receipts.size(), 5u);
    EXPECT_EQ(std::count(services->receipts.begin(), services->receipts.end(), noState), 0);
    // This covers all incoming messages, noState included, which is why its state is taken away
    // again right after the loop.
    for (const auto& each : list)
        if (!each->outgoing()) each->setState(State::read);
    noState->setState(std::nullopt);
    // The same id as the unread voicemail from above, now read: it replaces that one and brings
    // the voicemail count from 1 to 0.
    cem->add(apptest::timelineVoicemail(1, dayAt(10), false));
    settle();
    EXPECT_EQ(cem->calculateBadgecount().total, 1) << "the message without a state";
    // A total of 0 is sent (it changed), without the "Badge for" line.
    conversation->setMessagesValue(framework::UserConversationModel::MessageList{});
    settle();
    EXPECT_EQ(cem->calculateBadgecount().total, 0);
    loop->runPending();
    // Stops the test here if nothing came, because back() on an empty vector is undefined. Only
    // the last value is checked, as the step to a total of 1 may have been sent before it.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().total, 0);
    EXPECT_EQ(capture->count("(m:0 c:0 v:0)"), 0);
}

TEST_F(PersonalTimelineModel, StateChangesCostOneRecountAfterTheirThrottle) {
    using State = dazererkit::MessageStateModel;
    auto conversation = std::make_shared<framework::UserConversationModel>("dora@pbx");
    const auto first = message(1, false, State::delivered);
    const auto second = message(2, false, State::delivered);
    conversation->setMessagesValue(framework::UserConversationModel::MessageList{first, second});
    services->conversations["dora@pbx"] = conversation;
    auto dora = timelineOf("dora@pbx");
    // Resolves the conversation inside the first batch, so the batch's end publishes its messages
    // together with everything else.
    dora->conversation();
    dora->endUpdates();  // the published entries observe both unread messages
    // Lets the start-up recount and its window pass, so that the request count taken below is a
    // steady baseline and not raised by leftovers.
    advance(std::chrono::seconds(1));  // the entries' own recount and its window
    EXPECT_EQ(dora->badgeCount().messages, 2);
    const int requests = services->badgeRequests;

    // Four changes that end with both messages read. Were each recounted by itself, there would be
    // four badge requests and a passing count of 1.
    first->setState(State::read);
    second->setState(State::read);
    first->setState(State::delivered);
    first->setState(State::read);
    advance(std::chrono::milliseconds(150));
    EXPECT_EQ(services->badgeRequests, requests) << "the burst waits for its 0.2-s window";
    // badgeCount() gives the result of the last recount, so it still says 2 though both messages
    // are read. calculateBadgecount() would count anew and hide the delay under test.
    EXPECT_EQ(dora->badgeCount().messages, 2);
    // 150 + 100 = 250 ms, past the 0.2-s window.
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(dora->badgeCount().messages, 0);
    EXPECT_EQ(services->badgeRequests, requests + 1) << "one recount, with the application badge";
    advance(std::chrono::milliseconds(600));
    EXPECT_EQ(services->badgeRequests, requests + 2) << "the recount's own window ends with a second one";
}

TEST_F(PersonalTimelineModel, AVoicemailMarkDuringAnOpenBatchSurvivesItsEnd) {
    services->chatDisabled = true;
    // The caller's number decides whose timeline a voicemail belongs to, so the lambda sets it
    // explicitly, with a name derived from it.
    auto voicemail = [](std::int64_t id, int minute, bool unread, const std::string& number) {
        auto made = apptest::timelineVoicemail(id, dayAt(minute), unread);
        made->callerNumber = number;
        made->callerName = "Caller " + number;
        return made;
    };
    auto first = voicemail(1, 1, true, "03011");
    auto anna = std::make_shared<PersonalTimeline>(first->makeContact(), services);
    // Closes the first batch, so that the one opened below is the only batch open when the mark
    // runs.
    anna->endUpdates();
    anna->add(first);
    anna->add(voicemail(2, 2, false, "03011"));
    anna->beginUpdates();  // a reload's batch is open while the mark runs
    // The server now lists both read, and another caller's one.
    auto fresh1 = voicemail(1, 1, false, "03011");
    auto fresh2 = voicemail(2, 2, false, "03011");
    // Listed as 1, 9, 2 on purpose of the checks below: id 9 has another number and must be left
    // out, and the oldest comes first, so the newest-first order of the result cannot be the
    // server's own.
    services->serverVoicemails = std::vector<app::QVVoiceMail::Ptr>{fresh1, voicemail(9, 3, true, "0999"), fresh2};
    bool finished = false;
    anna->markAllVoicemailsAsRead(true, false, [&finished] { finished = true; });
    settle();
    ASSERT_TRUE(finished);
    EXPECT_EQ(services->voicemailMarks, std::vector<std::int64_t>{1}) << "only the unread one is sent";
    // Ending the batch must not bring back the copy made at its begin, which holds the old unread
    // object of id 1. The checks compare pointers, so an old object with the same id would fail.
    anna->endUpdates();
    const auto kept = anna->timelineEvents().voicemails;
    ASSERT_EQ(kept.size(), 2u) << "the batch's end keeps the fresh list";
    EXPECT_EQ(kept[0], fresh2) << "newest first";
    EXPECT_EQ(kept[1], fresh1);
}

// Which timeline an entry belongs to: its contact's identifier, or one
// shared compare handle; never on its own.
TEST(TimelineMapping, IdentifierOrASharedHandleDecides) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    // No service answer is checked in this test, so the defaults of the base class are enough.
    auto services = std::make_shared<app::PersonalTimelineServices>();
    std::int64_t button = 0;
    auto key = [&button](const std::string& name, const std::string& number) {
        auto made = framework::Kurzwahl::make();
        // Counting up gives every key its own id, so no two keys can be taken for the same one.
        made->buttonID = ++button;
        made->setName(name);
        made->setNumber(number);
        made->setContact(nullptr);  // no other source owns the number
        return made;
    };
    auto anna = apptest::timelineCall("1", dayAt(1));  // number 03011
    auto timeline = std::make_shared<PersonalTimeline>(anna->makeContact(), services);
    // Id and name differ from the first call and only the number 03011 is shared, so a match can
    // come from nothing but the handle.
    auto sameNumber = std::make_shared<CallItem>("2", CallItem::Status::missed, "Other name", 0, "03011", dayAt(2),
                                                 std::nullopt, std::nullopt, false, false, false, "03011");
    auto otherNumber = apptest::timelineCall("3", dayAt(3));
    auto chat = apptest::conversationWith("anna@pbx", 0);
    auto keyOfNumber = key("Key", "03011");
    auto keyElsewhere = key("Key 2", "0999");
    auto linked = key("Key 3", "0999");
    // This key has the same foreign number 0999 as keyElsewhere. Only the linked contact sets them
    // apart, so its match must come from the contact's identifier.
    linked->setContact(anna->makeContact());
    // The results are computed while the table is built, before any entry joins the timeline. Rows
    // that expect no match are negated, so true means a pass in every row.
    const struct {
        const char* entry;
        bool matches;
    } cases[] = {{"same call", app::matches(*anna, *timeline)},
                 {"shared number", app::matches(*sameNumber, *timeline)},
                 {"other number", !app::matches(*otherNumber, *timeline)},
                 {"chat partner without number", !app::matches(*chat, *timeline)},
                 {"key of the number", app::matches(*keyOfNumber, *timeline)},
                 {"key of another number", !app::matches(*keyElsewhere, *timeline)},
                 {"key linked to the contact", app::matches(*linked, *timeline)},
                 {"never on its own", !app::belongs(*anna, *timeline)}};
    for (const auto& c : cases) EXPECT_TRUE(c.matches) << c.entry;

    // Joining: a call with a known id replaces it at the end.
    app::addTo(anna, *timeline);
    // addTo does not check matches() itself: this call was just found not to match and still
    // joins. The decision has to be made by the caller beforehand.
    app::addTo(otherNumber, *timeline);
    app::addTo(anna, *timeline);
    // The first batch is still open up to here; without this end timelineEvents() would not yet
    // show the calls.
    timeline->endUpdates();
    const auto calls = timeline->timelineEvents().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), anna);
    app::addTo(chat, *timeline);
    EXPECT_EQ(timeline->storedConversation(), chat);
}

// The number a timeline's contact is called on, first hit: its default
// number, its internal one, the internal number of the PBX participant it
// stands for, its first number, the number of the timeline's first call.
TEST(TimelineCallTargets, DefaultInternalTheParticipantsInternalFirstThenTheCall) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    using framework::RawLabel;
    const auto phone = [](const std::string& handle, RawLabel label, bool isDefault = false) {
        auto number = framework::PhoneNumber::phone(handle, framework::VelistoHandleLabel::simple(label));
        number->isDefault = isDefault;
        return number;
    };
    // The external number links this participant to a contact in the table, and the internal
    // number 17 is the one expected in return.
    auto participant = framework::Participant::make(
        7, {phone("030 1234567", RawLabel::external), phone("040 1", RawLabel::mobile), phone("17", RawLabel::intern)},
        "");
    participant->setText(framework::Participant::Field::lastName, "Berger");
    auto& index = framework::ContactMappingService::shared();
    index.append(std::vector<framework::Participant::Ptr>{participant});
    // The index does its work in the background; without the wait a case could look up the
    // participant before it is there.
    index.waitUntilIdle();

    // Each row drops the reason that decided the row before. The first three put "0171 1" in front
    // without expecting it, so order alone never wins there. In the third, 030 1234567 leads to
    // the participant, whose internal number 17 is called although the contact does not list it.
    const struct {
        const char* contact;
        std::vector<framework::PhoneNumber::Ptr> numbers;
        std::optional<std::string> target;
    } cases[] = {
        {"a default number", {phone("0171 1", RawLabel::mobile), phone("0171 2", RawLabel::work, true)}, "0171 2"},
        {"an internal number", {phone("0171 1", RawLabel::mobile), phone("23", RawLabel::intern)}, "23"},
        {"the participant's number", {phone("0171 1", RawLabel::mobile), phone("030 1234567", RawLabel::work)}, "17"},
        {"no participant", {phone("0171 1", RawLabel::mobile), phone("0172 2", RawLabel::work)}, "0171 1"},
        {"no number", {}, "03011"},
    };
    int id = 0;
    for (const auto& c : cases) {
        auto contact = framework::VelistoFavorit::make("fav-" + std::to_string(++id));
        // The participant's last name, in every row. The row "no participant" has it too and still
        // gets its own first number, so the name alone does not link the two.
        contact->setText(framework::VelistoFavorit::Field::lastName, "Berger");
        contact->telefonnummern = c.numbers;
        auto timeline = std::make_shared<PersonalTimeline>(contact, std::make_shared<app::PersonalTimelineServices>());
        // Every timeline holds this call, so 03011 is available in all rows and must lose to any
        // number of the contact itself.
        app::addTo(apptest::timelineCall("1", dayAt(1)), *timeline);  // number 03011
        timeline->endUpdates();
        EXPECT_EQ(std::make_shared<app::FilterablePersonalTimeline>(timeline)->callTargets(), c.target) << c.contact;
    }
    // The index is shared by the whole process, so the test waits for this last update and runs
    // what is queued on the main loop while its own queue still exists.
    index.append(std::vector<framework::Participant::Ptr>{});
    index.waitUntilIdle();
    loop->runPending();
}

}  // namespace
