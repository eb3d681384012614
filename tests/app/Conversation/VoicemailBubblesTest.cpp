// Voicemail bubbles in a list offscreen, their recordings fetched from the
// HTTPS test server through the program's one service manager: a bubble
// shown again before its recording came joins the fetch under way, and one
// shown again after it came plays the one held, as does the new item of the
// same message in a list the PBX answered again.

#include <gtest/gtest.h>

#include "BubbleTestSupport.h"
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
    void SetUp() override {
        RestServiceFixture::SetUp();
        // Answered late enough for the list to scroll away and back first.
        ASSERT_TRUE(apptest::pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + kRecording, {}, 200,
                                                     {{"Content-Type", "audio/wav"}}, "RIFFdata", 1500}));
        storeLogin();
        auto env = environment();
        env.restOptions.transport.caFile = apptest::pbx().server->caFile();
        env.cacheManager = cacheManager;
        app::QVServiceManager::installEnvironment(env);
        ASSERT_TRUE(app::QVServiceManager::sharedInstance()->restControllerManager());
    }
    void TearDown() override {
        list.reset();
        pump();
        RestServiceFixture::TearDown();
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
