// Call items and voicemails in their disk-cache form, and the personal
// timeline cache: distribution of entries onto timelines, rebuild only on
// change, logged-out state, recent chat partners.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "ServiceTestSupport.h"
#include "IndexedColleagues.h"
#include "TimelineConversations.h"
#include "TimerStore.h"
#include "app/Models/CallItem.h"
#include "app/Models/PersonalTimeline/TimelineBadgeBatch.h"
#include "app/Models/PersonNameComponentsFormatter.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Util/FormattedCallDuration.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/L10n/L10n.h"
#include <future>
#include <thread>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Service/BadgeManager.h"
#include "app/Service/LauncherEntryBadgeSink.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/SilentUnixListener.h"
#include "testsupport/TempDir.h"
#include "LogCapture.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "framework/Contacts/QVCacheable.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Participant.h"

namespace {

using app::CallItem;
using app::PersonalTimeline;
using app::PersonalTimelineCache;
using app::QVVoiceMail;
using Clock = std::chrono::system_clock;
using apptest::colleague;
using apptest::indexHolds;

CallItem::Ptr makeCall(const std::string& id, const std::string& name, const std::string& number,
                       CallItem::Status status = CallItem::Status::missed, double duration = 0, int minutesAgo = 1) {
    return std::make_shared<CallItem>(id, status, name, duration, number,
                                      Clock::now() - std::chrono::minutes(minutesAgo), std::nullopt, std::nullopt,
                                      false, false, false, number);
}

QVVoiceMail::Ptr makeVoiceMail(std::int64_t id, const std::string& name, const std::string& number) {
    auto voiceMail = std::make_shared<QVVoiceMail>();
    voiceMail->id = id;
    voiceMail->callerName = name;
    voiceMail->callerNumber = number;
    voiceMail->time = Clock::now();
    return voiceMail;
}

// Bytes the heap holds: every arena, the large blocks too.
long long heapInUse() {
    const auto info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// One missed call from each of `count` partners, the newest first.
std::vector<CallItem::Ptr> partnerCalls(int count) {
    std::vector<CallItem::Ptr> calls;
    for (int i = 0; i < count; ++i) {
        const auto number = std::to_string(40000 + i);
        calls.push_back(makeCall(std::to_string(i), "Partner " + number, number, CallItem::Status::missed, 0, i + 1));
    }
    return calls;
}

// Each caller of partnerCalls() found as a colleague of the same number.
std::vector<std::shared_ptr<framework::Contact>> becomeColleagues(const std::vector<CallItem::Ptr>& calls) {
    std::vector<std::shared_ptr<framework::Contact>> colleagues;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto number = std::to_string(40000 + i);
        colleagues.push_back(std::make_shared<apptest::ChatPartner>("c" + number + "@pbx", number));
        calls[i]->calculatedContactStore().setContact(colleagues.back());
    }
    return colleagues;
}

nlohmann::ordered_json callRecord() {
    return nlohmann::ordered_json::parse(R"({"id":"42","datum":700000000.5,"name":"Anna","telefonNummer":"0301234567",
        "anrufArt":4,"duration":75.0,"jabberID":"anna@pbx","enumCall":false,"privateCall":true,"read":true,
        "displayNumber":"030 1234567"})");
}

TEST(CallItemCacheForm, RecordsReadAndWriteBack) {
    auto model = CallItem::LocalSerializationModel::fromJson(callRecord());
    ASSERT_TRUE(model) << model.error().message;
    auto item = CallItem::make(model.value());
    EXPECT_EQ(item->id, "42");
    EXPECT_EQ(item->status, CallItem::Status::incoming);
    EXPECT_EQ(item->duration, 75.0);
    EXPECT_TRUE(item->read());
    EXPECT_EQ(item->displayNumber, "030 1234567");
    EXPECT_EQ(item->jabberID, std::optional<std::string>("anna@pbx"));
    EXPECT_FALSE(item->jabberName);
    const auto written = item->localSerializationModel().toJson();
    EXPECT_EQ(written, callRecord());
    EXPECT_EQ(framework::listCacheKey<CallItem>(), "anrufArray");
}

TEST(CallItemCacheForm, FieldTable) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::ordered_json&)> change;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"no duration", [](auto& j) { j.erase("duration"); }, true},
        {"no display number", [](auto& j) { j.erase("displayNumber"); }, true},
        {"status -1", [](auto& j) { j["anrufArt"] = -1; }, true},
        {"status 0", [](auto& j) { j["anrufArt"] = 0; }, false},
        {"status 3", [](auto& j) { j["anrufArt"] = 3; }, false},
        {"status as text", [](auto& j) { j["anrufArt"] = "4"; }, false},
        {"extra key", [](auto& j) { j["colour"] = "red"; }, true},
        {"no read flag", [](auto& j) { j.erase("read"); }, false},
        {"id as number", [](auto& j) { j["id"] = 42; }, false},
        {"id with letters", [](auto& j) { j["id"] = "4a2"; }, true},
    };
    for (const auto& c : cases) {
        auto json = callRecord();
        c.change(json);
        auto model = CallItem::LocalSerializationModel::fromJson(json);
        EXPECT_EQ(static_cast<bool>(model), c.reads) << c.what;
    }
    auto json = callRecord();
    json.erase("duration");
    json.erase("displayNumber");
    auto item = CallItem::make(CallItem::LocalSerializationModel::fromJson(json).value());
    EXPECT_EQ(item->duration, 0.0);
    EXPECT_FALSE(item->displayNumber.empty());
    EXPECT_EQ(item->localSerializationModel().toJson()["duration"], 0.0);
    EXPECT_EQ(item->description().rfind("<CallItem 0301234567 ", 0), 0u);
}

TEST(CallItemCacheForm, ServerIdIsADecimalText) {
    EXPECT_EQ(makeCall("42", "A", "1")->serverID(), std::optional<std::int64_t>(42));
    EXPECT_FALSE(makeCall("", "A", "1")->serverID());
    EXPECT_FALSE(makeCall("4a", "A", "1")->serverID());
}

TEST(CallDurationText, SecondsUnderAMinuteAndRoundedMinutesAbove) {
    using framework::L10n;
    const struct {
        double seconds;
        std::string expected;
    } cases[] = {
        {0, L10n::cancelled()},
        {0.4, "0 " + L10n::seconds()},
        {59.9, "59 " + L10n::seconds()},
        {-59.9, "-59 " + L10n::seconds()},
        {60, "1 " + L10n::minute()},
        {75, "1 " + L10n::minute()},
        {90, "1 " + L10n::minute()},  // half a minute rounds down
        {91, "2 " + L10n::minutes()},
        {119, "2 " + L10n::minutes()},
        {3600, "60 " + L10n::minutes()},
        {-90, "-1 " + L10n::minutes()},  // no rounding up below zero, plural word
        {1e300, std::to_string(std::numeric_limits<std::int64_t>::max() / 60) + " " + L10n::minutes()},  // clamped
        {std::nan(""), "0 " + L10n::seconds()},  // no time, not undefined behaviour
    };
    for (const auto& c : cases) EXPECT_EQ(app::formattedCallDuration(c.seconds), c.expected) << c.seconds;
}

TEST(VoiceMailCaption, IsTheVoicemailWordAndTheDurationText) {
    using framework::L10n;
    QVVoiceMail voiceMail;
    voiceMail.setDuration(75);
    EXPECT_EQ(voiceMail.summaryText(), L10n::voicemail() + ", 1 " + L10n::minute());
    voiceMail.setDuration(12);
    EXPECT_EQ(voiceMail.summaryText(), L10n::voicemail() + ", 12 " + L10n::seconds());
    voiceMail.setDuration(0);
    EXPECT_EQ(voiceMail.summaryText(), L10n::voicemail() + ", " + L10n::cancelled());
}

TEST(VoiceMailCaption, TitleIsStatusRedWhileUnread) {
    QVVoiceMail voiceMail;
    const auto theme = framework::ThemeManager::shared().current();
    EXPECT_EQ(voiceMail.titleColor(), theme->statusRedColor());
    voiceMail.setUnread(false);
    EXPECT_EQ(voiceMail.titleColor(), theme->primaryTextColor());
}

TEST(VoiceMailCacheForm, IdFallsBackToStringId) {
    auto voiceMail = makeVoiceMail(9, "Bob", "0301");
    auto json = voiceMail->localSerializationModel().toJson();
    EXPECT_FALSE(json.contains("stringId"));
    auto back = QVVoiceMail::make(QVVoiceMail::LocalSerializationModel::fromJson(json).value());
    EXPECT_EQ(back->id, 9);
    EXPECT_EQ(back->time, voiceMail->time.has_value() ? back->time : std::nullopt);
    EXPECT_TRUE(back->unread());

    json.erase("time");
    EXPECT_FALSE(QVVoiceMail::LocalSerializationModel::fromJson(json).value().time);
    json.erase("id");
    json["stringId"] = "17";
    EXPECT_EQ(QVVoiceMail::LocalSerializationModel::fromJson(json).value().id, 17);
    json["id"] = "x";
    json["stringId"] = "abc";
    auto failed = QVVoiceMail::LocalSerializationModel::fromJson(json);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("\"id\""), std::string::npos);
    EXPECT_EQ(framework::listCacheKey<QVVoiceMail>(), "voicemailArray");
}

class TimelineCacheTest : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        cache = std::make_unique<PersonalTimelineCache>(
            PersonalTimelineCache::Options{logger, settings, [] { return 1.25; }});
    }
    // Throttle windows are process-wide, but their timers run on this test's
    // loop, which goes with the test: a window left open here (the number
    // cache's write window opens whenever a call's number is formatted) would
    // swallow every later call for its key in this process.
    void TearDown() override {
        settleThrottles();
        loop->advance(std::chrono::seconds(10));  // beyond the longest window opened here (5 s)
        settleThrottles();
        EXPECT_EQ(qvrsimpleui::detail::TimerStore::shared().openCount(), 0u) << "a throttle window outlives its test";
        ServiceFixture::TearDown();
    }
    // A window arms its timer on the main loop only after a step on the
    // global pool, and is freed by another step there: wait for both before
    // the fake clock moves or the test ends.
    void settleThrottles() {
        EXPECT_TRUE(waitFor([] {
            return qvrsimpleui::detail::TimerStore::shared().unsettledCount() == 0 &&
                   app::TimelineBadgeBatch::shared().unsettledSteps() == 0;
        })) << "throttle windows and badge recounts did not settle";
    }
    std::unique_ptr<PersonalTimelineCache> cache;
};

// Recent chat partners come from timelines whose contact has a chat user,
// ordered by their newest event, a conversation's newest message included.
TEST_F(TimelineCacheTest, RecentChatPartnersFollowTheirNewestMessage) {
    auto zoeCall = makeCall("1", "Zoe", "0301", CallItem::Status::missed, 0, 120);
    zoeCall->calculatedContactStore().setContact(std::make_shared<apptest::ChatPartner>("zoe@pbx"));
    auto yanCall = makeCall("2", "Yan", "0302", CallItem::Status::missed, 0, 60);
    yanCall->calculatedContactStore().setContact(std::make_shared<apptest::ChatPartner>("yan@pbx"));
    const auto stranger = makeCall("3", "Nobody", "0303");

    cache->update({zoeCall, yanCall, stranger}, {}, {}, true);
    auto handles = [&] {
        std::vector<std::string> users;
        for (const auto& partner : settings->imLastUsedContacts.wrappedValue()) users.push_back(partner.imHandle);
        return users;
    };
    EXPECT_EQ(handles(), (std::vector<std::string>{"yan@pbx", "zoe@pbx"})) << "the call an hour ago is newer";

    // Zoe writes now: her conversation's message makes her the most recent.
    cache->update({zoeCall, yanCall, stranger}, {}, {apptest::conversationWith("zoe@pbx", 1)}, true);
    EXPECT_EQ(handles(), (std::vector<std::string>{"zoe@pbx", "yan@pbx"}));

    // A partner whose only entry has no date comes last, wherever listed.
    auto undated = makeVoiceMail(5, "Ada", "0304");
    undated->time.reset();
    undated->calculatedContactStore().setContact(std::make_shared<apptest::ChatPartner>("ada@pbx"));
    cache->update({zoeCall, yanCall, stranger}, {undated}, {apptest::conversationWith("zoe@pbx", 1)}, true);
    EXPECT_EQ(handles(), (std::vector<std::string>{"zoe@pbx", "yan@pbx", "ada@pbx"}));
}

TEST_F(TimelineCacheTest, LoggedOutGivesAnEmptyListAndLeavesPartnersAlone) {
    settings->imLastUsedContacts.setWrappedValue({{"Old", "old@pbx", "O"}});
    EXPECT_FALSE(cache->timelineList());
    cache->update({makeCall("1", "Anna", "0301")}, {}, {}, false);
    ASSERT_TRUE(cache->timelineList());
    EXPECT_TRUE(cache->timelineList()->empty());
    EXPECT_TRUE(cache->calls().empty());
    EXPECT_EQ(settings->imLastUsedContacts.wrappedValue().size(), 1u);
}

// A screen left open over a logout holds its timeline: the same account's
// next login files its entries into that object again (even when its first
// lists are empty, or the same as before the logout), another account's
// login does not.
TEST_F(TimelineCacheTest, ATimelineHeldOverALogoutTakesTheSameAccountsEntriesAgain) {
    const auto first = makeCall("1", "Anna", "0301111");
    const auto bert = makeCall("2", "Bert", "0302222");
    cache->update({first, bert}, {}, {}, true, "pbx\nann");
    const auto held = cache->timelineList().value().at(0);
    ASSERT_EQ(held->identifier(), "Anna");

    cache->update({first, bert}, {}, {}, false);
    EXPECT_TRUE(cache->timelineList()->empty());
    cache->update({first, bert}, {}, {}, true, "pbx\nann");
    auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 2u) << "the unchanged lists of the next login were not listed again";
    EXPECT_EQ(list[0].get(), held.get());

    cache->update({}, {}, {}, false);
    list.clear();
    cache->update({}, {}, {}, true, "pbx\nann");  // before the history arrived
    const auto later = makeCall("3", "Anna", "0301111", CallItem::Status::missed, 0, 60);
    cache->update({later, first, bert}, {}, {}, true, "pbx\nann");
    list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].get(), held.get()) << "a second timeline for the held contact";
    EXPECT_EQ(held->timelineEvents().calls.size(), 2u);

    cache->update({}, {}, {}, false);
    list.clear();
    cache->update({first}, {}, {}, true, "pbx\nben");
    list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].get(), held.get()) << "another account's login got the held timeline";
}

// A timeline listed again after the login is carried by the list: each
// logout of a long run must not remember it once more.
TEST_F(TimelineCacheTest, ManyLogoutsOfOneAccountRememberEachTimelineOnce) {
    const auto anna = makeCall("1", "Anna", "0301111");
    const auto bert = makeCall("2", "Bert", "0302222");
    cache->update({anna, bert}, {}, {}, true, "pbx\nann");
    const auto held = cache->timelineList().value().at(0);
    for (int round = 0; round < 20; ++round) {
        cache->update({anna, bert}, {}, {}, false);
        cache->update({anna, bert}, {}, {}, true, "pbx\nann");
    }
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 0u) << "the relisted timelines are remembered again at each logout";
    EXPECT_EQ(cache->timelineList().value().at(0).get(), held.get());
    cache->update({anna, bert}, {}, {}, false);
    cache->update({}, {}, {}, true, "pbx\nann");  // before the history arrived
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 1u) << "only the timeline held here outlives the emptied list";
}

// A screen holding a timeline whose entries all went (the partner left the
// history) must see the partner's next entry: the timeline is remembered
// while held, and one nobody holds is not.
TEST_F(TimelineCacheTest, ATimelineHeldAfterLeavingTheListTakesItsPartnersNextEntry) {
    const auto anna = makeCall("1", "Anna", "0301111");
    const auto bert = makeCall("2", "Bert", "0302222");
    const auto carl = makeCall("4", "Carl", "0303333");
    cache->update({anna, bert, carl}, {}, {}, true, "pbx\nann");
    auto held = cache->timelineList().value().at(0);
    ASSERT_EQ(held->identifier(), "Anna");

    cache->update({bert}, {}, {}, true, "pbx\nann");
    ASSERT_EQ(cache->timelineList()->size(), 1u);
    EXPECT_TRUE(held->timelineEvents().calls.empty()) << "the held screen still shows the deleted call";
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 1u) << "only the held timeline is remembered, not Carl's that nobody holds";

    const auto later = makeCall("3", "Anna", "0301111", CallItem::Status::missed, 0, 60);
    cache->update({later, bert}, {}, {}, true, "pbx\nann");
    ASSERT_EQ(cache->timelineList()->size(), 2u);
    EXPECT_EQ(cache->timelineList()->at(0).get(), held.get()) << "Anna's new call went to a timeline no screen shows";
    ASSERT_EQ(held->timelineEvents().calls.size(), 1u);
    EXPECT_EQ(held->timelineEvents().calls[0].get(), later.get());
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 0u);

    // Left again and let go by the screen: nothing stays remembered.
    cache->update({bert}, {}, {}, true, "pbx\nann");
    held.reset();
    cache->update({bert, carl}, {}, {}, true, "pbx\nann");
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 0u);
}

TEST_F(TimelineCacheTest, EntriesOfOneContactShareATimelineAndUnchangedListsOnlyRepublish) {
    const auto call = makeCall("1", "Anna", "0301111");
    const auto other = makeCall("2", "Bert", "0302222");
    const auto voiceMail = makeVoiceMail(5, "Anna", "0301111");
    int published = 0;
    auto token = cache->timelineListPublisher().subscribe([&](const auto&) { ++published; });
    published = 0;

    cache->update({call, other}, {voiceMail}, {}, true);
    auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->identifier(), "Anna");
    EXPECT_EQ(list[0]->timelineEvents().calls.size(), 1u);
    EXPECT_EQ(list[0]->timelineEvents().voicemails.size(), 1u);
    EXPECT_FALSE(list[0]->inBatch());
    EXPECT_EQ(capture->count("vral: start"), 1);
    EXPECT_EQ(capture->count("1.250; vral: did refresh 2"), 1);

    cache->update({call, other}, {voiceMail}, {}, true);
    EXPECT_EQ(capture->count("vral: start"), 1) << "unchanged lists are not rebuilt";
    EXPECT_EQ(capture->count("vral: did refresh 2"), 2);
    EXPECT_EQ(published, 2);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "vral: callDifference: false"));

    // The second call vanished on the server: its timeline leaves the list,
    // the remaining timeline object is reused.
    cache->update({call}, {voiceMail}, {}, true);
    auto next = cache->timelineList().value();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], list[0]);
}

// The PBX answered the list again with an entry changed under its id (a new
// duration, a new message behind it): the timeline, and the conversation
// showing it, take the new item; an answer equal in every field only
// republishes.
TEST_F(TimelineCacheTest, AVoicemailChangedUnderItsIdReachesItsTimeline) {
    const auto first = makeVoiceMail(5, "Anna", "0301111");
    first->setDuration(65);
    first->msgNum = "1";
    cache->update({}, {first}, {}, true);
    const auto timeline = cache->timelineList().value().at(0);
    const auto copy = [&first] { return QVVoiceMail::make(first->localSerializationModel()); };

    cache->update({}, {copy()}, {}, true);
    EXPECT_EQ(capture->count("vral: start"), 1) << "the same entry again";
    EXPECT_EQ(timeline->timelineEvents().voicemails.at(0), first);

    struct Change {
        const char* what;
        std::function<void(QVVoiceMail&)> apply;
    };
    const std::vector<Change> changes{
        {"duration", [](QVVoiceMail& v) { v.setDuration(66); }},
        {"message number", [](QVVoiceMail& v) { v.msgNum = "2"; }},
        {"caller name", [](QVVoiceMail& v) { v.callerName = "Anna Berg"; }},
    };
    int rebuilt = 1;
    for (const auto& change : changes) {
        auto changed = copy();
        change.apply(*changed);
        cache->update({}, {changed}, {}, true);
        EXPECT_EQ(capture->count("vral: start"), ++rebuilt) << change.what;
        const auto list = cache->timelineList().value();
        ASSERT_EQ(list.size(), 1u) << change.what;
        ASSERT_EQ(list[0]->timelineEvents().voicemails.size(), 1u) << change.what;
        EXPECT_EQ(list[0]->timelineEvents().voicemails[0], changed) << change.what;
        cache->update({}, {first}, {}, true);  // back to the first entry for the next case
        ++rebuilt;
    }
}

// The PBX answered the lists again. An entry unchanged in every field keeps
// the item listed before, also when another entry's change rebuilds the
// timelines, so an open conversation keeps its row and a voicemail its
// recording; a call changed under its id (answered after all, a corrected
// talk time or name, read elsewhere) rebuilds them with its new item.
TEST_F(TimelineCacheTest, AReloadKeepsTheItemsOfUnchangedEntriesAndTakesACallChangedUnderItsId) {
    const auto call = makeCall("1", "Anna", "0301111", CallItem::Status::missed, 0, 30);
    const auto voicemail = makeVoiceMail(5, "Anna", "0301111");
    voicemail->setDuration(65);
    cache->update({call}, {voicemail}, {}, true);
    const auto timeline = cache->timelineList().value().at(0);
    const auto copyOf = [](const CallItem& item) { return CallItem::make(item.localSerializationModel()); };
    const auto voicemailCopy = [&voicemail] { return QVVoiceMail::make(voicemail->localSerializationModel()); };

    // A new call comes first in the answer: the lists are rebuilt, and the
    // entries that did not change are the items shown before.
    const auto newer = makeCall("2", "Anna", "0301111", CallItem::Status::incoming, 40, 5);
    cache->update({newer, copyOf(*call)}, {voicemailCopy()}, {}, true);
    EXPECT_EQ(capture->count("vral: start"), 2);
    ASSERT_EQ(cache->timelineList().value().size(), 1u);
    auto events = timeline->timelineEvents();
    ASSERT_EQ(events.calls.size(), 2u);
    EXPECT_TRUE(std::find(events.calls.begin(), events.calls.end(), call) != events.calls.end()) << "the first call item";
    ASSERT_EQ(events.voicemails.size(), 1u);
    EXPECT_EQ(events.voicemails[0], voicemail) << "the voicemail item that holds the recording";
    EXPECT_EQ(cache->voicemails().at(0), voicemail);

    struct Change {
        const char* what;
        std::function<void(CallItem::LocalSerializationModel&)> apply;
    };
    using Status = CallItem::LocalSerializationModel::Status;
    const std::vector<Change> changes{
        {"answered after all", [](auto& m) {
             m.anrufArt = Status::incoming;
             m.duration = 40.0;
         }},
        {"talk time", [](auto& m) { m.duration = 3.0; }},
        {"partner name", [](auto& m) { m.name = "Anna Berg"; }},
        {"display number", [](auto& m) { m.displayNumber = "030 1111"; }},
        {"chat name", [](auto& m) { m.jabberName = "anna.berg"; }},
        {"read elsewhere", [](auto& m) { m.read = true; }},
    };
    int rebuilt = 2;
    for (const auto& change : changes) {
        auto model = call->localSerializationModel();
        change.apply(model);
        const auto changed = CallItem::make(model);
        EXPECT_FALSE(changed->sameEntry(*call)) << change.what;
        cache->update({newer, changed}, {voicemailCopy()}, {}, true);
        EXPECT_EQ(capture->count("vral: start"), ++rebuilt) << change.what;
        events = cache->timelineList().value().at(0)->timelineEvents();
        EXPECT_TRUE(std::find(events.calls.begin(), events.calls.end(), changed) != events.calls.end()) << change.what;
        EXPECT_EQ(events.voicemails.at(0), voicemail) << change.what;
        cache->update({newer, call}, {voicemail}, {}, true);  // back to the first entry for the next case
        ++rebuilt;
    }
}

// An entry that did not change at the PBX still follows its caller to
// another contact: kept as it was, it would stay with the colleague it
// first resolved to while the caller's next calls went to the one who has
// the number now, one caller's history split between two timelines. Anna
// may leave, or stay with another number in a list of as many colleagues.
TEST_F(TimelineCacheTest, AReloadFilesAnUnchangedEntryUnderTheContactItsNumberResolvesToNow) {
    struct Case {
        const char* what;
        std::vector<framework::Participant::Ptr> colleagues;
    };
    const std::vector<Case> cases{
        {"Anna left", {colleague(8, "Brandt", {"0302222", "0301111"})}},
        {"Anna has another number", {colleague(7, "Arndt", {"0303333"}), colleague(8, "Brandt", {"0302222", "0301111"})}},
    };
    for (const auto& c : cases) {
        const auto bernd = colleague(8, "Brandt", {"0302222"});
        const auto berndsCall = makeCall("b1", "Bernd", "0302222", CallItem::Status::incoming, 20, 50);
        indexHolds({colleague(7, "Arndt", {"0301111"}), bernd});
        const auto call = makeCall("1", "Anna", "0301111");
        const auto voicemail = makeVoiceMail(1, "Anna", "0301111");
        cache->update({call, berndsCall}, {voicemail}, {}, true);
        ASSERT_EQ(cache->timelineList()->size(), 2u) << c.what;

        indexHolds(c.colleagues);
        cache->update({CallItem::make(call->localSerializationModel()), makeCall("2", "Anna", "0301111"),
                       CallItem::make(berndsCall->localSerializationModel())},
                      {QVVoiceMail::make(voicemail->localSerializationModel())}, {}, true);
        const auto list = cache->timelineList().value();
        ASSERT_EQ(list.size(), 1u) << c.what << ": the number's history is in one timeline";
        EXPECT_EQ(list[0]->contact()->uniqueIdentifier(), bernd->uniqueIdentifier()) << c.what;
        const auto events = list[0]->timelineEvents();
        EXPECT_EQ(events.calls.size(), 3u) << c.what;
        EXPECT_EQ(events.voicemails.size(), 1u) << c.what;
        cache->update({}, {}, {}, true);
    }
    indexHolds({});
}

// The colleagues' list gave Anna's number to Bernd: the refile that follows
// it, with no answer of the PBX in between, files Anna's earlier call and
// voicemail of that number under Bernd, over the items the screens show.
TEST_F(TimelineCacheTest, ARefileFilesTheEntriesOfANumberGivenToAnotherColleagueUnderThem) {
    const auto anna = colleague(7, "Arndt", {"0301111"});
    const auto bernd = colleague(8, "Brandt", {"0302222"});
    indexHolds({anna, bernd});
    const auto call = makeCall("1", "Anna", "0301111");
    const auto voicemail = makeVoiceMail(1, "Anna", "0301111");
    const auto berndsCall = makeCall("b1", "Bernd", "0302222", CallItem::Status::incoming, 20, 50);
    const auto stranger = makeCall("s1", "Nobody", "0309999");
    cache->update({call, berndsCall, stranger}, {voicemail}, {}, true);
    ASSERT_EQ(cache->timelineList()->size(), 3u);
    ASSERT_EQ(call->contact()->uniqueIdentifier(), anna->uniqueIdentifier());

    indexHolds({colleague(8, "Brandt", {"0302222", "0301111"}), colleague(9, "Cem", {"0304444"})});
    cache->refileEntries();
    cache->update({call, berndsCall, stranger}, {voicemail}, {}, true);
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 2u) << "Anna's timeline leaves with her entries";
    const auto berndsTimeline = std::find_if(list.begin(), list.end(), [&](const auto& timeline) {
        return timeline->identifier() == bernd->uniqueIdentifier();
    });
    ASSERT_NE(berndsTimeline, list.end());
    const auto events = (*berndsTimeline)->timelineEvents();
    EXPECT_EQ(events.calls.size(), 2u);
    ASSERT_EQ(events.voicemails.size(), 1u);
    EXPECT_EQ(events.voicemails[0], voicemail) << "the item shown before";
    EXPECT_EQ(call->contact()->uniqueIdentifier(), bernd->uniqueIdentifier()) << "the bubble names its owner now";

    indexHolds({});
}

// The colleagues' list took Anna's number from her (she left, or has
// another one) and gave it to no one: the refile files her earlier call
// under the number's own placeholder, not under Anna's timeline, whose
// record from the last list still shows that number.
TEST_F(TimelineCacheTest, ARefileFilesACallerWhoseNumberNoOneOwnsNowUnderTheNumber) {
    struct Case {
        const char* what;
        std::vector<framework::Participant::Ptr> colleagues;
    };
    const auto bernd = colleague(8, "Brandt", {"0302222"});
    const std::vector<Case> cases{
        {"Anna left", {bernd}},
        {"Anna has another number", {colleague(7, "Arndt", {"0303333"}), bernd}},
    };
    for (const auto& c : cases) {
        const auto anna = colleague(7, "Arndt", {"0301111"});
        indexHolds({anna, bernd});
        const auto call = makeCall("1", "Anna", "0301111");
        const auto berndsCall = makeCall("b1", "Bernd", "0302222", CallItem::Status::incoming, 20, 50);
        cache->update({call, berndsCall}, {}, {}, true);
        ASSERT_EQ(cache->timelineList()->size(), 2u) << c.what;

        indexHolds(c.colleagues);
        cache->refileEntries();
        cache->update({call, berndsCall}, {}, {}, true);
        const auto list = cache->timelineList().value();
        ASSERT_EQ(list.size(), 2u) << c.what;
        for (const auto& timeline : list) {
            EXPECT_NE(timeline->identifier(), anna->uniqueIdentifier()) << c.what << ": still filed under Anna";
            EXPECT_EQ(timeline->timelineEvents().calls.size(), 1u) << c.what << ": " << timeline->identifier();
        }
        EXPECT_NE(call->contact()->uniqueIdentifier(), anna->uniqueIdentifier()) << c.what;
        cache->update({}, {}, {}, true);
    }
    indexHolds({});
}

TEST_F(TimelineCacheTest, ConversationWithoutMessagesMakesNoTimelineYetIsRemembered) {
    auto empty = apptest::conversationWith("carl@pbx", 0);
    auto talking = apptest::conversationWith("dora@pbx", 3);
    cache->update({}, {}, {empty, talking}, true);
    auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->conversation(), talking);
    EXPECT_EQ(list[0]->timelineEvents().messages.size(), 3u);
    EXPECT_EQ(cache->conversations().size(), 2u);
    cache->update({}, {}, {empty, talking}, true);
    EXPECT_EQ(capture->count("vral: start"), 1);
}

// Ben's call was filed before the index knew "202" (the phone book not in,
// or mapped under another internal-number limit): its placeholder's chat
// address would be made up from the number. Once the index knows him, a
// refile moves the call to Ben, whose own address the timeline then names.
TEST_F(TimelineCacheTest, AnEntryFiledUnderAPlaceholderMovesToItsContactOnceRefiled) {
    const auto call = makeCall("1", "Ben Berg", "202");
    cache->update({call}, {}, {}, true);
    ASSERT_EQ(cache->timelineList()->size(), 1u);
    ASSERT_EQ(cache->timelineList()->front()->identifier(), "BenBerg");

    call->calculatedContactStore().setContact(std::make_shared<apptest::ChatPartner>("ben@pbx", "202"));
    cache->refileEntries();
    cache->update({call}, {}, {}, true);
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 1u) << "the placeholder's timeline, left empty, leaves";
    EXPECT_EQ(list[0]->contact()->imUser(), std::optional<std::string>("ben@pbx"));
    EXPECT_EQ(list[0]->timelineEvents().calls.size(), 1u);

    // A caller still unknown keeps joining the timeline of the number's contact.
    cache->refileEntries();
    cache->update({call, makeCall("2", "Reception", "202")}, {}, {}, true);
    ASSERT_EQ(cache->timelineList()->size(), 1u);
    EXPECT_EQ(cache->timelineList()->front()->timelineEvents().calls.size(), 2u);
}

// A receiver of the new list lets go of the timelines it no longer lists as
// it takes the list (the history drops their views right then and frees
// those nobody else holds): the cache must hold none of them by then.
TEST_F(TimelineCacheTest, TheOldTimelinesAreLetGoBeforeANewListGoesOut) {
    const auto kept = makeCall("1", "Ben Berg", "202");
    cache->update({kept, makeCall("2", "Cem Cay", "203")}, {}, {}, true);
    ASSERT_EQ(cache->timelineList()->size(), 2u);
    const std::weak_ptr<app::PersonalTimeline> left = cache->timelineList()->back();
    ASSERT_EQ(left.lock()->identifier(), "CemCay");
    std::vector<bool> leftGoneOnArrival;
    auto token = cache->timelineListPublisher().subscribe([&](const auto& list) {
        if (list && list->size() == 1) leftGoneOnArrival.push_back(left.expired());
    });

    cache->update({kept}, {}, {}, true);
    ASSERT_EQ(leftGoneOnArrival.size(), 1u);
    EXPECT_TRUE(leftGoneOnArrival[0]) << "the timeline no longer listed was still held as the new list arrived";
}

// A large history's rebuild runs on a worker under the cache's lock, while
// the main thread reads the lists (a call marked read, the key pad's
// recent numbers): a reader gets the lists last published at once instead
// of waiting the rebuild out. Shown here with an update held in its
// publishing by a subscriber until another thread has read everything.
TEST_F(TimelineCacheTest, ReadersDoNotWaitForAnUpdateInProgress) {
    const auto anna = makeCall("1", "Anna", "0301111");
    const auto mail = makeVoiceMail(7, "Anna", "0301111");
    cache->update({anna}, {mail}, {}, true);
    std::thread reader;
    std::optional<bool> readInTime;
    std::size_t callsRead = 0, voicemailsRead = 0;
    bool armed = false;  // a new subscriber gets the current list at once
    auto token = cache->timelineListPublisher().subscribe([&](const auto& list) {
        if (!armed || !list || list->empty() || reader.joinable()) return;
        std::promise<void> read;
        auto done = read.get_future();
        reader = std::thread([&, read = std::move(read)]() mutable {
            callsRead = cache->calls().size();
            voicemailsRead = cache->voicemails().size();
            (void)cache->conversations();
            (void)cache->timelineList();
            read.set_value();
        });
        readInTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    armed = true;
    cache->update({anna, makeCall("2", "Bert", "0302222")}, {mail}, {}, true);
    ASSERT_TRUE(reader.joinable()) << "the new list was not published";
    reader.join();
    ASSERT_TRUE(readInTime);
    EXPECT_TRUE(*readInTime) << "a reader waited for the update in progress";
    EXPECT_EQ(callsRead, 1u) << "the reader saw the lists before the update published them";
    EXPECT_EQ(voicemailsRead, 1u);
    EXPECT_EQ(cache->calls().size(), 2u);
}

// The refile hands a placeholder's timeline to the contact it turned out
// to be: the same object (and so the same view, and the conversation a
// screen shows it in), now under the contact's identifier and chat
// address; the notice of it goes out once. A placeholder that holds chat
// messages keeps them and stays, for those are its own chat address's.
TEST_F(TimelineCacheTest, ARefileHandsThePlaceholdersTimelineAndItsViewToTheKnownContact) {
    const auto call = makeCall("1", "Ben Berg", "202");
    cache->update({call}, {}, {}, true);
    const auto placeholder = cache->timelineList()->front();
    const auto view = app::FilterablePersonalTimeline::cached(placeholder);
    std::vector<const app::PersonalTimeline*> changed;
    auto token = app::PersonalTimeline::contactChangesPublisher().subscribe(
        [&](const app::PersonalTimeline* timeline) { changed.push_back(timeline); });

    const auto ben = std::make_shared<apptest::ChatPartner>("ben@pbx", "202");
    call->calculatedContactStore().setContact(ben);
    cache->refileEntries();
    cache->update({call}, {}, {}, true);
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], placeholder) << "a new timeline made for the contact";
    EXPECT_EQ(list[0]->contact(), ben);
    EXPECT_EQ(list[0]->identifier(), "ben@pbx");
    EXPECT_EQ(list[0]->timelineEvents().calls, std::vector<CallItem::Ptr>{call});
    EXPECT_EQ(changed, std::vector<const app::PersonalTimeline*>{placeholder.get()});
    EXPECT_EQ(app::FilterablePersonalTimeline::cached(list[0]), view);
    EXPECT_EQ(view->title(), std::optional<std::string>("ben@pbx"));
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 0u);

    // The known contact's next refile finds its timeline by its identifier.
    cache->refileEntries();
    cache->update({call}, {}, {}, true);
    EXPECT_EQ(cache->timelineList()->front(), placeholder);
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(TimelineCacheTest, APlaceholderWithChatMessagesIsNotHandedToTheKnownContact) {
    const auto call = makeCall("1", "Ben Berg", "202");
    cache->update({call}, {}, {}, true);
    const auto placeholder = cache->timelineList()->front();
    auto chat = apptest::conversationWith("202@placeholder", 2);
    placeholder->setStoredConversation(chat);
    ASSERT_EQ(placeholder->timelineEvents().messages.size(), 2u);

    const auto ben = std::make_shared<apptest::ChatPartner>("ben@pbx", "202");
    call->calculatedContactStore().setContact(ben);
    cache->refileEntries();
    cache->update({call}, {}, {}, true);
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), 2u) << "the placeholder stays with its messages";
    const auto benAt = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t->contact() == ben; });
    ASSERT_NE(benAt, list.end());
    EXPECT_NE(*benAt, placeholder);
    EXPECT_EQ((*benAt)->timelineEvents().calls, std::vector<CallItem::Ptr>{call});
    EXPECT_EQ(placeholder->identifier(), "BenBerg");
    EXPECT_EQ(placeholder->timelineEvents().messages.size(), 2u);
}

TEST_F(TimelineCacheTest, EmptyTimelinesStayWhenAskedTo) {
    auto first = PersonalTimelineCache::assignEntriesToTimelines({makeCall("1", "Anna", "0301")}, {}, {}, true, {});
    ASSERT_EQ(first.size(), 1u);
    auto kept = PersonalTimelineCache::assignEntriesToTimelines({}, {}, {}, false, first);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0]->timelineEvents().empty());
    EXPECT_TRUE(PersonalTimelineCache::assignEntriesToTimelines({}, {}, {}, true, first).empty());
}

TEST(PersonalTimelineTest, BatchesPublishOnceAndSameIdReplaces) {
    auto timeline = std::make_shared<PersonalTimeline>(makeCall("1", "Anna", "0301")->makeContact());
    int published = 0;
    auto token = timeline->timelineEventsPublisher().subscribe([&](const auto&) { ++published; });
    published = 0;
    EXPECT_TRUE(timeline->inBatch()) << "a new timeline starts inside a batch";
    timeline->add(makeCall("1", "Anna", "0301"));
    timeline->add(makeCall("2", "Anna", "0301"));
    timeline->add(makeCall("1", "Anna", "0301"));
    EXPECT_EQ(published, 0);
    timeline->endUpdates();
    timeline->endUpdates();
    EXPECT_EQ(published, 1);
    const auto calls = timeline->timelineEvents().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]->id, "2");
    EXPECT_EQ(calls[1]->id, "1");
}

TEST(PersonalTimelineTest, UnreadCallsCountUpToTheNewestConnectedCall) {
    struct Case {
        std::vector<std::pair<double, bool>> newestFirst;  // duration, read
        int unread;
    };
    for (const auto& c : std::vector<Case>{{{{0, false}, {30, false}, {0, false}}, 1},
                                           {{{0, false}, {0, true}, {0, false}}, 2}}) {
        auto timeline = std::make_shared<PersonalTimeline>(makeCall("x", "Anna", "0301")->makeContact());
        int minutes = 1;
        for (const auto& [duration, read] : c.newestFirst) {
            auto call = makeCall(std::to_string(minutes), "Anna", "0301", CallItem::Status::missed, duration, minutes);
            call->setRead(read);
            timeline->add(call);
            ++minutes;
        }
        timeline->endUpdates();
        EXPECT_EQ(timeline->calculateBadgecount().calls, c.unread);
    }
}

TEST_F(TimelineCacheTest, ServiceObjectOwnsOneTimelineCache) {
    auto manager = app::QVServiceManager::create(environment());
    EXPECT_FALSE(manager->timelines().timelineCache().timelineList());
    EXPECT_EQ(&manager->timelines().timelineCache(), &manager->timelines().timelineCache());
}

// The name a call or voicemail carries is read into its parts, so that the
// shown name (given, then family) keeps every word; what is no name (a
// number, nothing) is kept whole as the family name.
TEST(PlaceholderNameParts, NamesAreSplitAndTheRestIsTheFamilyName) {
    struct Row {
        std::string name;
        std::optional<std::string> given, family;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"Anna", "Anna", {}, "Anna"},
        {"Anna Berg", "Anna", "Berg", "Anna Berg"},
        {"  Anna   Maria  Berg ", "Anna Maria", "Berg", "Anna Maria Berg"},
        {"Dr. Jürgen Müller", "Dr. Jürgen", "Müller", "Dr. Jürgen Müller"},
        {"Berg, Anna Maria", "Anna Maria", "Berg", "Anna Maria Berg"},
        {"von Berg,Anna", "Anna", "von Berg", "Anna von Berg"},
        {"Berg,", {}, "Berg", "Berg"},
        {"+49 30 1234567", {}, "+49 30 1234567", "+49 30 1234567"},
        {"", {}, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parts = app::PersonNameComponentsFormatter::forDefaultUser(row.name);
        EXPECT_EQ(parts.givenName, row.given);
        EXPECT_EQ(parts.familyName, row.family);
        EXPECT_FALSE(parts.namePrefix || parts.middleName || parts.nameSuffix || parts.nickname);
        EXPECT_EQ(parts.formatted(), row.shown);
    }
    EXPECT_FALSE(app::PersonNameComponentsFormatter::personNameComponents("0301234"));
}

// An entry of another name joins the timeline that knows its number: the
// first by identifier when several do, one made in the same run too, and
// with many partners each entry still finds its own.
TEST(TimelineAssignment, AnEntryJoinsTheFirstTimelineThatKnowsItsNumber) {
    const auto zed = PersonalTimelineCache::assignEntriesToTimelines({makeCall("1", "Zed", "0301")}, {}, {}, true, {});
    const auto cem = PersonalTimelineCache::assignEntriesToTimelines({makeCall("2", "Cem", "0301")}, {}, {}, true, {});
    auto kept = zed;
    kept.insert(kept.end(), cem.begin(), cem.end());
    const auto list = PersonalTimelineCache::assignEntriesToTimelines(
        {makeCall("3", "Other", "0301"), makeCall("4", "New", "0309"), makeCall("5", "Again", "0309")}, {}, {}, true,
        kept);
    std::map<std::string, std::size_t> calls;
    for (const auto& timeline : list) calls[timeline->identifier()] = timeline->timelineEvents().calls.size();
    EXPECT_EQ(calls, (std::map<std::string, std::size_t>{{"Cem", 1}, {"New", 2}})) << "Zed, left without calls, leaves";

    std::vector<CallItem::Ptr> many;
    for (int i = 0; i < 3000; ++i) many.push_back(makeCall(std::to_string(i), "P" + std::to_string(i), std::to_string(500000 + i)));
    many.push_back(makeCall("x", "Someone", "501234"));
    const auto partners = PersonalTimelineCache::assignEntriesToTimelines(many, {}, {}, true, {});
    ASSERT_EQ(partners.size(), 3000u);
    std::size_t joined = 0;
    for (const auto& timeline : partners)
        if (timeline->identifier() == "P1234") joined = timeline->timelineEvents().calls.size();
    EXPECT_EQ(joined, 2u) << "the call from 501234 joins P1234";
}

// A call and a voicemail of the same unknown caller get placeholders with
// the same name parts, and so one timeline.
TEST(PlaceholderNameParts, CallAndVoicemailPlaceholdersCarryTheNameParts) {
    auto call = makeCall("1", "Anna Berg", "0301")->makeContact();
    auto voiceMail = makeVoiceMail(2, "Anna Berg", "0302")->makeContact();
    EXPECT_EQ(call->nameComponents().givenName, std::optional<std::string>("Anna"));
    EXPECT_EQ(call->nameComponents().familyName, std::optional<std::string>("Berg"));
    EXPECT_EQ(voiceMail->nameComponents(), call->nameComponents());
    EXPECT_EQ(call->uniqueIdentifier(), voiceMail->uniqueIdentifier());
    EXPECT_EQ(call->displayName(), "Anna Berg");
    EXPECT_EQ(PersonalTimelineCache::assignEntriesToTimelines({makeCall("1", "Anna Berg", "0301")},
                                                              {makeVoiceMail(2, "Anna Berg", "0302")}, {}, true, {})
                  .size(),
              1u);
    auto numbered = makeVoiceMail(3, "0301234", "0301234")->makeContact();
    EXPECT_EQ(numbered->nameComponents().familyName, std::optional<std::string>("0301234"));
    EXPECT_FALSE(numbered->nameComponents().givenName);
}

// The history shows a view of each partner's timeline; the screens watch the
// few they show. A view makes what is watched (its date, filter, badge and
// bubble publishers) on the first request, with the current value, and
// keeps it up to date from then on.
// A year of calls with thousands of partners: each timeline's own cost,
// beyond the calls filed into it, stays a few hundred bytes, and its badge
// still follows a new missed call.
TEST_F(TimelineCacheTest, ThousandsOfPartnersTimelinesCostLittleEach) {
    constexpr int kPartners = 3000;
    const auto calls = partnerCalls(kPartners);
    loop->runPending();
    const long long before = heapInUse();
    cache->update(calls, {}, {}, true);
    loop->runPending();
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPartners));
    const long long perTimeline = (heapInUse() - before) / kPartners;
    std::cerr << "bytes per timeline " << perTimeline << "\n";
    // About 1 970 (2 150 while a timeline kept its entries twice, 2 650 while
    // each timeline subscribed to its own entries).
    EXPECT_LE(perTimeline, 2050) << "bytes per timeline";

    list[9]->add(makeCall("new", "Partner", "40009", CallItem::Status::missed, 0, 0));
    settleThrottles();
    loop->advance(std::chrono::seconds(1));
    settleThrottles();
    loop->runPending();
    EXPECT_EQ(list[9]->badgeCount().calls, 2);
}

// A timeline's first batch ends by itself 10 s after it was made unless it
// ended before: a history of thousands of partners, whose load ends each
// batch, leaves no such end waiting to wake the main thread for nothing.
TEST_F(TimelineCacheTest, ThousandsOfTimelinesLeaveNoFirstBatchEndBehind) {
    constexpr int kPartners = 3000;
    const auto calls = partnerCalls(kPartners);
    loop->runPending();
    const std::size_t before = loop->fakeClock().pendingTimers();
    cache->update(calls, {}, {}, true);
    loop->runPending();
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPartners));
    ASSERT_FALSE(list[0]->inBatch());
    EXPECT_LT(loop->fakeClock().pendingTimers(), before + 50) << "timers left by the timelines";

    // A timeline nobody ends still ends its batch by itself.
    auto alone = std::make_shared<PersonalTimeline>(makeCall("9", "Anna", "0301")->makeContact());
    EXPECT_TRUE(alone->inBatch());
    loop->advance(std::chrono::seconds(11));
    loop->runPending();
    EXPECT_FALSE(alone->inBatch());
}

// A large colleague list arrives after the history was built: each caller
// filed under a placeholder moves to the colleague's timeline. The rebuild
// leaves the heap where building the colleagues' timelines anew leaves it:
// the placeholders' timelines and everything they held go.
TEST_F(TimelineCacheTest, RefilingThousandsOfCallersUnderColleaguesKeepsNoOldTimelines) {
    constexpr int kPartners = 3000;
    const auto calls = partnerCalls(kPartners);
    loop->runPending();
    const long long before = heapInUse();
    cache->update(calls, {}, {}, true);
    settleThrottles();
    loop->advance(std::chrono::seconds(11));
    settleThrottles();
    loop->runPending();
    const long long built = heapInUse() - before;

    const auto colleagues = becomeColleagues(calls);
    const long long colleaguesHeld = heapInUse() - before - built;
    cache->refileEntries();
    cache->update(calls, {}, {}, true);
    settleThrottles();
    loop->advance(std::chrono::seconds(11));
    settleThrottles();
    loop->runPending();
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPartners));
    EXPECT_EQ(list[5]->contact(), colleagues[5]);
    EXPECT_EQ(list[5]->timelineEvents().calls.size(), 1u);
    const long long rebuilt = heapInUse() - before - colleaguesHeld;
    std::cerr << "built " << built / kPartners << " rebuilt " << rebuilt / kPartners << " bytes per timeline\n";
    EXPECT_LE(rebuilt, built + built / 10) << "bytes per timeline after the refile";
}

// The same refile while the history shows every caller: each placeholder's
// timeline goes on as its colleague's with the view shown, so the refile
// makes neither a second set of timelines nor of views.
TEST_F(TimelineCacheTest, RefilingCallersWhoseViewsWereShownKeepsNothingOfTheOldTimelines) {
    constexpr int kPartners = 3000;
    const auto calls = partnerCalls(kPartners);
    const auto showAll = [&] {
        std::vector<app::FilterablePersonalTimeline::Ptr> views;
        const auto list = cache->timelineList().value();
        for (const auto& timeline : list) views.push_back(app::FilterablePersonalTimeline::cached(timeline));
        return views;
    };
    const auto settle = [&] {
        settleThrottles();
        loop->advance(std::chrono::seconds(11));
        settleThrottles();
        loop->runPending();
    };
    loop->runPending();
    const long long before = heapInUse();
    cache->update(calls, {}, {}, true);
    settle();
    auto shown = showAll();
    const long long built = heapInUse() - before;
    // A view follows its timeline through one table for all of them: a
    // subscription of each view to its timeline's entries and counts added
    // about 700 bytes (3 200-3 300 a partner).
    EXPECT_LE(built / kPartners, 2900) << "bytes per timeline and its shown view";

    const auto colleagues = becomeColleagues(calls);
    const long long colleaguesHeld = heapInUse() - before - built;
    cache->refileEntries();
    cache->update(calls, {}, {}, true);
    settle();
    // Each placeholder's timeline went to its colleague, with its view.
    EXPECT_EQ(cache->timelinesHeldUnlisted(), 0u);
    const auto before5 = shown[5];
    shown = showAll();
    app::FilterablePersonalTimeline::releaseUnheldViews();
    settle();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kPartners));
    EXPECT_EQ(shown[5], before5);
    EXPECT_EQ(shown[5]->contact(), colleagues[5]);
    const long long rebuilt = heapInUse() - before - colleaguesHeld;
    std::cerr << "shown " << built / kPartners << " rebuilt " << rebuilt / kPartners << " bytes per timeline and view\n";
    EXPECT_LE(rebuilt, built + built / 20) << "bytes per timeline and view after the refile";
}

TEST_F(TimelineCacheTest, ThousandsOfHistoryViewsHoldNoPublisherNobodyWatches) {
    constexpr int kPartners = 3000;
    cache->update(partnerCalls(kPartners), {}, {}, true);
    loop->runPending();
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPartners));
    std::vector<app::FilterablePersonalTimeline::Ptr> views;
    views.reserve(list.size());
    const long long before = heapInUse();
    for (const auto& timeline : list) views.push_back(app::FilterablePersonalTimeline::cached(timeline));
    const long long perView = (heapInUse() - before) / kPartners;
    EXPECT_LE(perView, 1600) << "bytes per history view";

    // Asked for late, each still starts from the current value and follows.
    auto& view = *views[7];
    const auto calls = app::PersonalTimelineFilter{{}, app::PersonalTimelineFilterByType::calls};
    view.setCurrentFilter(calls);
    std::vector<app::PersonalTimelineFilter> filters;
    std::vector<framework::Date> dates;
    std::vector<std::int64_t> counts;
    std::vector<std::size_t> bubbles;
    auto filterToken = view.currentFilterPublisher().subscribe([&](const auto& filter) { filters.push_back(filter); });
    auto dateToken = view.lastDatePublisher().subscribe([&](const auto& date) { dates.push_back(date); });
    auto badge = view.badgeCount();
    auto countToken = badge.publisher().subscribe([&](std::int64_t count) { counts.push_back(count); });
    auto bubbleToken = view.uiListPublisher().subscribe([&](const auto& list) { bubbles.push_back(list.size()); });
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0], calls);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0], view.lastDate());
    EXPECT_NE(dates[0], framework::Date::distantPast());
    EXPECT_EQ(bubbles, std::vector<std::size_t>{1});
    ASSERT_FALSE(counts.empty());

    list[7]->calculateBadgecount();
    list[7]->add(makeCall("new", "Partner", "40007", CallItem::Status::missed, 0, 0));
    list[7]->calculateBadgecount();
    loop->runPending();
    EXPECT_EQ(dates.size(), 2u) << "the new call's date";
    EXPECT_EQ(bubbles.back(), 2u);
    EXPECT_EQ(counts.back(), 2);
    EXPECT_EQ(view.badgeValue(), 2);
    view.setCurrentFilter({});
    EXPECT_EQ(filters.size(), 2u);
}

}  // namespace

namespace {

struct RecordingBadgeSink final : app::BadgeSink {
    std::vector<std::int64_t> counts;
    std::vector<std::vector<app::QuickAction>> actions;
    void setBadgeCount(std::int64_t count) override { counts.push_back(count); }
    void setQuickActions(const std::vector<app::QuickAction>& list) override { actions.push_back(list); }
};

class BadgeTest : public TimelineCacheTest {
protected:
    void SetUp() override {
        TimelineCacheTest::SetUp();
        badges = std::make_shared<app::BadgeManager>(app::BadgeManager::Options{sink, settings, logger, &center,
                                                                                [](auto work) { work(); }});
        badges->observeTimelines(*cache);
    }
    std::shared_ptr<RecordingBadgeSink> sink = std::make_shared<RecordingBadgeSink>();
    std::shared_ptr<app::BadgeManager> badges;
};

TEST_F(BadgeTest, TimelineCountsReachTheBadgeOnceABurstEnds) {
    std::vector<std::int64_t> announced;
    auto token = center.addObserver("didUpdateBadgeCount", [&](const platform::Notification& note) {
        announced.push_back(std::any_cast<std::int64_t>(note.payload));
    });
    cache->update({}, {}, {}, true);  // an empty list is ignored
    loop->advance(std::chrono::seconds(1));
    EXPECT_TRUE(sink->counts.empty());

    cache->update({makeCall("1", "Anna", "0301"), makeCall("2", "Bert", "0302")}, {makeVoiceMail(3, "Anna", "0301")},
                  {}, true);
    const auto list = cache->timelineList().value();
    for (const auto& timeline : list) timeline->calculateBadgecount();
    for (int request = 0; request < 10; ++request) badges->requestBadgeUpdate();
    settleThrottles();  // the window's 0.5 s count from its arming on the loop
    loop->advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(sink->counts.empty());
    loop->advance(std::chrono::milliseconds(300));
    ASSERT_EQ(sink->counts, std::vector<std::int64_t>{3}) << "one recomputation for the burst";
    EXPECT_EQ(badges->callHistoryBadge(), 2);
    EXPECT_EQ(badges->messageBadge(), 0);
    EXPECT_EQ(settings->badgeCount.wrappedValue(), 3);
    EXPECT_EQ(announced, std::vector<std::int64_t>{3});
    EXPECT_EQ(capture->count("callHistoryBadge: 2"), 1);
}

// A year of calls has thousands of partners, each a timeline the badge sums:
// the badge follows them all through one subscription, so a partner costs
// the badge manager its place in the list alone, and a change of any
// partner's count still reaches the badge.
TEST_F(BadgeTest, ThousandsOfPartnersReachTheBadgeThroughOneSubscription) {
    constexpr int kPartners = 3000;
    badges.reset();  // the badge is measured with a manager of its own, made once the list is there
    cache->update(partnerCalls(kPartners), {}, {}, true);
    loop->runPending();
    const auto list = cache->timelineList().value();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPartners));

    auto counted = std::make_shared<RecordingBadgeSink>();
    const long long before = heapInUse();
    auto manager = std::make_shared<app::BadgeManager>(
        app::BadgeManager::Options{counted, settings, logger, &center, [](auto work) { work(); }});
    manager->observeTimelines(*cache);
    const long long perPartner = (heapInUse() - before) / kPartners;
    EXPECT_LE(perPartner, 24) << "bytes per partner in the badge manager";
    // Each timeline counts its missed call by itself, in batches on the pool.
    auto settleCounts = [&] {
        for (int window = 0; window < 4; ++window) {
            settleThrottles();
            loop->advance(std::chrono::milliseconds(600));
        }
        settleThrottles();
    };
    settleCounts();
    ASSERT_FALSE(counted->counts.empty());
    EXPECT_EQ(counted->counts.back(), kPartners);

    // One partner's new missed call reaches the badge.
    list[kPartners / 2]->add(makeCall("new", "Partner", std::to_string(40000 + kPartners / 2)));
    settleCounts();
    EXPECT_EQ(counted->counts.back(), kPartners + 1);
    EXPECT_EQ(manager->callHistoryBadge(), kPartners + 1);
}

TEST_F(BadgeTest, QuickActionsFollowTheDoNotDisturbSetting) {
    settings->dndMode.setWrappedValue(true);
    badges->updateBadgeCount(std::int64_t{0});
    loop->runPending();
    ASSERT_EQ(sink->actions.size(), 1u);
    ASSERT_EQ(sink->actions[0].size(), 3u);
    EXPECT_EQ(sink->actions[0][0].type, "gotoVerlauf");
    EXPECT_EQ(sink->actions[0][2].type, "disableDND");
    settings->dndMode.setWrappedValue(false);
    badges->updateBadgeCount(std::int64_t{0});
    loop->runPending();
    EXPECT_EQ(sink->actions[1][2].type, "enableDND");
}

}  // namespace

namespace {

TEST(LauncherEntryBadge, ListenerOnTheSessionBusReceivesTheCount) {
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << "no private session bus";
    testsupport::ChildProcess::Options listen;
    listen.program = "dbus-monitor";
    listen.args = {"--address", (*session)->address(), "type='signal',interface='com.canonical.Unity.LauncherEntry'"};
    auto monitor = testsupport::ChildProcess::spawn(listen);
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the match rule is in place

    std::vector<std::vector<app::QuickAction>> offered;
    app::LauncherEntryBadgeSink sink(
        {(*session)->address(), "calvoria.desktop", [&](const auto& actions) { offered.push_back(actions); }, nullptr});
    sink.setBadgeCount(7);
    sink.setQuickActions(app::BadgeManager::quickActions(false));
    bool seen = false;
    for (int round = 0; round < 200 && !seen; ++round) {
        const auto output = (*monitor)->logTail(60);
        seen = output.find("int64 7") != std::string::npos && output.find("count-visible") != std::string::npos &&
               output.find("application://calvoria.desktop") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen) << (*monitor)->logTail(60);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].back().type, "enableDND");
}

// The badge is set on the main thread: a bus that takes the connection and
// never answers holds it no longer than the bound, and the skipped badge is
// logged.
TEST(LauncherEntryBadge, ASilentBusHoldsTheCallerNoLongerThanTheBound) {
    auto folder = testsupport::TempDir::create("silent-badge");
    ASSERT_TRUE(folder);
    auto bus = testsupport::SilentUnixListener::open(folder->path() / "bus");
    ASSERT_TRUE(bus);
    auto logger = qvlogging::Logger::create("badge-test");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    app::LauncherEntryBadgeSink::Options options{bus->busAddress(), "calvoria.desktop", nullptr, logger};
    options.timeout = std::chrono::milliseconds(400);
    app::LauncherEntryBadgeSink sink(options);
    auto set = std::async(std::launch::async, [&] { sink.setBadgeCount(3); });
    const bool returned = set.wait_for(std::chrono::milliseconds(2000)) == std::future_status::ready;
    if (!returned) bus->hangUp();  // lets the held caller go, so the test ends
    ASSERT_TRUE(returned) << "the caller waited past the bound";
    EXPECT_EQ(capture->count("Badge not shown: the session bus did not answer"), 1);
}

}  // namespace
