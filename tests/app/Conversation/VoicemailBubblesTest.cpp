// Voicemail bubbles in a list offscreen, their recordings fetched from the
// HTTPS test server through the program's one service manager: a bubble
// shown again before its recording came joins the fetch under way, and one
// shown again after it came plays the one held, as does the new item of the
// same message in a list the PBX answered again.

#include <gtest/gtest.h>

#include "BubbleTestSupport.h"
#include "QVLogging/LoggerProvider.h"
#include "RestServiceFixture.h"
#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

using List = app::BubbleCollectionViewController;
constexpr const char* kRecording = "/api/v1/voice-mail/voice-messages/11/data";

class VoicemailBubbles : public apptest::RestServiceFixture {
protected:
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("voicemailbubbles");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    // The bubbles fetch through the process's one service manager, which
    // the process's first test to ask for it made and which lives on with
    // whatever REST manager the tests before left it: this test lends it
    // the REST manager of its own service, logged in at the test server,
    // and gives back the one it had.
    void SetUp() override {
        RestServiceFixture::SetUp();
        // Answered late enough for the list to scroll away and back first.
        ASSERT_TRUE(apptest::pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + kRecording, {}, 200,
                                                     {{"Content-Type", "audio/wav"}}, "RIFFdata", 1500}));
        start();
        ASSERT_TRUE(service->restControllerManager());
        auto shared = processService();
        lentOver = shared->restControllerManager();
        lent = true;
        shared->setRestControllerManager(service->restControllerManager());
    }
    void TearDown() override {
        list.reset();
        pump();
        if (lent) app::QVServiceManager::sharedInstance()->setRestControllerManager(std::move(lentOver));
        RestServiceFixture::TearDown();
    }
    // The process's service manager; made here when no test made it yet,
    // over an environment of its own that lives as long as it does (it is
    // never destroyed), not over this test's objects.
    static std::shared_ptr<app::QVServiceManager> processService() {
        if (!app::QVServiceManager::sharedInstanceExists()) {
            static auto folder = testsupport::TempDir::create("voicemailservice");
            app::ServiceEnvironment env;
            const auto logger = qvlogging::LoggerProvider::shared();
            env.keychain = apptest::makeMemoryKeychain(std::make_shared<platform::MemoryKeychain>(), logger);
            env.standardDefaults = platform::DefaultsSuite::atPath(folder->path() / "standard.json");
            env.sharedDefaults = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
                platform::DefaultsSuite::atPath(folder->path() / "shared.json"), std::nullopt));
            env.logger = logger;
            env.background = [](std::function<void()> work) { work(); };
            env.startNetworkMonitoring = [] {};
            env.whenSIPRuntimeReady = [](std::function<void()>) {};
            app::QVServiceManager::installEnvironment(std::move(env));
        }
        return app::QVServiceManager::sharedInstance();
    }
    // The player of the row's bubble, while the row is shown.
    app::VoicePlayerView* playerAt(int row) {
        auto* cell = qobject_cast<app::BubbleCollectionViewCell*>(list->collectionView()->cellForItem(row));
        if (!cell) return nullptr;
        auto* voice = qobject_cast<app::BubbleAudioDetailContentView*>(cell->wrapper()->bubbleContentView());
        return voice ? voice->audioPlayerView() : nullptr;
    }
    bool recordingShownAt(int row) {
        return pumpUntil([&] {
            loop->runPending();
            auto* player = playerAt(row);
            return player && player->audioData() &&
                   std::string(player->audioData()->begin(), player->audioData()->end()) == "RIFFdata";
        });
    }

    std::unique_ptr<List> list;
    std::shared_ptr<velisto::RestControllerManager> lentOver;
    bool lent = false;
};

TEST_F(VoicemailBubbles, AVoicemailShownAgainWhileItsRecordingIsOnTheWayFetchesItOnce) {
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = 11;
    voicemail->callerNumber = "0302";
    voicemail->time = app::QVVoiceMail::Clock::time_point(std::chrono::hours(1000));
    voicemail->setDuration(5);
    List::ItemList items{voicemail};
    for (int i = 0; i < 40; ++i)
        items.push_back(std::make_shared<app::CallItem>(
            std::to_string(i), app::CallItem::Status::incoming, "Ann", 10, "0301234567",
            app::CallItem::Clock::time_point(std::chrono::hours(1001 + i)), std::nullopt, std::nullopt, false, false, true));
    list = std::make_unique<List>(List::SortOrder::ascending);
    list->resize(400, 300);
    list->show();
    list->setBubbleItems(items);
    pump();
    ASSERT_NE(playerAt(0), nullptr);
    for (int round = 0; round < 2; ++round) {
        list->collectionView()->scrollToItem(static_cast<int>(items.size()) - 1, uikit::CollectionView::ScrollPosition::bottom, false);
        pump();
        ASSERT_EQ(playerAt(0), nullptr) << "the voicemail's row scrolled away";
        list->collectionView()->scrollToItem(0, uikit::CollectionView::ScrollPosition::top, false);
        pump();
    }
    ASSERT_TRUE(recordingShownAt(0)) << "the showing of now gets the one answer";
    EXPECT_EQ(apptest::pbxRequestsTo("GET", kRecording).size(), 1u) << "one fetch for three showings";

    // Once it came, a later showing plays the recording already held.
    list->collectionView()->scrollToItem(static_cast<int>(items.size()) - 1, uikit::CollectionView::ScrollPosition::bottom, false);
    pump();
    ASSERT_EQ(playerAt(0), nullptr);
    list->collectionView()->scrollToItem(0, uikit::CollectionView::ScrollPosition::top, false);
    ASSERT_TRUE(recordingShownAt(0));
    EXPECT_EQ(apptest::pbxRequestsTo("GET", kRecording).size(), 1u) << "shown again after it came";

    // The PBX answered the list again with the message read meanwhile: its
    // new item, as the timelines list it, plays the recording held ...
    auto read = app::QVVoiceMail::make(voicemail->localSerializationModel());
    read->setUnread(false);
    items[0] = app::PersonalTimelineCache::keepUnchanged({read}, {voicemail}).at(0);
    ASSERT_EQ(items[0], read) << "a new item for the new read flag";
    list->setBubbleItems(items);
    pump();
    ASSERT_TRUE(recordingShownAt(0));
    EXPECT_EQ(apptest::pbxRequestsTo("GET", kRecording).size(), 1u) << "the same message read meanwhile";

    // ... and another message under its id (a new length) fetches its own.
    auto changed = app::QVVoiceMail::make(read->localSerializationModel());
    changed->setDuration(6);
    items[0] = app::PersonalTimelineCache::keepUnchanged({changed}, {read}).at(0);
    ASSERT_EQ(items[0], changed);
    list->setBubbleItems(items);
    pump();
    ASSERT_TRUE(recordingShownAt(0));
    EXPECT_EQ(apptest::pbxRequestsTo("GET", kRecording).size(), 2u) << "another message";
}

}  // namespace
