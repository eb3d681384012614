// The car display on its plain template types: the tab bar, the recent
// calls (order, selection, read mark and throttled badge recounts on the
// fake clock), the favourites' sections and pages under item limits, speed
// dial, messages with their badges, and the contact card's call types.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServiceTestSupport.h"
#include "app/CarplayTemplates/CarPlayHandlers.h"
#include "framework/L10n/L10n.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using app::CPListItem;
using app::OutgoingCallType;
using namespace std::chrono_literals;

// A contact held in memory. The displayed given name and the sort string are set separately, so a
// test can put many differently named contacts into one section, such as "A0" to "A5" all sorted
// as "Anna".
class CarContact final : public framework::Contact {
public:
    CarContact(std::string id, std::string given, std::string sort, std::vector<std::string> numbers = {},
               std::optional<std::string> chat = std::nullopt)
        : id_(std::move(id)), given_(std::move(given)), sort_(std::move(sort)), chat_(std::move(chat)) {
        for (auto& n : numbers)
            numbers_.push_back(framework::PhoneNumber::make(n, framework::ContactHandleType::phoneNumber,
                                                            framework::VelistoHandleLabel::unknown()));
    }
    std::string uniqueIdentifier() const override { return id_; }
    framework::PersonNameComponents nameComponents() const override {
        framework::PersonNameComponents name;
        name.givenName = given_;
        return name;
    }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return numbers_; }
    // Null without a chat address, which is how a test gets a contact card without a message
    // button.
    framework::PhoneNumber::Ptr storedIMHandle() override {
        if (!chat_) return nullptr;
        return framework::PhoneNumber::make(*chat_, framework::ContactHandleType::imAdress, framework::VelistoHandleLabel::unknown());
    }
    std::string sortString() const override { return sort_; }
    void setSortString(std::string s) override { sort_ = std::move(s); }
    std::optional<std::string> company() const override { return std::nullopt; }

private:
    std::string id_, given_, sort_;
    std::optional<std::string> chat_;
    std::vector<framework::PhoneNumber::Ptr> numbers_;
};

// Keeps the templates it is given so that tests can inspect them. A push reports success at once
// through its completion, while setRootTemplate never calls its own.
struct RecordingController final : app::CPInterfaceController {
    void setRootTemplate(std::shared_ptr<app::CPTemplate> root, bool animated, Completion) override {
        roots.push_back(root);
        EXPECT_TRUE(animated);
    }
    void pushTemplate(std::shared_ptr<app::CPTemplate> pushed, bool, Completion completion) override {
        pushes.push_back(pushed);
        if (completion) completion(true);
    }
    std::vector<std::shared_ptr<app::CPTemplate>> roots, pushes;
};

// The services are lambdas that read the fixture's members when they are called, so a test changes
// their answers by assigning a member, even after a handler was built. Main queue work goes to a
// manual run loop and runs when the test calls runPending() or advance().
class CarPlayTest : public testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
        // Without an avatar the contact card falls back to its placeholder image, which the card
        // test checks.
        services.avatar = [](const framework::Contact&) { return std::optional<app::CPImage>(); };
        services.storedDefaultCallType = [this] { return storedCallType; };
        services.possibleCallTypes = [this](const std::string&) { return possible; };
        services.makeCall = [this](const std::string& n, OutgoingCallType t) { calls.emplace_back(n, t); };
        services.callHistory = history.publisher();
        services.callTitle = [](app::CallItem& c) { return std::string(app::CallItem::statusName(c.status)); };
        services.dateLabelText = [](const app::CallItem&) { return std::optional<std::string>("today"); };
        // "201" is the one number that resolves to a contact; "202" and "299" stay unknown.
        services.contactForNumber = [this](const std::string& n) -> std::shared_ptr<framework::Contact> {
            return n == "201" ? known : nullptr;
        };
        services.hasRestManager = [this] { return restManager; };
        // Stands in for the server: a missed call with a server ID is marked read and counted,
        // other calls are left alone. The answer is posted in both cases, so nothing that depends
        // on it happens before the loop runs.
        services.markRead = [this](const app::CallItem::Ptr& call, std::function<void()> done) {
            if (call->status == app::CallItem::Status::missed && call->serverID()) {
                call->setRead(true);
                ++readMarks;
            }
            loop->post(std::move(done));
        };
        services.timelineBadgeRecounts = [this] {
            return std::vector<std::pair<std::string, std::function<void()>>>{{"t1", [this] { ++timelineRecounts; }}};
        };
        services.applicationBadgeRecount = [this] { ++appRecounts; };
        services.reloadCallHistory = [this] { ++reloads; };
        services.favourites = [this] { return favourites; };
        // Resolves the identifier "kept" alone, so a favourite with another identifier cannot be
        // found again through the services.
        services.contactForIdentifier = [this](const std::string& id) -> std::shared_ptr<framework::Contact> {
            return id == "kept" ? known : nullptr;
        };
        services.trackEvent = [this](const std::string& name) { events.push_back(name); };
        services.kurzwahl = [this] { return keys; };
        services.timelineList = timelines.publisher();
        services.mainQueue = [this](std::function<void()> work) { loop->post(std::move(work)); };
        services.logger = logger;
    }
    void TearDown() override {
        // Closed throttle windows free their keys on the global pool.
        loop->advance(2s);
        // The pool runs on real threads that the fake clock does not drive, so a real pause gives
        // them time to finish before the fixture's members are destroyed.
        std::this_thread::sleep_for(100ms);
    }

    // A larger minutesAgo makes an older call. The number decides whether contactForNumber finds a
    // contact for it.
    app::CallItem::Ptr call(std::string id, app::CallItem::Status status, const std::string& number, int minutesAgo) {
        return std::make_shared<app::CallItem>(std::move(id), status, "Max", 10.0, number,
                                               app::CallItem::Clock::now() - std::chrono::minutes(minutesAgo),
                                               std::nullopt, std::nullopt, false, false, false);
    }

    std::shared_ptr<app::CarPlayContactListHandler> favouritesHandler(std::int64_t items, std::int64_t sectionLimit = 12) {
        return std::make_shared<app::CarPlayContactListHandler>(services, app::CPListLimits{items, sectionLimit});
    }

    testsupport::TestMainQueue mainQueue;
    // Members are initialised in the order of their declaration, so mainQueue has to stay above
    // loop.
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("car");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    app::CarPlayServices services;
    // Starts as nullopt, meaning no history has arrived yet; the recent calls then show one empty
    // section.
    platform::CurrentValueSubject<std::optional<app::CarPlayServices::CallList>> history{std::nullopt};
    platform::CurrentValueSubject<std::optional<std::vector<app::CarPlayTimeline>>> timelines{std::nullopt};
    // Matches both lookups above, by the number "201" and by the identifier "kept".
    std::shared_ptr<framework::Contact> known = std::make_shared<CarContact>("kept", "Berta", "Berta", std::vector<std::string>{"201"});
    std::vector<std::shared_ptr<framework::Contact>> favourites;
    std::vector<std::pair<std::shared_ptr<framework::Contact>, std::string>> keys;
    std::vector<std::pair<std::string, OutgoingCallType>> calls;
    std::vector<OutgoingCallType> possible{OutgoingCallType::cti, OutgoingCallType::sip};
    std::vector<std::string> events;
    long long storedCallType = 0;
    bool restManager = true;
    int readMarks = 0, reloads = 0;
    // Atomic because the throttled recounts pass through the global pool while the test thread
    // polls the counts.
    std::atomic<int> timelineRecounts{0}, appRecounts{0};
};

TEST_F(CarPlayTest, ConnectionShowsFourTabsInOrderInTheLightStyleAndActivationReloads) {
    app::CarPlaySceneDelegate delegate(services, {12, 12});
    auto controller = std::make_shared<RecordingController>();
    delegate.didConnect(controller);
    EXPECT_FALSE(controller->prefersDarkUserInterfaceStyle);
    ASSERT_EQ(controller->roots.size(), 1u);
    auto tabs = std::dynamic_pointer_cast<app::CPTabBarTemplate>(controller->roots[0]);
    ASSERT_TRUE(tabs);
    std::vector<std::string> images;
    for (const auto& t : tabs->templates) images.push_back(t->tabImage->name);
    EXPECT_EQ(images, (std::vector<std::string>{"tabbar_kurzwahl_25h", "tabbar_call_history_25h", "vl_chat_30h",
                                                "tabbar_contacts_25h"}));
    EXPECT_EQ(*tabs->templates[0]->tabTitle, framework::L10n::kurzwahl());
    EXPECT_EQ(*tabs->templates[3]->tabTitle, framework::L10n::favorites());
    // The handler needs the controller to push a contact card when a call is selected.
    EXPECT_EQ(delegate.callHistoryHandler->interfaceController, controller);
    delegate.sceneDidBecomeActive();
    delegate.sceneDidBecomeActive();
    // Two activations give two reloads. The total also shows that connecting alone does not
    // reload.
    EXPECT_EQ(reloads, 2);
}

TEST_F(CarPlayTest, RecentCallsFollowTheHistoryNewestFirstWithoutLimit) {
    auto handler = std::make_shared<app::CarPlayCallHistoryHandler>(services);
    auto list = handler->template_();
    // The first history value reaches the list through the main queue, so the loop has to run
    // before the sections are read.
    loop->runPending();
    ASSERT_EQ(list->sections().size(), 1u);
    EXPECT_TRUE(list->sections()[0].items.empty());
    app::CarPlayServices::CallList many;
    for (int i = 0; i < 300; ++i) many.push_back(call(std::to_string(i), app::CallItem::Status::incoming, "202", i));
    // Call i is i minutes old, so the loop builds the list newest first. Reversed, it is sent
    // oldest first, from 299 minutes down to 0, and the handler cannot simply keep the incoming
    // order.
    std::reverse(many.begin(), many.end());
    // join() makes sure the value was sent before the loop runs; the list itself is updated on the
    // main queue.
    std::thread([&] { history.send(many); }).join();  // published off the main thread
    loop->runPending();
    ASSERT_EQ(list->sections()[0].items.size(), 300u);
    const auto first = std::dynamic_pointer_cast<CPListItem>(list->sections()[0].items[0]);
    EXPECT_NE(first->text().find(" - today"), std::string::npos);
    EXPECT_NE(first->detailText->find(" - "), std::string::npos);
    // A second template drops the first subscription.
    auto second = handler->template_();
    history.send(app::CarPlayServices::CallList{});
    loop->runPending();
    // The old list keeps its 300 entries while the new one becomes empty, so the handler feeds one
    // template at a time, the latest.
    EXPECT_EQ(list->sections()[0].items.size(), 300u);
    EXPECT_TRUE(second->sections()[0].items.empty());
}

TEST_F(CarPlayTest, SelectingACallMarksMissedReadRecountsThrottledAndOpensTheCard) {
    auto handler = std::make_shared<app::CarPlayCallHistoryHandler>(services);
    auto controller = std::make_shared<RecordingController>();
    handler->interfaceController = controller;
    // The three calls cover the cases: missed without a contact, missed with a contact, and
    // outgoing with a contact.
    auto missedUnknown = call("17", app::CallItem::Status::missed, "299", 1);
    auto missedKnown = call("18", app::CallItem::Status::missed, "201", 2);
    auto outgoingKnown = call("19", app::CallItem::Status::outgoing, "201", 3);
    int completions = 0;
    handler->callListItem(missedUnknown)->select([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    // Without a contact the selection ends early: no read mark and no card, but the completion is
    // still called, as the car display waits for it.
    EXPECT_FALSE(missedUnknown->read());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Missing self"));
    EXPECT_TRUE(controller->pushes.empty());

    handler->callListItem(missedKnown)->select([&] { ++completions; });
    handler->callListItem(outgoingKnown)->select([&] { ++completions; });
    EXPECT_EQ(completions, 3);
    // Both calls with a contact open a card, but only the missed one is marked read, so readMarks
    // is 1.
    EXPECT_EQ(controller->pushes.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<app::CPContactTemplate>(controller->pushes[0]));
    EXPECT_TRUE(missedKnown->read());
    EXPECT_FALSE(outgoingKnown->read());
    EXPECT_EQ(readMarks, 1);
    loop->runPending();  // both server answers: two recount requests within 0.5 s
    // The throttle alternates between real pool threads and the fake clock, so every turn gives
    // both some time: 5 ms real and 100 ms fake. 200 turns bound the wait to about 1 s of sleep
    // and 20 s on the fake clock.
    for (int i = 0; i < 200 && (timelineRecounts.load() < 2 || appRecounts.load() < 1); ++i) {
        std::this_thread::sleep_for(5ms);
        loop->advance(100ms);
    }
    // One more second on the fake clock lets a surplus recount show up before the exact counts are
    // checked.
    loop->advance(1s);
    EXPECT_EQ(timelineRecounts.load(), 2);  // once at the start, once at the end
    EXPECT_EQ(appRecounts.load(), 1);       // once at the end
}

TEST_F(CarPlayTest, WithoutARestManagerTheBadgesAreRecountedAtOnce) {
    restManager = false;
    // No interfaceController is set here. The selection must still complete exactly once.
    auto handler = std::make_shared<app::CarPlayCallHistoryHandler>(services);
    auto missed = call("18", app::CallItem::Status::missed, "201", 2);
    int completions = 0;
    handler->callListItem(missed)->select([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    // The read mark belongs to the server path, so the call stays unread. The recount does not
    // wait for a server answer either.
    EXPECT_FALSE(missed->read());
    // The throttle's window opens after a hop through the global pool.
    for (int i = 0; i < 200 && appRecounts.load() == 0; ++i) {
        std::this_thread::sleep_for(5ms);
        loop->advance(100ms);
    }
    EXPECT_EQ(appRecounts.load(), 1);
}

// Lists the visible texts in order, so that a whole section can be compared at once.
std::vector<std::string> itemTexts(const app::CPListSection& section) {
    std::vector<std::string> texts;
    for (const auto& item : section.items) texts.push_back(item->text());
    return texts;
}

TEST_F(CarPlayTest, FavouritesSectionsTable) {
    // No favourites: one "#" section without entries, s = 1 and p = the limit.
    auto list = favouritesHandler(12)->template_();
    ASSERT_EQ(list->sections().size(), 1u);
    EXPECT_EQ(*list->sections()[0].header, "#");
    EXPECT_TRUE(list->sections()[0].items.empty());
    // The first event reports the limits, the second the result p_s: 12 entries per section for 1
    // section.
    EXPECT_EQ(events, (std::vector<std::string>{"CP_MaxItems_12_maxSections_12", "CP_CALC_12_1_maxSections_12"}));

    // Limit 12, two sections of 6 and 7: 6 each at most.
    events.clear();
    favourites.clear();
    // All six share the sort string "Anna" and land in section A. The next line's lowercase "bert"
    // must still give the header "B".
    for (int i = 0; i < 6; ++i) favourites.push_back(std::make_shared<CarContact>("a" + std::to_string(i), "A" + std::to_string(i), "Anna"));
    for (int i = 0; i < 7; ++i) favourites.push_back(std::make_shared<CarContact>("b" + std::to_string(i), "B" + std::to_string(i), "bert"));
    auto handler = favouritesHandler(12);
    auto controller = std::make_shared<RecordingController>();
    handler->interfaceController = controller;
    list = handler->template_();
    ASSERT_EQ(list->sections().size(), 2u);
    EXPECT_EQ(list->sections()[0].items.size(), 6u);
    // p = 12 / 2 = 6. Section A has exactly 6 entries and shows them all. Section B has 7, so it
    // shows B0 to B4 and gives its sixth place to the More entry.
    EXPECT_EQ(itemTexts(list->sections()[1]).back(), framework::L10n::more());
    EXPECT_EQ(list->sections()[1].items.size(), 6u);
    EXPECT_EQ(*list->sections()[1].sectionIndexTitle, "B");
    std::dynamic_pointer_cast<CPListItem>(list->sections()[1].items.back())->select([] {});
    ASSERT_EQ(controller->pushes.size(), 1u);
    auto page = std::dynamic_pointer_cast<app::CPListTemplate>(controller->pushes[0]);
    // The More page continues where the section stopped: 5 of the 7 were shown, so B5 and B6
    // remain.
    EXPECT_EQ(itemTexts(page->sections()[0]), (std::vector<std::string>{"B5", "B6"}));
    EXPECT_EQ(events[1], "CP_CALC_6_2_maxSections_12");
}

TEST_F(CarPlayTest, FavouritesMergeXYZHashWhenSectionsOutnumberTheLimit) {
    // These are 15 sections: A to K make 11, then X, Y, Z and "#" for the digit. Merging the last
    // four leaves 11 + 1 = 12, which just fits the limit.
    const std::vector<std::string> letters{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "X", "Y", "Z", "1"};
    for (const auto& l : letters) favourites.push_back(std::make_shared<CarContact>(l, l, l + "x"));
    favourites.push_back(std::make_shared<CarContact>("A2", "A2", "Ax"));
    auto list = favouritesHandler(12)->template_();
    ASSERT_EQ(list->sections().size(), 12u);
    EXPECT_EQ(*list->sections().back().header, "XYZ#");
    // With p = 12 / 12 = 1, a section with more than one entry has room for the More entry alone.
    // That applies to the four merged contacts and to section A, which holds A and A2, while B
    // shows its single contact directly.
    EXPECT_EQ(itemTexts(list->sections().back()), (std::vector<std::string>{framework::L10n::more()}));
    EXPECT_EQ(itemTexts(list->sections()[0]), (std::vector<std::string>{framework::L10n::more()}));
    EXPECT_EQ(itemTexts(list->sections()[1]), (std::vector<std::string>{"B"}));
    EXPECT_EQ(events[1], "CP_CALC_1_12_maxSections_12");

    // Only X and Y of the four: 14 sections remain, p = floor(12 / 14) raised to 1.
    favourites.clear();
    events.clear();
    // The braced list yields plain C strings, so l is turned into a std::string before "x" can be
    // appended. A to M are 13 sections, and X and Y bring them to 15.
    for (const auto& l : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "X", "Y"})
        favourites.push_back(std::make_shared<CarContact>(l, l, std::string(l) + "x"));
    list = favouritesHandler(12)->template_();
    // The merge saves one section here, and the handler keeps all 14 although the limit is 12; it
    // drops no contacts to get below it.
    EXPECT_EQ(list->sections().size(), 14u);
    EXPECT_EQ(events[1], "CP_CALC_1_14_maxSections_12");
}

TEST_F(CarPlayTest, SectionKeysAndLongMorePages) {
    using H = app::CarPlayContactListHandler;
    // The escapes are UTF-8 for umlauts, which are filed under their base letter: small o umlaut
    // under O, capital A umlaut under A. The accented e further down is not folded and goes to
    // "#", like a digit.
    EXPECT_EQ(H::sectionKey("\xC3\xB6zil"), "O");
    EXPECT_EQ(H::sectionKey("\xC3\x84nne"), "A");
    EXPECT_EQ(H::sectionKey("7eleven"), "#");
    EXPECT_EQ(H::sectionKey("\xC3\xA9mile"), "#");
    // An empty sort string gives no key at all, which differs from "#".
    EXPECT_EQ(H::sectionKey(""), std::nullopt);
    auto handler = favouritesHandler(12);
    std::vector<std::shared_ptr<CPListItem>> items;
    for (int i = 0; i < 30; ++i) items.push_back(std::make_shared<CPListItem>(std::to_string(i), std::nullopt));
    auto page = handler->moreTemplate(items);
    // A More page obeys the item limit too: entries 0 to 10 take 11 places and another More entry
    // takes the twelfth.
    ASSERT_EQ(page->sections()[0].items.size(), 12u);
    EXPECT_EQ(page->sections()[0].items[10]->text(), "10");
    EXPECT_EQ(page->sections()[0].items[11]->text(), framework::L10n::more());
}

TEST_F(CarPlayTest, FavouriteGoneAndUnknownLogsMissingAndOpensNothing) {
    auto gone = std::make_shared<CarContact>("lost", "Lost", "Lost");
    favourites.push_back(gone);
    auto handler = favouritesHandler(12);
    auto controller = std::make_shared<RecordingController>();
    handler->interfaceController = controller;
    auto list = handler->template_();
    auto entry = std::dynamic_pointer_cast<CPListItem>(list->sections()[0].items[0]);
    // The list was built while the contact existed. Now the test drops both of its own references,
    // and the identifier "lost" is not known to contactForIdentifier, so the entry has no way left
    // to reach the contact.
    favourites.clear();
    gone.reset();
    int completions = 0;
    entry->select([&] { ++completions; });
    // The completion is called even though no card opens.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(controller->pushes.empty());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "missing"));
}

TEST_F(CarPlayTest, SpeedDialIsASnapshotAndAlwaysCallsSip) {
    auto handler = std::make_shared<app::CarPlayKurzwahlHandler>(services);
    auto empty = handler->template_();
    ASSERT_EQ(empty->sections().size(), 1u);
    EXPECT_TRUE(empty->sections()[0].items.empty());
    keys.emplace_back(known, "**201");
    // The template was built before the key was added and does not follow the change; a new
    // template_() call is needed to see it.
    EXPECT_TRUE(empty->sections()[0].items.empty());
    // On the contact card this stored type would place a cti call, since cti is among the possible
    // types. Speed dial must ignore it and call by sip.
    storedCallType = app::rawValue(OutgoingCallType::cti);
    auto list = handler->template_();
    auto entry = std::dynamic_pointer_cast<CPListItem>(list->sections()[0].items[0]);
    EXPECT_EQ(entry->text(), "Berta - **201");
    EXPECT_EQ(entry->accessoryImage, (app::CPImage{"tabbar_kurzwahl_25h", true}));
    int completions = 0;
    entry->select([&] { ++completions; });
    // The number reaches makeCall exactly as stored, with its leading stars.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, OutgoingCallType>>{{"**201", OutgoingCallType::sip}}));
    EXPECT_EQ(completions, 1);
}

TEST_F(CarPlayTest, MessagesListNewestFirstWithBadges) {
    auto handler = std::make_shared<app::CarPlayMessagingHandler>(services);
    auto list = handler->template_();
    auto now = std::chrono::system_clock::now();
    // The subject is shared with the timeline, so the test can send new counts after the list was
    // built.
    auto badge = [](std::int64_t n) { return std::make_shared<platform::CurrentValueSubject<std::int64_t>>(n); };
    auto oldBadge = badge(0), newBadge = badge(1);
    // The older conversation comes first to make the handler sort, and the last two entries must
    // be left out, so 2 of the 4 remain.
    std::vector<app::CarPlayTimeline> values{
        {"old@x", 3, now - 1h, known, oldBadge},
        {"new@x", 1, now, std::make_shared<CarContact>("n", "Nora", "Nora"), newBadge},
        {"empty@x", 0, now, known, badge(2)},         // no loaded messages
        {std::nullopt, 4, now, known, badge(2)},      // no conversation
    };
    timelines.send(values);
    loop->runPending();
    ASSERT_EQ(list->sections().size(), 1u);
    ASSERT_EQ(list->sections()[0].items.size(), 2u);
    auto first = std::dynamic_pointer_cast<app::CPMessageListItem>(list->sections()[0].items[0]);
    auto second = std::dynamic_pointer_cast<app::CPMessageListItem>(list->sections()[0].items[1]);
    EXPECT_EQ(first->conversationIdentifier, "new@x");
    EXPECT_TRUE(first->leadingConfiguration.unread);
    // The badge count picks the text: 1 gives the singular, 0 gives no text and no unread mark,
    // and 5 below gives the plural with its number.
    EXPECT_EQ(first->detailText, framework::L10n::numberNewMessageSingular());
    EXPECT_FALSE(second->leadingConfiguration.unread);
    EXPECT_EQ(second->detailText, std::nullopt);
    // A badge change updates the existing item in place, without a run of the loop, so second does
    // not have to be fetched again.
    oldBadge->send(5);
    EXPECT_TRUE(second->leadingConfiguration.unread);
    EXPECT_EQ(second->detailText, framework::L10n::numberNewMessagePlural(5));
    // A new list replaces the entries and ends the old badge subscriptions.
    timelines.send(std::vector<app::CarPlayTimeline>{});
    loop->runPending();
    EXPECT_TRUE(list->sections()[0].items.empty());
    // token holds the badge subscriptions, so it must be empty once the list has no entries.
    EXPECT_TRUE(handler->token.empty());
    oldBadge->send(0);
    // A live subscription would have cleared the mark on the 0 just sent. It still shows the state
    // from the 5.
    EXPECT_TRUE(second->leadingConfiguration.unread);
}

TEST_F(CarPlayTest, ContactCardButtonsAndCallTypes) {
    CarContact bare("b", "Bare", "Bare");
    auto card = app::contactTemplate(bare, services);
    // Without numbers and without a chat address there is nothing to call or write to, so the card
    // has no buttons.
    EXPECT_TRUE(card->contact.actions.empty());
    EXPECT_EQ(card->contact.image, (app::CPImage{"vl_contact_44h", true}));

    CarContact full("f", "Full", "Full", {"201", "202", "203"}, "full@chat.example");
    card = app::contactTemplate(full, services);
    // Three numbers give three call buttons and the chat address one message button, which comes
    // last.
    ASSERT_EQ(card->contact.actions.size(), 4u);
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i)
        titles.push_back(std::dynamic_pointer_cast<app::CPContactCallButton>(card->contact.actions[i])->title);
    EXPECT_EQ(titles[0], framework::L10n::callToNumberOrName("201"));
    EXPECT_EQ(titles[2], framework::L10n::callToNumberOrName("203"));
    auto message = std::dynamic_pointer_cast<app::CPContactMessageButton>(card->contact.actions[3]);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->phoneOrEmail, "full@chat.example");

    struct Row {
        long long stored;
        std::vector<OutgoingCallType> possible;
        OutgoingCallType placed;
    };
    // The stored type is used when it is also possible; otherwise the call goes out by sip. That
    // fallback is not checked against the possible types: the last two rows expect sip although
    // their lists do not contain it.
    const std::vector<Row> rows{
        {0, {OutgoingCallType::cti, OutgoingCallType::sip}, OutgoingCallType::sip},      // nothing stored: desktop sip
        {app::rawValue(OutgoingCallType::cti), {OutgoingCallType::sip}, OutgoingCallType::sip},  // cti not possible
        {app::rawValue(OutgoingCallType::cti), {OutgoingCallType::cti, OutgoingCallType::sip}, OutgoingCallType::cti},
        {app::rawValue(OutgoingCallType::ask), {OutgoingCallType::cti}, OutgoingCallType::sip},  // ask: sip, no question
        {app::rawValue(OutgoingCallType::cti), {}, OutgoingCallType::sip},
    };
    // The button is fetched once and pressed for every row, so it must read the stored and the
    // possible types when pressed, not when the card is built. Index 1 is the second number,
    // "202".
    auto button = std::dynamic_pointer_cast<app::CPContactCallButton>(card->contact.actions[1]);
    for (const auto& row : rows) {
        calls.clear();
        storedCallType = row.stored;
        possible = row.possible;
        button->press();
        // Each press must place exactly one call. The list is cleared at the start of every row,
        // so element 0 belongs to the current press.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, "202");
        EXPECT_EQ(calls[0].second, row.placed) << row.stored;
    }
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Number Clicked: 202"));
}

}  // namespace
