// The program (app::run in a child process, offscreen, in bob's seeded
// logged-in home) showing a partner's picture and link, and managing bob's
// own chat devices, against its real peers: prosody, alice's chat engine in a
// process of its own posting an animated GIF and a message with a link
// (an HTTPS test server under the chat server's CA keeps the attachment's
// chunks, so the program trusts it through its chat CA setting), and further
// chat engines signed in as bob, so that bob has more devices than he
// should. A notification server on a private session bus shows alice's
// message, and the test clicks it as a user does.
//
// A driver inside the program (this file's startup function, active only
// when the test names its flag folder) looks at the opened conversation,
// then answers the too-many-devices alert and removes one device from the
// chat device list with a click on its remove row and on "Delete".

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "FlagFile.h"
#include "HelperProcess.h"
#include "ImageTestSupport.h"
#include "ProgramRunFixture.h"
#include "SeededHome.h"
#include "app/ViewController/ChatManagmentViewController.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/Views/BubbleCollectionViewCell/Content/GIFView.h"
#include "app/Views/LinkLabelWrapper.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kContentDriverFlags = "CALVORIA_CHAT_CONTENT_FLAGS";
// Other devices of bob's that make his account have too many: the limit
// counts the devices this one has sessions with.
constexpr int kOtherBobDevices = 6;

// --- the driver, inside the program ----------------------------------------------------------

std::filesystem::path contentFlag(const std::string& name) { return std::filesystem::path(std::getenv(kContentDriverFlags)) / name; }
bool contentFlagSet(const std::string& name) { return std::filesystem::exists(contentFlag(name)); }
void contentWrite(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(contentFlag(name), text); }
std::string contentRead(const std::string& name) { return apptest::readFlagFile(contentFlag(name)); }

// What the opened conversation shows: the animated picture playing and
// the link's card, once both are there.
void lookAtConversation() {
    auto* screen = apptest::shownWidget<app::PersonalTimelineViewController>();
    if (!screen) return;
    app::GIFView* playing = nullptr;
    for (auto* gif : screen->window()->findChildren<app::GIFView*>())
        if (gif->isVisible() && gif->isAnimating()) playing = gif;
    app::LinkCardView* card = nullptr;
    for (auto* shown : screen->window()->findChildren<app::LinkCardView*>())
        if (shown->isVisible()) card = shown;
    if (!playing || !card) return;
    contentWrite("content", "frames=" + std::to_string(playing->frameCount()) +
                                " loop=" + std::to_string(static_cast<int>(playing->duration() * 1000)) +
                                " bubbles=" + std::to_string(screen->bubbleItems().size()));
}

// The remove row of the device with this identifier, clicked, and the
// removal confirmed.
bool removeDevice(app::ChatManagmentViewController& list, const std::string& id) {
    const auto& sections = list.simpleSections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& rows = sections[s]->rows;
        if (rows.empty() || rows.front()->detailText() != id) continue;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r]->title() != framework::L10n::delete_()) continue;
            QWidget* cell = list.tableView()->cellAt({static_cast<int>(s), static_cast<int>(r)});
            if (!cell) return false;
            QTest::mouseClick(cell, Qt::LeftButton);
            auto* confirmation = list.confirmation();
            if (!confirmation) return false;
            for (auto* button : confirmation->buttons())
                if (button->text().toStdString() == framework::L10n::delete_()) {
                    button->click();
                    return true;
                }
            return false;
        }
    }
    return false;
}

void startChatContentDriver() {
    if (!std::getenv(kContentDriverFlags)) return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        if (!contentFlagSet("content")) lookAtConversation();
        if (contentFlagSet("go-devices") && !contentFlagSet("alert")) {
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* alert = qobject_cast<QMessageBox*>(widget);
                    alert && alert->objectName() == QLatin1String("tooManyDevicesAlert") && alert->isVisible()) {
                    contentWrite("alert", alert->text().toStdString());
                    alert->buttons().front()->click();
                    return;
                }
        }
        if (contentFlagSet("go-delete") && !contentFlagSet("deleted")) {
            auto* list = apptest::shownWidget<app::ChatManagmentViewController>();
            if (list && removeDevice(*list, contentRead("go-delete"))) contentWrite("deleted");
        }
    });
    timer->start(200);
}
Q_COREAPP_STARTUP_FUNCTION(startChatContentDriver)

// --- the test, outside -------------------------------------------------------------------

class ProgramChatContent : public apptest::ProgramRunFixture {
protected:
    void TearDown() override {
        // No wait for an answer: a peer that is gone answers nothing.
        for (auto& [folder, peer] : peers_) std::ofstream(folder / ("cmd-" + std::to_string(next_[folder]++))) << "quit x";
        showLogTailOnFailure();
    }

    // A chat engine of the messaging tests in a process of its own,
    // signed in as `jid`; its folder once it is ready.
    std::optional<std::filesystem::path> startPeer(const std::string& name, const std::string& jid,
                                                   const std::string& password) {
        const auto folder = home->path() / name;
        auto peer = spawnChatPeer(folder, jid, password, files_->baseUrl());
        EXPECT_TRUE(peer) << peer.error();
        if (!peer) return std::nullopt;
        peers_.emplace_back(folder, std::move(peer).value());
        next_[folder] = 1;
        return folder;
    }
    bool peerReady(const std::filesystem::path& folder) {
        const bool ready = chattest::waitUntil([&] { return std::filesystem::exists(folder / "ready"); }, 90s);
        for (auto& [known, peer] : peers_)
            if (known == folder && !ready) ADD_FAILURE() << peer->logTail();
        return ready;
    }
    std::string peerTail(const std::filesystem::path& folder) {
        for (auto& [known, peer] : peers_)
            if (known == folder) return peer->logTail();
        return {};
    }
    int command(const std::filesystem::path& folder, const std::string& line) {
        return chattest::sendCommandFile(folder, next_[folder]++, line);
    }

    // The device ids in bob's device list at prosody, as another client reads them.
    std::string bobsDeviceList() {
        return readOwnNode("bob@localhost", "pw-bob", "eu.siacs.conversations.axolotl.devicelist").value_or("(no answer)");
    }

    std::unique_ptr<testsupport::RestTestServer> files_;
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<testsupport::ChildProcess>>> peers_;
    std::map<std::filesystem::path, int> next_;
};

TEST_F(ProgramChatContent, AlicesPictureAndLinkShowWithoutFetchingTheLinkAndBobRemovesADevice) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto notifications = testsupport::NotificationServer::start(**bus, {false, false});
    ASSERT_TRUE(notifications) << notifications.error();
    // alice is one of the PBX's participants, so her notification opens her conversation.
    ASSERT_TRUE(static_cast<bool>(apptest::route("GET", "/api/v1/participants", 200,
                                                 apptest::kAliceParticipant,
                                                 "application/json")));
    // The link's host: it must never be asked for anything.
    auto linkHost = testsupport::RestTestServer::start(*ca);
    ASSERT_TRUE(linkHost) << linkHost.error();
    // The attachment server, under the chat server's CA, keeps the chunks.
    auto files = testsupport::RestTestServer::start(*ca);
    ASSERT_TRUE(files) << files.error();
    files_ = std::move(*files);
    testsupport::HttpRoute chunks;
    chunks.method = "*";
    chunks.path = "/chat/attachment/file/*";
    chunks.store = true;
    ASSERT_TRUE(files_->setRoute(chunks));

    ASSERT_TRUE(seedBobsChatAccount());
    ASSERT_TRUE(seedHome([files = files_->baseUrl()] {
        // Partners may see bob's presence (and so read his devices).
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
        return platform::DefaultsSuite::standard()->set("chatAttachmentServer", files).ok();
    }));
    std::filesystem::create_directories(driverFlags());
    childEnvironment[kContentDriverFlags] = driverFlags().string();
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();

    // bob's other devices, each a chat engine signed in as bob; one after
    // the other, as each adds itself to the one device list.
    std::vector<std::filesystem::path> bobDevices;
    for (int i = 0; i < kOtherBobDevices; ++i) {
        auto folder = startPeer("bob-" + std::to_string(i + 2), "bob@localhost", "pw-bob");
        ASSERT_TRUE(folder && peerReady(*folder));
        bobDevices.push_back(*folder);
    }

    const auto pid = startOnProsody(*prosody);
    ASSERT_FALSE(HasFailure());

    // alice posts the animated picture, then a link to the link host (a
    // message with an attachment shows the attachment alone).
    auto alice = startPeer("alice", "alice@localhost", "pw-alice");
    ASSERT_TRUE(alice && peerReady(*alice));
    ASSERT_EQ(command(*alice, "subscribe bob@localhost"), 0);
    std::this_thread::sleep_for(3s);
    const auto gif = home->path() / "dance.gif";
    {
        const QByteArray bytes = apptest::gifBytes(40, 30, 12, 10);
        std::ofstream(gif, std::ios::binary).write(bytes.constData(), bytes.size());
    }
    const std::string link = "https://localhost:" + std::to_string((*linkHost)->port()) + "/party";
    ASSERT_EQ(command(*alice, "sendfile bob@localhost " + gif.string() + " dance"), 0) << peerTail(*alice);
    ASSERT_EQ(command(*alice, "send bob@localhost Look at this " + link), 0) << peerTail(*alice);

    // Its notification clicked: the conversation shows the playing picture and the link's card.
    auto posted = (*notifications)->waitForNotifications(2, 60s);
    ASSERT_GE(posted.size(), 2u) << programLogTail();
    (*notifications)->emit("ActionInvoked", posted.back().id, "default");
    ASSERT_TRUE(waitDriverFlag("content", 60s));
    const auto content = read(driverFlags() / "content");
    EXPECT_EQ(content, "frames=12 loop=1200 bubbles=2");
    auto asked = (*linkHost)->requests();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->empty()) << "the link's host was asked for " << asked->front().path;

    // The program's start rescans bob's own devices and so meets his other
    // devices; the start after that counts them and shows the
    // too-many-devices alert (this one may have shown it already).
    std::ofstream(driverFlags() / "go-devices") << "";
    auto running = pid;
    if (!chattest::waitUntil([&] { return std::filesystem::exists(driverFlags() / "alert"); }, 10s)) {
        ASSERT_NO_FATAL_FAILURE(terminateWithZero(running));
        running = startOnProsody(*prosody);
        ASSERT_FALSE(HasFailure());
    }
    // Its button opens the device list; bob removes his second device there.
    ASSERT_TRUE(waitDriverFlag("alert", 90s));
    EXPECT_EQ(read(driverFlags() / "alert"), framework::L10n::tooManyDevicesMessage(5));
    const auto second = read(bobDevices.front() / "device-id");
    ASSERT_FALSE(second.empty());
    ASSERT_NE(bobsDeviceList().find(second), std::string::npos) << "listed before";
    // The second device is an old one that no longer runs (a running one
    // would publish itself again).
    EXPECT_EQ(command(bobDevices.front(), "quit x"), 0);
    apptest::writeFlagFile(driverFlags() / "go-delete", second);
    ASSERT_TRUE(waitDriverFlag("deleted", 30s));
    EXPECT_TRUE(chattest::waitUntil([&] { return bobsDeviceList().find(second) == std::string::npos; }, 30s))
        << bobsDeviceList();
    const auto third = read(bobDevices[1] / "device-id");
    EXPECT_NE(bobsDeviceList().find(third), std::string::npos) << "the others stay";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(running));
}

}  // namespace
