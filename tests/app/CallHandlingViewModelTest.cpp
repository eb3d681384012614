// The call-handling model's call list on the fake clock: which SIP calls it
// shows, the 5 s throttle of the fetch, the choice of the primary call and
// the presentation state over a sequence of list changes.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>

#include "CallControlFakes.h"
#include "ServiceTestSupport.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "pjsipkit/calls/CallConference.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"

namespace {

using namespace std::chrono_literals;
using Presentation = app::CallPresentationState;

class CallHandlingViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        platform::MainQueue::install(loop);
        logger->add(capture);
    }
    void TearDown() override {
        loop->runPending();
        platform::MainQueue::uninstall();
    }
    // "a".."e": outgoing calls; "A".."E": ringing incoming calls.
    std::shared_ptr<sip::Call> call(const std::string& name) {
        auto& made = made_[name];
        if (!made) made = records.make(static_cast<std::int32_t>(made_.size()), std::isupper(name[0]) != 0);
        return made;
    }
    std::string nameOf(const std::shared_ptr<sip::Call>& call) const {
        for (const auto& [name, made] : made_)
            if (made == call) return name;
        return call ? "?" : "-";
    }
    void show(const std::string& names) {
        link->callList.clear();
        for (char c : names) link->callList.push_back(call(std::string(1, c)));
    }
    std::string shown() const {
        std::string out;
        for (const auto& c : model->calls()) out += nameOf(c);
        return out;
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("call-model-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<apptest::FakeCallManagerLink> link = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<app::CallHandlingViewModel> model = std::make_shared<app::CallHandlingViewModel>(link, logger);
    apptest::EngineRecords records;

private:
    std::map<std::string, std::shared_ptr<sip::Call>> made_;
};

// Ended calls are left out and a conference is listed once, as its first
// call; the layer's order stays.
TEST_F(CallHandlingViewModelTest, OnlyRunningCallsAndOneCallPerConferenceAreShown) {
    auto conference = std::make_shared<sip::CallConference>();
    conference->setCalls({call("c"), call("b")});
    call("b")->setConference(conference);
    call("c")->setConference(conference);
    records.apply(*call("d"), apptest::EngineRecords::kEnd, 200, 0);
    show("abcdE");
    EXPECT_EQ(app::CallHandlingViewModel::visibleCalls(link->callList).size(), 3u);
    bool done = false;
    model->filterCalls(true, [&] { done = true; });
    EXPECT_FALSE(done);  // only on the main queue
    loop->runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(shown(), "acE");
    EXPECT_EQ(capture->count("Did Filter Calls 3 unfiltered: ["), 1);
}

// Without force the list is fetched at most once in 5 s; exactly 5 s later
// it is fetched again; force always fetches. The completion always runs.
TEST_F(CallHandlingViewModelTest, TheFetchIsThrottledForFiveSecondsUnlessForced) {
    show("a");
    model->filterCalls(false);
    loop->runPending();
    EXPECT_EQ(shown(), "a");
    show("ab");
    int completions = 0;
    model->filterCalls(false, [&] { ++completions; });
    loop->advance(4900ms);
    model->filterCalls(false, [&] { ++completions; });
    loop->runPending();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(shown(), "a");
    EXPECT_GE(capture->count("No Filter Calls"), 2);
    loop->advance(100ms);
    model->filterCalls(false);
    loop->runPending();
    EXPECT_EQ(shown(), "ab");
    show("b");
    model->filterCalls(true);
    loop->runPending();
    EXPECT_EQ(shown(), "b");
}

// Each row is one forced pass over the list given: the primary call and the
// presentation state after it. An outgoing call never shown before wins; a
// ringing call other than the primary one is chosen next; a primary call
// that stays keeps its place otherwise; when none is left the view is to
// be hidden, and a call shown once never asks to be shown again.
TEST_F(CallHandlingViewModelTest, PrimaryCallAndPresentationFollowTheList) {
    struct Row {
        const char* list;
        const char* primary;
        Presentation presentation;
    };
    const Row rows[] = {
        {"", "-", Presentation::callviewIsNotShown},
        {"A", "A", Presentation::callViewShouldBeShown},
        {"Ab", "b", Presentation::callViewShouldBeShown},  // the new outgoing call beats the ringing one
        {"Ab", "A", Presentation::callViewShouldBeShown},  // b was shown: the ringing call comes forward
        {"ab", "a", Presentation::callViewShouldBeShown},  // A gone; a, new and outgoing
        {"ab", "a", Presentation::callViewShouldBeShown},  // nothing new: a stays
        {"b", "b", Presentation::callViewShouldBeShown},   // a gone: the first call left
        {"", "-", Presentation::callViewShouldNotBeShown},
        {"b", "b", Presentation::callViewShouldNotBeShown},  // shown before: no second showing
    };
    std::vector<std::optional<sip::UUID>> ids;
    auto token = model->primaryCallId.sink([&](const std::optional<sip::UUID>& id) { ids.push_back(id); });
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("list \"") + row.list + "\"");
        show(row.list);
        model->filterCalls(true);
        loop->runPending();
        EXPECT_EQ(nameOf(model->primaryCall()), row.primary);
        EXPECT_EQ(model->presentationState.value(), row.presentation);
        const auto primary = model->primaryCall();
        EXPECT_EQ(model->primaryCallId.value(), primary ? std::optional<sip::UUID>(primary->uuid()) : std::nullopt);
    }
    EXPECT_EQ(capture->count("CVPS: set to callViewShouldNotBeShown"), 1);
    EXPECT_GE(capture->count("CallPresenter: no primary call current dings is: callviewIsNotShown"), 1);
    // The presenter's own writes are kept: a shown view is hidden when the calls end.
    show("c");
    model->filterCalls(true);
    loop->runPending();
    model->presentationState.send(Presentation::callViewIsShown);
    show("");
    model->filterCalls(true);
    loop->runPending();
    EXPECT_EQ(model->presentationState.value(), Presentation::callViewShouldNotBeShown);
}

}  // namespace
