// The timeline filter and the timeline list: the filter's choices, texts and
// key commands, what a filtered timeline keeps, and the list's rebuilds,
// orders and re-sorts on a hand-pumped main loop.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "LogCapture.h"
#include "TimelineListFixtures.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using apptest::dayAt;
using apptest::timelineCall;
using apptest::timelineVoicemail;
using apptest::timelineWith;
using app::PersonalTimelineFilter;
using app::PersonalTimelineListViewModel;
using State = app::PersonalTimelineFilterByState;
using Type = app::PersonalTimelineFilterByType;
using framework::L10n;

// Pins the plain values around the filter, with no main loop involved: the menu choices, their
// texts, their shortcuts, the raw numbers and equality. The choices are compared as ordered
// vectors, so moving an item breaks the test as much as dropping one.
TEST(TimelineFilter, ChoicesTextsAndKeyCommands) {
    EXPECT_EQ(app::filterItemsByState(true), (std::vector<State>{State::alle, State::verpasst}));
    // The flag makes no difference to the state choices. For the type choices below, false takes
    // out messages and leaves the order of the other three as it was.
    EXPECT_EQ(app::filterItemsByState(false), (std::vector<State>{State::alle, State::verpasst}));
    EXPECT_EQ(app::filterItemsByType(true), (std::vector<Type>{Type::all, Type::calls, Type::messages, Type::voicemails}));
    EXPECT_EQ(app::filterItemsByType(false), (std::vector<Type>{Type::all, Type::calls, Type::voicemails}));

    EXPECT_EQ(app::localized(State::alle), L10n::all());
    EXPECT_EQ(app::localized(State::verpasst), L10n::historyState2());
    // The letters 'a' and 'm' appear in both groups of commands. The first flag tells them apart:
    // it is true in the state rows and false in the type rows, so a state and a type command with
    // the same letter still differ as shortcuts, and each has its own action name.
    const struct {
        app::KeyCommand command;
        app::KeyCommand expected;
    } commands[] = {
        {app::keyCommand(State::alle), {L10n::all(), 'a', true, true, "selectFilterByStateAll"}},
        {app::keyCommand(State::verpasst), {L10n::missedItems(), 'm', true, true, "selectFilterByStateMissed"}},
        {app::keyCommand(Type::all), {L10n::all(), 'a', false, true, "selectFilterByTypeAll"}},
        {app::keyCommand(Type::calls), {L10n::calls(), 'c', false, true, "selectFilterByTypeCalls"}},
        {app::keyCommand(Type::messages), {L10n::messages(), 'm', false, true, "selectFilterByTypeMessages"}},
        {app::keyCommand(Type::voicemails), {L10n::voicemails(), 'v', false, true, "selectFilterByTypeVoicemail"}},
    };
    // The action name goes into the failure text, because a loop over a table would otherwise not
    // show which row failed.
    for (const auto& row : commands) EXPECT_EQ(row.command, row.expected) << row.expected.action;

    // The conversions from a raw number give an empty optional outside the known range. The state
    // is tried at its last value 1, one past it at 2 and below zero at -1; the type at its last
    // value 3 and one past it at 4.
    EXPECT_EQ(app::personalTimelineFilterByStateFromRaw(1), State::verpasst);
    EXPECT_FALSE(app::personalTimelineFilterByStateFromRaw(2));
    EXPECT_FALSE(app::personalTimelineFilterByStateFromRaw(-1));
    EXPECT_EQ(app::personalTimelineFilterByTypeFromRaw(3), Type::voicemails);
    EXPECT_FALSE(app::personalTimelineFilterByTypeFromRaw(4));
    EXPECT_EQ(PersonalTimelineFilter{}, (PersonalTimelineFilter{State::alle, Type::all}));
    // Each of these two pairs differs in one half of the filter, first the state and then the
    // type, so an equality that compared a single half would fail one of them.
    EXPECT_NE((PersonalTimelineFilter{State::verpasst, Type::calls}), (PersonalTimelineFilter{State::alle, Type::calls}));
    EXPECT_NE((PersonalTimelineFilter{State::verpasst, Type::calls}), (PersonalTimelineFilter{State::verpasst, Type::all}));
}

// Runs one table of entries through passes(), first under the missed filter and then under the
// unrestricted state with each type. "Missed" has a different meaning for each kind of entry: a
// call goes by its status, a message by being incoming and not yet read, a voicemail by its unread
// mark.
TEST(FilteredTimeline, MissedKeepsMissedCallsUnreadIncomingMessagesAndUnreadVoicemails) {
    using app::TimelineEvent;
    // An absent state is a case of its own here: an incoming message without one counts as unread
    // and passes the missed filter.
    auto message = [](bool outgoing, std::optional<dazererkit::MessageStateModel> state) {
        auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
        made->setOutgoing(outgoing);
        made->setState(state);
        return TimelineEvent{made};
    };
    // A missed call that is already marked as read. Its row expects it to pass, which fixes that
    // the read mark plays no part for calls, unlike for messages and voicemails.
    auto read = timelineCall("1", dayAt(0), app::CallItem::Status::missed);
    read->setRead(true);
    using M = dazererkit::MessageStateModel;
    const struct {
        const char* what;
        TimelineEvent event;
        bool missed;  // passes (verpasst, all)
    } rows[] = {
        {"missed call, read", {read}, true},
        {"incoming call", {timelineCall("2", dayAt(0))}, false},
        {"outgoing call", {timelineCall("3", dayAt(0), app::CallItem::Status::outgoing)}, false},
        {"incoming delivered", message(false, M::delivered), true},
        {"incoming without state", message(false, std::nullopt), true},
        {"incoming read", message(false, M::read), false},
        {"outgoing sent", message(true, M::sent), false},
        {"unread voicemail", {timelineVoicemail(1, dayAt(0), true)}, true},
        {"heard voicemail", {timelineVoicemail(2, dayAt(0), false)}, false},
    };
    // Each row gets five checks: the missed filter against its expected flag, the unrestricted
    // filter that lets everything through, and the three single types, of which exactly one may
    // accept it.
    for (const auto& row : rows) {
        EXPECT_EQ(app::passes(row.event, {State::verpasst, Type::all}), row.missed) << row.what;
        EXPECT_TRUE(app::passes(row.event, {State::alle, Type::all})) << row.what;
        // The type an entry belongs to is read from the position in the entry's variant: 0 is a
        // call, 1 a message, and what remains a voicemail. Reordering the variant's alternatives
        // would break this mapping.
        const Type own = row.event.entry.index() == 0 ? Type::calls : row.event.entry.index() == 1 ? Type::messages : Type::voicemails;
        for (Type type : {Type::calls, Type::messages, Type::voicemails})
            EXPECT_EQ(app::passes(row.event, {State::alle, type}), type == own) << row.what;
    }
}

// Walks one timeline through four filters and asks each time for the newest entry that passes. The
// entries are a call at minute 600, a missed call at 540, a heard voicemail at 600 and an unread
// voicemail without a date, so each filter has a different winner.
TEST(FilteredTimeline, NewestEntryUnderTheFilterEqualDatesFavourTheLaterKind) {
    auto voicemail = timelineVoicemail(7, dayAt(600), false);
    auto undated = timelineVoicemail(8, std::nullopt, true);
    auto timeline = timelineWith("x@pbx", {timelineCall("1", dayAt(600)), timelineCall("2", dayAt(540), app::CallItem::Status::missed)},
                                 {voicemail, undated});
    // The view starts with the unrestricted filter: the first answer below is the heard voicemail,
    // which the missed filter would refuse.
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    auto event = view->mostRecentEvent();
    // Stops the test here when there is no event, since the next line dereferences it.
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<app::QVVoiceMail::Ptr>(event->entry), voicemail) << "same date: the voicemail is listed last";
    // Two entries pass now, the missed call of minute 540 and the undated unread voicemail. The
    // call wins although its date is older than the two entries just filtered out, because a
    // missing date ranks below any real one.
    view->setCurrentFilter({State::verpasst, Type::all});
    EXPECT_EQ(std::get<app::CallItem::Ptr>(view->mostRecentEvent()->entry)->id, "2")
        << "the undated unread voicemail sorts as the oldest";
    // The undated voicemail is the sole entry left. It is still a valid newest event, so an event
    // can exist while the view's last date is the distant past; the date alone does not tell
    // whether the view is empty.
    view->setCurrentFilter({State::verpasst, Type::voicemails});
    EXPECT_EQ(std::get<app::QVVoiceMail::Ptr>(view->mostRecentEvent()->entry), undated);
    EXPECT_EQ(view->lastDate(), framework::Date::distantPast()) << "its date is missing";
    // The timeline has no messages, so nothing passes and the newest event is an empty optional.
    // The filter itself is kept as set, even when it matches nothing.
    view->setCurrentFilter({State::alle, Type::messages});
    EXPECT_FALSE(view->mostRecentEvent());
    EXPECT_EQ(view->currentFilter(), (PersonalTimelineFilter{State::alle, Type::messages}));
}

// The shared setup: a main queue that runs only when a test pumps it, a subject that delivers
// timelines to the list, and a logger whose lines are captured to count rebuilds. Tests change
// something, check that nothing has happened yet where that matters, pump the loop and then check
// the result.
class TimelineList : public testing::Test {
protected:
    void SetUp() override {
        // Has to happen before make(): the list already logs a build while it is created, and the
        // tests count that one too.
        logger->add(capture);
    }

    // Creates a list on the subject, counts what it publishes and pumps the loop once, so that
    // callers can read its elements straight away. The subscription's first deliveries are counted
    // as well, so tests remember the value of published and compare differences instead of relying
    // on absolute numbers.
    PersonalTimelineListViewModel::Ptr make() {
        auto model = PersonalTimelineListViewModel::make(timelines.publisher(), logger);
        published = 0;
        // There is one token and one counter for the fixture. A second call to make() moves both
        // to the new list, and the earlier one is then no longer counted.
        token = model->uiElementsPublisher().subscribe([this](const auto&) { ++published; });
        loop->runPending();
        return model;
    }
    // Keeps the order of the elements, so a comparison with expected names checks the sorting as
    // well as who is listed.
    static std::vector<std::string> users(const PersonalTimelineListViewModel::Elements& elements) {
        std::vector<std::string> names;
        for (const auto& view : elements) names.push_back(view->personalTimeline()->identifier());
        return names;
    }
    // Turns the fixtures' clock time into the framework's date through the seconds since 1970, so
    // that at(10) equals the date a view reports for an entry made with dayAt(10).
    static framework::Date at(int minutes) {
        return framework::Date::fromTimeIntervalSince1970(
            std::chrono::duration<double>(dayAt(minutes).time_since_epoch()).count());
    }
    // Matches the log line up to the number of timelines, so builds of any size count. All lists
    // of a test write to the same logger, so with two lists the figure covers both.
    int rebuilds() const { return capture->count("update ui elements t "); }
    // A chat message of the day's minute (none: without a date).
    static std::shared_ptr<framework::VelistoMessageModel> messageAt(std::optional<int> minute) {
        // Every call makes a new identifier, so two messages of minute 60 are two entries and not
        // one. No state is set, which makes the message count as unread.
        auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
        if (minute) made->setCreationDate(dayAt(*minute));
        return made;
    }
    // Calls at minutes 10 and 40, voicemails at 30 and without a date, and
    // `held` in the timeline's conversation.
    static auto mixedConversation(const std::string& user, const framework::UserConversationModel::MessageList& held) {
        auto timeline = timelineWith(user, {timelineCall("1", dayAt(10)), timelineCall("2", dayAt(40))},
                                     {timelineVoicemail(9, dayAt(30)), timelineVoicemail(8, std::nullopt)});
        // The conversation has its messages before the timeline gets it. Both are returned: the
        // test sends later message lists through the conversation and computes comparison views
        // from the timeline.
        auto conversation = std::make_shared<framework::UserConversationModel>(user);
        conversation->setMessagesValue(held);
        timeline->setStoredConversation(conversation);
        return std::pair(timeline, conversation);
    }
    // Views that are computed separately have bubbles of their own, so their lists are compared by
    // identifier and order. Whether a bubble is still the same object is checked by pointer in the
    // tests.
    static std::vector<std::string> ids(const app::FilterablePersonalTimeline::BubbleList& list) {
        std::vector<std::string> out;
        for (const auto& bubble : list) out.push_back(bubble->uniqueIdentifier());
        return out;
    }

    // Declared first, because the next member takes its loop from it, and therefore also destroyed
    // last, after the subject and the subscription that work on it.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("timeline-list");
    // Starts without a value, which is different from an empty list: an absent value is skipped,
    // while an empty list clears the elements.
    platform::CurrentValueSubject<PersonalTimelineListViewModel::TimelineList> timelines{std::nullopt};
    platform::Cancellable token;
    int published = 0;
};

// The view has its filter changed and an entry added before anyone asks for bubbles. The first
// request must then reflect both: of the calls at minutes 10 and 20 only the missed one of minute
// 20 is listed.
TEST_F(TimelineList, AViewsBubblesAreMadeOnTheFirstRequestThenFollowOnTheMainQueue) {
    auto timeline = timelineWith("bubbles@pbx", {timelineCall("1", dayAt(10))}, {});
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    view->setCurrentFilter({State::verpasst, Type::all});
    timeline->add(timelineCall("2", dayAt(20), app::CallItem::Status::missed));
    loop->runPending();
    // Asked for the first time: the current entries under the current filter.
    const auto first = view->uiList();
    // A wrong size must end the test, since the next line reads the first bubble.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->uniqueIdentifier(), std::get<app::CallItem::Ptr>(view->mostRecentEvent()->entry)->uniqueIdentifier());

    std::vector<std::size_t> sizes;
    // Subscribing delivers the present list at once, which is the 1 that sizes starts with. Every
    // later size needs a run of the loop.
    auto subscription = view->uiListPublisher().subscribe([&](const auto& list) { sizes.push_back(list.size()); });
    view->setCurrentFilter({State::alle, Type::all});
    EXPECT_EQ(sizes, std::vector<std::size_t>{1}) << "a new list waits for the main queue";
    loop->runPending();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
    timeline->add(timelineCall("3", dayAt(30)));
    loop->runPending();
    EXPECT_EQ(sizes.back(), 3u);
    EXPECT_EQ(view->uiList().size(), 3u);
}

// A burst of messages in an open conversation: the new bubbles join the
// list in the places a full sort gives them (between calls, at a
// voicemail's minute, undated ones before the undated voicemail), one list
// goes out per main-queue run, and the bubbles already shown stay the same
// objects instead of the whole list being made again.
TEST_F(TimelineList, NewMessagesJoinTheBubblesInTheirSortedPlacesWithoutRemakingTheOthers) {
    framework::UserConversationModel::MessageList held{messageAt(20), messageAt(30)};
    const auto [timeline, conversation] = mixedConversation("burst@pbx", held);
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    // Runs what setting up the timeline left on the loop, so that it does not mix with the lists
    // counted per burst.
    loop->runPending();
    std::vector<app::FilterablePersonalTimeline::BubbleList> lists;
    auto subscription = view->uiListPublisher().subscribe([&](const auto& list) { lists.push_back(list); });
    const struct {
        const char* what;
        std::vector<std::optional<int>> minutes;
    } bursts[] = {
        {"after everything", {50, 60, 60}},
        {"between the calls, one at a voicemail's minute", {15, 30}},
        {"without a date", {std::nullopt}},
        {"before everything", {0}},
    };
    for (const auto& burst : bursts) {
        const auto shown = view->uiList();
        // Drops the lists of the previous round, and in the first round the one that subscribing
        // delivered, so that the count after the run is that of this burst.
        lists.clear();
        // The whole list is handed over again after each message, as an arriving message would do
        // it. The first burst sets the list three times before the loop runs, and one published
        // list must cover all three.
        for (const auto& minute : burst.minutes) {
            held.push_back(messageAt(minute));
            conversation->setMessagesValue(held);
        }
        loop->runPending();
        ASSERT_EQ(lists.size(), 1u) << burst.what;
        // Made directly and not through cached(), which would return the very view under test.
        // This one computes everything from scratch and serves as the reference for order, newest
        // entry and last date.
        const auto fresh = std::make_shared<app::FilterablePersonalTimeline>(timeline);
        EXPECT_EQ(ids(lists.back()), ids(fresh->uiList())) << burst.what;
        EXPECT_EQ(view->mostRecentEvent()->entry, fresh->mostRecentEvent()->entry) << burst.what;
        EXPECT_EQ(view->lastDate(), fresh->lastDate()) << burst.what;
        // Looks for the same pointers, because equal identifiers would also be found in a list
        // whose bubbles had all been made again.
        for (const auto& bubble : shown)
            EXPECT_NE(std::find(lists.back().begin(), lists.back().end(), bubble), lists.back().end())
                << burst.what << ": " << bubble->uniqueIdentifier() << " was made again";
    }
}

// Older pages of a long conversation, read from the store, go before the
// held messages: each joins the bubbles where a full sort puts it (at a
// call's minute after the call, at a voicemail's or a held message's minute
// before them, newer than everything as the newest entry), and the work of
// a page is the page's: the bubbles already listed stay the same objects.
TEST_F(TimelineList, OlderPagesJoinTheBubblesInTheirSortedPlacesWithoutRemakingTheOthers) {
    framework::UserConversationModel::MessageList held{messageAt(20), messageAt(30), messageAt(50)};
    const auto [timeline, conversation] = mixedConversation("pages@pbx", held);
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    loop->runPending();
    std::vector<app::FilterablePersonalTimeline::BubbleList> lists;
    auto subscription = view->uiListPublisher().subscribe([&](const auto& list) { lists.push_back(list); });
    const struct {
        const char* what;
        std::vector<std::optional<int>> minutes;  // the page, oldest first
        bool newest = false;                      // one of them becomes the newest entry
    } pages[] = {
        {"older than the held messages, between the calls", {12, 15}},
        {"at a call's, a voicemail's and a held message's minute", {10, 20, 30}},
        {"older than everything", {0, 1, 1}},
        {"at the newest message's minute: the held one stays the newest", {50}},
        {"newer than everything", {70}, true},
        {"without a date", {std::nullopt, 5}},
    };
    for (const auto& page : pages) {
        // The second pass uses the filter for calls, under which a page of messages must change
        // nothing and so must not publish a list either.
        for (const auto filter : {PersonalTimelineFilter{State::alle, Type::all}, PersonalTimelineFilter{State::alle, Type::calls}}) {
            SCOPED_TRACE(filter.byType == Type::all ? "all" : "calls");
            // Changing the filter publishes a list of its own once the loop runs. That run has to
            // come before the lists are cleared below, or the filter's list would be counted as
            // the page's.
            view->setCurrentFilter(filter);
            loop->runPending();
            const auto shown = view->uiList();
            const auto newestBefore = view->mostRecentEvent();
            lists.clear();
            framework::UserConversationModel::MessageList added;
            for (const auto& minute : page.minutes) added.push_back(messageAt(minute));
            // The page goes to the front whatever its dates are. The page of minute 70 thus stands
            // before messages of minutes 20 to 50, so the position in the conversation cannot be
            // taken for the order by date.
            held.insert(held.begin(), added.begin(), added.end());
            conversation->setMessagesValue(held);
            loop->runPending();
            const auto fresh = std::make_shared<app::FilterablePersonalTimeline>(timeline);
            fresh->setCurrentFilter(filter);
            EXPECT_EQ(ids(view->uiList()), ids(fresh->uiList())) << page.what;
            EXPECT_EQ(view->mostRecentEvent()->entry, fresh->mostRecentEvent()->entry) << page.what;
            EXPECT_EQ(view->lastDate(), fresh->lastDate()) << page.what;
            if (filter.byType == Type::calls) {
                EXPECT_TRUE(lists.empty()) << page.what << ": no message passes, nothing changed";
            } else {
                ASSERT_EQ(lists.size(), 1u) << page.what;
                // Nothing may be lost or doubled. For the first page, 7 bubbles are shown (2
                // calls, 2 voicemails, 3 messages) and 2 messages come in, so 9 are expected.
                EXPECT_EQ(lists.back().size(), shown.size() + page.minutes.size()) << page.what;
                // The newest entry may change only where the table says so. Before each page it is
                // the held message of minute 50: a page message of the same minute does not
                // displace it, one of minute 70 does.
                EXPECT_EQ(view->mostRecentEvent()->entry != newestBefore->entry, page.newest) << page.what;
                for (const auto& bubble : shown)
                    EXPECT_NE(std::find(lists.back().begin(), lists.back().end(), bubble), lists.back().end())
                        << page.what << ": " << bubble->uniqueIdentifier() << " was made again";
            }
            // Takes the page out again and pumps the loop, so that the next filter or page starts
            // from the three held messages. Without the run, the removal would still be waiting
            // when the next round begins.
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(page.minutes.size()));
            conversation->setMessagesValue(held);
            loop->runPending();
        }
    }
}

// A save of a shown message's read state puts the store's copy of it in
// the message's place. Such a list changes one bubble: the others stay the
// same objects (a long conversation was once made again, bubble for bubble,
// on every save), the changed one holds the new copy, and the result is the
// one a full computation gives. A copy that moves (another date) or a
// message of another identifier goes the full way and still ends right.
TEST_F(TimelineList, AnotherCopyOfAListedMessageChangesOnlyItsBubble) {
    framework::UserConversationModel::MessageList held{messageAt(20), messageAt(30), messageAt(30), messageAt(50)};
    const auto [timeline, conversation] = mixedConversation("copies@pbx", held);
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    loop->runPending();
    std::vector<app::FilterablePersonalTimeline::BubbleList> lists;
    auto subscription = view->uiListPublisher().subscribe([&](const auto& list) { lists.push_back(list); });
    // Another object with the identifier of the given message, marked as read. Without a minute it
    // keeps the date and so its place; with one it moves to that minute.
    const auto copyOf = [](const std::shared_ptr<framework::VelistoMessageModel>& message, std::optional<int> minute) {
        auto copy = std::make_shared<framework::VelistoMessageModel>(message->eventIdentifier());
        copy->setCreationDate(minute ? std::optional(dayAt(*minute)) : message->creationDate());
        copy->setState(dazererkit::MessageStateModel::read);
        return copy;
    };
    const struct {
        const char* what;
        std::size_t index;
        std::optional<int> minute;  // the copy's, when it moves
        bool inPlace;
    } saves[] = {
        {"the newest message", 3, std::nullopt, true},
        {"the second of two of one minute", 2, std::nullopt, true},
        {"the oldest message", 0, std::nullopt, true},
        {"a copy of another date", 1, 45, false},
    };
    for (const auto& save : saves) {
        loop->runPending();
        const auto shown = view->uiList();
        lists.clear();
        const auto copy = copyOf(held[save.index], save.minute);
        // The identifier is already listed, so the copy replaces the message and the conversation
        // does not get longer. The list is then read back, since the test's own vector still holds
        // the old object.
        dazererkit::appendMessage(*conversation, copy);
        held = *conversation->messages();
        loop->runPending();
        ASSERT_EQ(lists.size(), 1u) << save.what;
        const auto& sent = lists.back();
        const auto fresh = std::make_shared<app::FilterablePersonalTimeline>(timeline);
        EXPECT_EQ(ids(sent), ids(fresh->uiList())) << save.what;
        EXPECT_EQ(view->mostRecentEvent()->entry, fresh->mostRecentEvent()->entry) << save.what;
        EXPECT_EQ(view->lastDate(), fresh->lastDate()) << save.what;
        // Compares the message objects, because the copy has the same identifier as the message it
        // replaces and a stale bubble would go unnoticed in a comparison of identifiers. Exactly
        // one bubble must hold the copy: 0 means the old one is still shown, 2 that it was added
        // twice.
        int holdingTheCopy = 0;
        for (const auto& bubble : sent)
            if (const auto* message = dynamic_cast<const app::ChatMessageBubble*>(bubble.get()))
                holdingTheCopy += message->message() == copy ? 1 : 0;
        EXPECT_EQ(holdingTheCopy, 1) << save.what;
        // A copy with another date takes the full computation, where nothing is promised about
        // which bubble objects survive.
        if (!save.inPlace) continue;
        std::size_t kept = 0;
        for (const auto& bubble : shown) kept += std::count(sent.begin(), sent.end(), bubble);
        // With 4 messages, 2 calls and 2 voicemails 8 bubbles are shown, so 7 of them must
        // reappear as the same objects and one must be new.
        EXPECT_EQ(kept, shown.size() - 1) << save.what << ": every other bubble stays the one shown";
    }
    // Under a filter no message passes, a copy sends nothing.
    view->setCurrentFilter({State::alle, Type::calls});
    loop->runPending();
    lists.clear();
    // The copy keeps its date and would be an in-place change in the unfiltered view. Here the
    // calls filter hides the message, so no list may go out.
    dazererkit::appendMessage(*conversation, copyOf(held[0], std::nullopt));
    loop->runPending();
    EXPECT_TRUE(lists.empty());
}

// The timeline follows the read state of its unread messages. A list that
// changes (an older page merged in, in front or between the held ones, a
// listed message replaced or dropped) subscribes to the messages new to it
// alone: the held ones keep their one subscription instead of all being
// cancelled and made again, and a message no longer listed has none.
TEST_F(TimelineList, AChangedListObservesOnlyTheMessagesNewToIt) {
    using MessageList = framework::UserConversationModel::MessageList;
    auto made = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(made);
    std::size_t counted = 0;
    // Adds up the numbers logged since the previous call. The position in the log is kept in
    // counted outside the lambda, so each call reports one change; an extra call in between would
    // swallow the lines of the next check.
    const auto subscriptionsMade = [&] {
        int count = 0;
        const auto lines = made->lines();
        for (; counted < lines.size(); ++counted) {
            const auto& line = lines[counted].second;
            const auto at = line.find(" observes ");
            // The searched text is 10 characters long, so the number starts right after it.
            // Parsing stops at the first character that is not a digit.
            if (at != std::string::npos) count += std::stoi(line.substr(at + 10));
        }
        return count;
    };
    MessageList held;
    // Forty messages at minutes 100 to 139. One of them is marked as read before the timeline sees
    // it, which leaves 39 to be observed.
    for (int minute = 100; minute < 140; ++minute) held.push_back(messageAt(minute));
    const auto readOne = held[5];
    readOne->setState(dazererkit::MessageStateModel::read);
    const auto [timeline, conversation] = mixedConversation("observed@pbx", held);
    loop->runPending();
    EXPECT_EQ(subscriptionsMade(), 39) << "the unread ones";
    const struct {
        const char* what;
        std::function<MessageList(const MessageList&)> change;
        int fresh;  // unread messages the change brings
    } changes[] = {
        {"an older page in front",
         [](const MessageList& list) {
             MessageList next{messageAt(1), messageAt(2), messageAt(3)};
             next.insert(next.end(), list.begin(), list.end());
             return next;
         },
         3},
        {"a page merged between the held messages",
         [](const MessageList& list) {
             // The second position counts the message inserted just before it. Both newcomers have
             // no date, so they lie between the held ones in the conversation without having a
             // date to place them there.
             MessageList next = list;
             next.insert(next.begin() + 10, messageAt(std::nullopt));
             next.insert(next.begin() + 20, messageAt(std::nullopt));
             return next;
         },
         2},
        {"a listed message replaced by another object",
         [](const MessageList& list) {
             // A new object with a new identifier takes over position 7. One subscription is
             // expected for it, and the message that stood there must lose its own.
             MessageList next = list;
             next[7] = messageAt(107);
             return next;
         },
         1},
        {"a listed message dropped",
         [](const MessageList& list) {
             // Position 12 now holds the message of minute 108: it began at 8, three older ones
             // came in front and one undated message was inserted before it. It is unread, so
             // dropping it must end a subscription, while none is made.
             MessageList next = list;
             next.erase(next.begin() + 12);
             return next;
         },
         0},
        {"the same list again", [](const MessageList& list) { return list; }, 0},
    };
    for (const auto& change : changes) {
        // Remembers the list before the change, to find the messages that have left it.
        const auto before = held;
        held = change.change(held);
        conversation->setMessagesValue(held);
        loop->runPending();
        EXPECT_EQ(subscriptionsMade(), change.fresh) << change.what;
        // An unread message must have exactly one subscriber wherever it came from; 2 would mean
        // it was subscribed to again without giving up the first. The message marked as read has
        // none throughout.
        for (std::size_t index = 0; index < held.size(); ++index)
            EXPECT_EQ(held[index]->observableState().subscriberCount(), held[index] == readOne ? 0u : 1u)
                << change.what << ": listed at " << index;
        // A message that left the list must have no subscriber any more, even though the test
        // still holds the object.
        for (const auto& message : before) {
            if (std::find(held.begin(), held.end(), message) == held.end()) {
                EXPECT_EQ(message->observableState().subscriberCount(), 0u) << change.what << ": no longer listed";
            }
        }
    }
    // The shared provider outlives this test, so the capture is taken off it again; otherwise it
    // would go on collecting the lines of later tests.
    qvlogging::LoggerProvider::shared()->remove(made);
}

// Entries and badge are changed on a second thread, and the view must show none of it until the
// main loop is pumped. It then applies the final state in one step.
TEST_F(TimelineList, AViewAppliesEntriesAndCountsFromOtherThreadsOnTheMainQueueOnly) {
    auto timeline = timelineWith("later@pbx", {timelineCall("1", dayAt(10))});
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    EXPECT_EQ(view->lastDate(), at(10)) << "a new view starts from the current entries";
    std::vector<framework::Date> dates;
    auto subscription = view->lastDatePublisher().subscribe([&](const framework::Date& date) { dates.push_back(date); });
    // Works only while the newest entry is a call, because std::get throws for another kind. The
    // voicemail added below is therefore placed at minute 5, before every call.
    auto newestId = [&] { return std::get<app::CallItem::Ptr>(view->mostRecentEvent()->entry)->id; };

    // The thread is joined before anything is checked. Its work is certainly finished, so
    // unchanged values below mean that the view waits for the main queue and not that the thread
    // was slow.
    std::thread([&] {
        timeline->add(timelineCall("2", dayAt(20), app::CallItem::Status::missed));
        timeline->add(timelineCall("3", dayAt(30)));
        timeline->add(timelineVoicemail(9, dayAt(5)));
        timeline->calculateBadgecount();
    }).join();
    EXPECT_EQ(view->lastDate(), at(10)) << "nothing changes on the publishing thread";
    EXPECT_EQ(newestId(), "1");
    EXPECT_EQ(view->badgeValue(), 0);
    loop->runPending();
    EXPECT_EQ(newestId(), "3");
    // The first date came with the subscription. Minute 20 is missing because both calls were
    // added before the loop ran, and the view looks at the state it finds then.
    EXPECT_EQ(dates, (std::vector<framework::Date>{at(10), at(30)})) << "only the latest entries are applied";
    // The missed call of minute 20 is followed by a connected one at 30 and so does not count; the
    // 1 comes from the voicemail.
    EXPECT_EQ(view->badgeValue(), 1);
}

// A chat partner that counts how often its chat user could be worked out
// (its stored handle, its numbers).
class CountingPartner final : public framework::Contact {
public:
    explicit CountingPartner(std::string user) : user_(std::move(user)) {}
    std::string uniqueIdentifier() const override { return user_; }
    framework::PersonNameComponents nameComponents() const override { return {}; }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    // Counts the request and offers no number, so the stored handle below is what yields a chat
    // user.
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override {
        ++reads;
        return {};
    }
    framework::PhoneNumber::Ptr storedIMHandle() override {
        ++reads;
        return framework::PhoneNumber::make(user_, framework::ContactHandleType::imAdress,
                                            framework::VelistoHandleLabel::unknown());
    }
    std::string sortString() const override { return user_; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }
    // Mutable because phoneNumbers() is const and still has to count; atomic so that a request
    // from another thread would be counted correctly.
    mutable std::atomic<int> reads{0};

private:
    std::string user_;
};

// Each computation of a view's list logs its length beside the counts
// handed in, and each badge above 0 its value, both after the chat user;
// a filter change writes the list's line, then the badge's. The chat user
// is the one the timeline's conversation keeps ("?" without one), read
// without asking the contact again.
TEST_F(TimelineList, AViewLogsItsListsCountsAndItsBadgeUnderEachFilter) {
    // Hides the fixture's capture of the same name. This one hangs on the shared provider, where
    // the views write, while the fixture's belongs to the logger handed to the list.
    auto capture = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    auto message = [](int minute, bool outgoing) {
        auto made = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
        made->setCreationDate(dayAt(minute));
        made->setOutgoing(outgoing);
        made->setState(dazererkit::MessageStateModel::delivered);
        return made;
    };
    auto partner = std::make_shared<CountingPartner>("log@pbx");
    auto timeline = std::make_shared<app::PersonalTimeline>(partner);
    timeline->add(timelineCall("1", dayAt(10)));
    timeline->add(timelineCall("2", dayAt(20), app::CallItem::Status::missed));
    timeline->add(timelineVoicemail(1, dayAt(5), false));
    timeline->add(timelineVoicemail(2, dayAt(30), true));
    timeline->endUpdates();
    auto conversation = std::make_shared<framework::UserConversationModel>("log@pbx");
    conversation->setMessagesValue(framework::UserConversationModel::MessageList{message(12, false), message(14, true)});
    timeline->setStoredConversation(conversation);
    timeline->calculateBadgecount();
    loop->runPending();
    // The missed call comes before the newest connected one: it counts not.
    timeline->add(timelineCall("9", dayAt(25)));
    timeline->calculateBadgecount();
    loop->runPending();
    // A total of 2 made up of no missed call, one unread message and one unread voicemail. The
    // badge lines expected below rest on these numbers, so the test stops if they differ.
    ASSERT_EQ(timeline->badgeCount(), (app::PersonalTimeline::BadgeInfo{2, 0, 1, 1}));
    auto view = std::make_shared<app::FilterablePersonalTimeline>(timeline);
    // Without a restricting filter the length is the sum of the counts: 2 messages, 3 calls and 2
    // voicemails make 7.
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "⁉️log@pbx - 7 (2 Msg/3 Calls/2 VM)"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "⁉️log@pbx 2"));

    // Taken after the view exists, so that what was asked while setting up does not count. From
    // here on, no filter change may ask the contact again.
    const int reads = partner->reads;
    // The number after the user follows the filter, those in brackets do not. Under the first row
    // 3 entries pass, the missed call, the incoming message and the unread voicemail, yet the
    // badge is 2, because a missed call before a newer connected one is listed but not counted.
    const struct {
        PersonalTimelineFilter filter;
        const char* list;
        const char* badge;
    } rows[] = {
        {{State::verpasst, Type::all}, "⁉️log@pbx - 3 (2 Msg/3 Calls/2 VM)", "⁉️log@pbx 2"},
        {{State::alle, Type::voicemails}, "⁉️log@pbx - 2 (2 Msg/3 Calls/2 VM)", "⁉️log@pbx 1"},
        {{State::verpasst, Type::voicemails}, "⁉️log@pbx - 1 (2 Msg/3 Calls/2 VM)", "⁉️log@pbx 1"},
        {{State::verpasst, Type::calls}, "⁉️log@pbx - 1 (2 Msg/3 Calls/2 VM)", nullptr},  // a badge of 0: no line
        {{State::alle, Type::messages}, "⁉️log@pbx - 2 (2 Msg/3 Calls/2 VM)", "⁉️log@pbx 1"},
    };
    for (const auto& row : rows) {
        // Cuts the log at its present length, so that the comparison covers exactly the lines of
        // one filter change. The loop is not run in between: the lines are written during the call
        // itself.
        const auto before = capture->lines().size();
        view->setCurrentFilter(row.filter);
        const auto lines = capture->lines();
        std::vector<std::pair<qvlogging::LogLevel, std::string>> written(lines.begin() + before, lines.end());
        std::vector<std::pair<qvlogging::LogLevel, std::string>> expected{{qvlogging::LogLevel::info, row.list}};
        if (row.badge) expected.emplace_back(qvlogging::LogLevel::info, row.badge);
        // Compares the complete sequence, which also catches a wrong order, an extra line or a
        // badge line for a value of 0.
        EXPECT_EQ(written, expected) << row.list;
    }
    EXPECT_EQ(partner->reads, reads) << "the chat user is not worked out of the contact for the log";

    // A new message joins the list: the line counts it.
    conversation->setMessagesValue(
        framework::UserConversationModel::MessageList{message(12, false), message(14, true), message(40, false)});
    loop->runPending();
    // The filter is still the last one of the table, messages in any state, so the length is 3.
    // The count of exactly 1 shows that the list was computed once for the new message.
    EXPECT_EQ(capture->count("⁉️log@pbx - 3 (3 Msg/3 Calls/2 VM)"), 1);
    auto quiet = timelineWith("quiet-log@pbx", {timelineCall("3", dayAt(50))});
    auto quietView = std::make_shared<app::FilterablePersonalTimeline>(quiet);
    // The single call is not a missed one, so the length falls from 1 to 0 while the count in
    // brackets stays at 1.
    quietView->setCurrentFilter({State::verpasst, Type::all});
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "⁉️? - 1 (0 Msg/1 Calls/0 VM)")) << "no conversation: \"?\"";
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "⁉️? - 0 (0 Msg/1 Calls/0 VM)"));
    EXPECT_FALSE(capture->has(qvlogging::LogLevel::info, "⁉️? 0"));
    qvlogging::LoggerProvider::shared()->remove(capture);
}

// The filter and date publishers of a view nobody watched yet start from
// the values set meanwhile and follow every change after that.
TEST_F(TimelineList, AViewsPublishersAskedForLateStartFromTheCurrentFilterAndDate) {
    auto timeline = timelineWith("late@pbx", {timelineCall("1", dayAt(10), app::CallItem::Status::missed),
                                              timelineCall("2", dayAt(20))});
    auto view = app::FilterablePersonalTimeline::cached(timeline);
    const app::PersonalTimelineFilter missed{State::verpasst, Type::all};
    const app::PersonalTimelineFilter all{State::alle, Type::all};
    view->setCurrentFilter(missed);
    std::vector<framework::Date> dates;
    std::vector<app::PersonalTimelineFilter> filters;
    auto dateSubscription = view->lastDatePublisher().subscribe([&](const framework::Date& date) { dates.push_back(date); });
    auto filterSubscription =
        view->currentFilterPublisher().subscribe([&](const app::PersonalTimelineFilter& filter) { filters.push_back(filter); });
    EXPECT_EQ(dates, std::vector<framework::Date>{at(10)});
    EXPECT_EQ(filters, std::vector<app::PersonalTimelineFilter>{missed});
    // Unlike the list of bubbles, the filter and the date reach their subscribers during this
    // call, with no run of the loop. The date moves from the missed call at 10 to the newer call
    // at 20.
    view->setCurrentFilter(all);
    EXPECT_EQ(dates, (std::vector<framework::Date>{at(10), at(20)}));
    EXPECT_EQ(filters, (std::vector<app::PersonalTimelineFilter>{missed, all}));
    // A second request changes nothing of what the first subscriber sees.
    auto again = view->lastDatePublisher().subscribe([](const framework::Date&) {});
    EXPECT_EQ(dates.size(), 2u);
}

// Measures the heap before and after a second list over the same timelines. The first list stays
// alive, so the memory of the shared views is already counted before and is not released in
// between.
TEST_F(TimelineList, AListOfThousandsHoldsFewBytesARowBesideItsViews) {
    constexpr int kRows = 4000;
    std::vector<app::PersonalTimeline::Ptr> list;
    for (int index = 0; index < kRows; ++index)
        list.push_back(timelineWith("user" + std::to_string(index) + "@pbx", {timelineCall(std::to_string(index), dayAt(index))}));
    timelines.send(list);
    auto first = make();  // makes the views, which every list of these timelines shares
    ASSERT_EQ(first->uiElements().size(), static_cast<std::size_t>(kRows));
    // The bytes the allocator has handed out at this moment. The copy of the elements made for the
    // size check above is gone by then and does not distort the figure.
    const auto before = mallinfo2().uordblks;
    auto second = make();
    // Both readings are unsigned, so they are converted before subtracting; a fall in memory use
    // would otherwise wrap round to a huge number.
    const double perRow = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / kRows;
    ASSERT_EQ(second->uiElements().size(), static_cast<std::size_t>(kRows));
    // For 4000 rows this allows just under 208,000 bytes, including everything else that creating
    // the second list leaves allocated.
    EXPECT_LT(perRow, 52) << "bytes the list holds a row";
}

// Sets an absent list against an empty one: the absent one leaves the elements alone and causes no
// build, the empty one takes them away and resets the newest date.
TEST_F(TimelineList, NothingAbsentAndEmptyDeliveries) {
    auto model = make();
    EXPECT_TRUE(model->uiElements().empty());
    EXPECT_EQ(model->dateOfMostRecentEvent(), framework::Date::distantPast());
    EXPECT_EQ(rebuilds(), 1) << "one build at creation; the absent current value is skipped";

    timelines.send(std::vector{timelineWith("a@pbx", {timelineCall("1", dayAt(600))})});
    loop->runPending();
    EXPECT_EQ(users(model->uiElements()), std::vector<std::string>{"a@pbx"});
    timelines.send(std::nullopt);
    loop->runPending();
    EXPECT_EQ(users(model->uiElements()), std::vector<std::string>{"a@pbx"}) << "an absent list changes nothing";
    // The build at creation and the one for the delivered list; the absent delivery added none.
    EXPECT_EQ(rebuilds(), 2);
    timelines.send(std::vector<app::PersonalTimeline::Ptr>{});
    loop->runPending();
    EXPECT_TRUE(model->uiElements().empty());
    EXPECT_EQ(model->dateOfMostRecentEvent(), framework::Date::distantPast());
}

// The timelines are sent before the list is made, so the list also has to pick up a value that was
// already there. Two of them share minute 660 and must keep their delivery order.
TEST_F(TimelineList, LatestFirstEqualDatesInDeliveryOrderEmptyOnesLeftOut) {
    auto ten = timelineWith("ten@pbx", {timelineCall("1", dayAt(600))});
    auto twelve = timelineWith("twelve@pbx", {timelineCall("2", dayAt(720))});
    auto eleven = timelineWith("eleven@pbx", {timelineCall("3", dayAt(660))});
    auto alsoEleven = timelineWith("also@pbx", {timelineCall("4", dayAt(660))});
    auto voicemailOnly = timelineWith("vm@pbx", {}, {timelineVoicemail(1, dayAt(900), false)});
    timelines.send(std::vector{ten, twelve, eleven, alsoEleven, voicemailOnly});
    auto model = make();
    EXPECT_EQ(users(model->uiElements()),
              (std::vector<std::string>{"vm@pbx", "twelve@pbx", "eleven@pbx", "also@pbx", "ten@pbx"}));
    EXPECT_EQ(model->dateOfMostRecentEvent(), at(900));

    // Calls only: the voicemail contact has no entry; it still counts in the
    // log line, and the newest date is that of the first sorted timeline.
    const int before = published;
    model->setCurrentFilter({State::alle, Type::calls});
    EXPECT_EQ(users(model->uiElements()), (std::vector<std::string>{"twelve@pbx", "eleven@pbx", "also@pbx", "ten@pbx"}));
    // One such line comes from the creation and one from the filter change. It counts the 5
    // delivered timelines, although only 4 have an entry under the calls filter.
    EXPECT_EQ(capture->count("update ui elements t 5"), 2);
    EXPECT_EQ(model->dateOfMostRecentEvent(), at(720));
    model->setCurrentFilter({State::alle, Type::calls});
    EXPECT_EQ(published, before + 2) << "the same filter again still rebuilds and publishes";
    // The list passes its filter on to the timelines' shared views, so asking for a view
    // separately shows the same filter.
    EXPECT_EQ(app::FilterablePersonalTimeline::cached(ten)->currentFilter(), (PersonalTimelineFilter{State::alle, Type::calls}));

    // The calls are all incoming and the voicemail is heard, so nothing is left, and the newest
    // date falls back to the distant past.
    model->setCurrentFilter({State::verpasst, Type::all});
    EXPECT_TRUE(model->uiElements().empty());
    EXPECT_EQ(model->dateOfMostRecentEvent(), framework::Date::distantPast());
}

// Follows the list through deliveries and new entries, and tells two reactions apart: a rebuild,
// which decides who is listed, and a re-sort, which only moves those already listed.
TEST_F(TimelineList, SameIdentifierSameViewAndNewerActivityResortsWithoutRebuild) {
    auto first = timelineWith("first@pbx", {timelineCall("1", dayAt(600))});
    auto second = timelineWith("second@pbx", {timelineCall("2", dayAt(700))});
    auto quiet = timelineWith("quiet@pbx", {}, {});
    timelines.send(std::vector{first, second, quiet});
    auto model = make();
    // The last element is the view of first@pbx, whose call at 600 is the older one; the timeline
    // without entries is not listed.
    const auto view = model->uiElements().back();
    timelines.send(std::vector{first, second, quiet});
    loop->runPending();
    EXPECT_EQ(model->uiElements().back(), view) << "one view per timeline, kept across deliveries";
    EXPECT_EQ(users(model->uiElements()), (std::vector<std::string>{"second@pbx", "first@pbx"}));

    // A newer call on a background thread: one re-sort on the main queue,
    // no rebuild.
    const int builds = rebuilds();
    const int before = published;
    // The call at 800 puts first@pbx ahead of second@pbx with its 700. The join makes sure the
    // entry exists before the unchanged order is checked.
    std::thread([&] { first->add(timelineCall("3", dayAt(800))); }).join();
    EXPECT_EQ(users(model->uiElements()), (std::vector<std::string>{"second@pbx", "first@pbx"})) << "not before main runs";
    loop->runPending();
    EXPECT_EQ(users(model->uiElements()), (std::vector<std::string>{"first@pbx", "second@pbx"}));
    EXPECT_EQ(rebuilds(), builds);
    EXPECT_EQ(published, before + 1);

    // A timeline's first entry lists it only from the next rebuild on.
    quiet->add(timelineCall("4", dayAt(900)));
    loop->runPending();
    EXPECT_EQ(users(model->uiElements()), (std::vector<std::string>{"first@pbx", "second@pbx"}));
    model->updateTimelines();
    EXPECT_EQ(users(model->uiElements()), (std::vector<std::string>{"quiet@pbx", "first@pbx", "second@pbx"}));

    // A timeline no longer delivered is followed no more.
    timelines.send(std::vector{second, quiet});
    loop->runPending();
    const int shown = published;
    // This would be the newest entry, but its timeline is no longer delivered, so the list must
    // publish nothing.
    first->add(timelineCall("5", dayAt(1000)));
    loop->runPending();
    EXPECT_EQ(published, shown);
    // The counterpart to the check before: a timeline that is still delivered moves past the other
    // one and causes exactly one publication.
    second->add(timelineCall("6", dayAt(1100)));
    loop->runPending();
    EXPECT_EQ(published, shown + 1) << "the others still are";
}

// Two lists over the same views (the views, and so their filter, are
// shared): one list's re-filter moves the dates the other sorted by, and
// the other re-sorts once, on the main queue, without a rebuild.
TEST_F(TimelineList, AnotherListsRefilterResortsThisOneOnce) {
    using Status = app::CallItem::Status;
    auto early = timelineWith("early@pbx", {timelineCall("1", dayAt(100), Status::missed), timelineCall("2", dayAt(900))});
    auto late = timelineWith("late@pbx", {timelineCall("3", dayAt(300), Status::missed), timelineCall("4", dayAt(500))});
    timelines.send(std::vector{early, late});
    auto shown = make();
    EXPECT_EQ(users(shown->uiElements()), (std::vector<std::string>{"early@pbx", "late@pbx"}));
    // Made without the fixture's make(), which would reset the counter and move the subscription
    // away from the list being watched.
    auto other = PersonalTimelineListViewModel::make(timelines.publisher(), logger);
    loop->runPending();
    const int builds = rebuilds();
    const int before = published;

    // The list that is given the filter has its new order at once. The one beside it follows after
    // the run of the loop, through the dates of the views they share.
    other->setCurrentFilter({State::verpasst, Type::all});
    EXPECT_EQ(users(other->uiElements()), (std::vector<std::string>{"late@pbx", "early@pbx"}));
    loop->runPending();
    EXPECT_EQ(users(shown->uiElements()), (std::vector<std::string>{"late@pbx", "early@pbx"}));
    EXPECT_EQ(published, before + 1);
    EXPECT_EQ(rebuilds(), builds + 1) << "the other list's own rebuild only";
}

// Calls the two sorting functions directly, without a list or a loop.
TEST_F(TimelineList, OrdersByMostRecentEventAndByIdentifier) {
    // An undated entry and no entry at all count alike for the order: neither has a date, so input
    // order decides between the two.
    auto undated = timelineWith("undated@pbx", {}, {timelineVoicemail(1, std::nullopt)});
    auto empty = timelineWith("empty@pbx", {});
    auto older = timelineWith("older@pbx", {timelineCall("1", dayAt(100))});
    auto newer = timelineWith("newer@pbx", {timelineCall("2", dayAt(200))});
    auto alsoOld = timelineWith("alsoOld@pbx", {timelineCall("3", dayAt(100))});
    PersonalTimelineListViewModel::Elements views;
    for (const auto& timeline : {undated, older, empty, newer, alsoOld})
        views.push_back(app::FilterablePersonalTimeline::cached(timeline));
    // Every permutation gives the same order: dated latest first (ties in
    // input order), then the timelines without a date in input order.
    PersonalTimelineListViewModel::sortByMostRecentEvent(views);
    EXPECT_EQ(users(views), (std::vector<std::string>{"newer@pbx", "older@pbx", "alsoOld@pbx", "undated@pbx", "empty@pbx"}));
    // The reversed input puts the ties the other way round. Both the two timelines at minute 100
    // and the two without a date must come out swapped, which a fixed tie-break, for instance by
    // name, would not give.
    std::reverse(views.begin(), views.end());
    PersonalTimelineListViewModel::sortByMostRecentEvent(views);
    EXPECT_EQ(users(views), (std::vector<std::string>{"newer@pbx", "alsoOld@pbx", "older@pbx", "empty@pbx", "undated@pbx"}));

    std::vector<app::PersonalTimeline::Ptr> byName{newer, undated, alsoOld, older};
    PersonalTimelineListViewModel::sortByIdentifier(byName);
    std::vector<std::string> names;
    for (const auto& timeline : byName) names.push_back(timeline->identifier());
    EXPECT_EQ(names, (std::vector<std::string>{"alsoOld@pbx", "newer@pbx", "older@pbx", "undated@pbx"}));
}

}  // namespace

namespace {

// A list that no longer holds a contact's timeline (its entries filed under
// another identifier) lets its view go with the timeline and its entries;
// a view a screen still holds stays the timeline's one view.
TEST_F(TimelineList, ViewsOfTimelinesNoLongerListedAreLetGo) {
    std::vector<app::PersonalTimeline::Ptr> first;
    for (int index = 0; index < 100; ++index)
        first.push_back(timelineWith("caller" + std::to_string(index) + "@pbx", {timelineCall(std::to_string(index), dayAt(index))}));
    timelines.send(first);
    auto model = make();
    ASSERT_EQ(model->uiElements().size(), first.size());
    const auto shown = app::FilterablePersonalTimeline::cached(first[7]);

    // Weak pointers do not keep the timelines alive. The test's own strong ones go with
    // first.clear() below; had they stayed, no timeline could ever expire.
    std::vector<std::weak_ptr<app::PersonalTimeline>> dropped(first.begin(), first.end());
    auto colleague = timelineWith("colleague@pbx", {timelineCall("1", dayAt(1))});
    timelines.send(std::vector{colleague});
    first.clear();
    // The list lets go of the old views when it handles the new delivery, which waits for this
    // run.
    loop->runPending();
    ASSERT_EQ(users(model->uiElements()), std::vector<std::string>{"colleague@pbx"});

    std::vector<std::string> kept;
    for (std::size_t index = 0; index < dropped.size(); ++index)
        if (!dropped[index].expired()) kept.push_back(std::to_string(index));
    EXPECT_EQ(kept, std::vector<std::string>{"7"}) << "only the timeline of the view still shown stays";
    // The view that was kept must still be found for its timeline. A second view beside it would
    // have its own filter and bubbles, and the screen holding the first would no longer match the
    // list.
    EXPECT_EQ(app::FilterablePersonalTimeline::cached(shown->personalTimeline()), shown);
    EXPECT_EQ(app::FilterablePersonalTimeline::cached(colleague), model->uiElements().front());
}

}  // namespace
