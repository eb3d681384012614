// The program (app::run in a child process, offscreen, in bob's seeded
// logged-in home) sending attachments from the conversation's input bar to
// its real peers: prosody, alice's chat engine in a process of its own
// (the messaging tests' engine, with encryption devices), an HTTPS test
// server under the chat server's CA as attachment server, a private sound
// server whose microphone hears a 440 Hz tone, and a notification
// server on a private session bus whose notification of alice's message
// opens her conversation when the test clicks it.
//
// A driver inside the program (this file's startup function, active only
// when the test names its flag folder) clicks as the user: the attachment
// button, the newest picture of the picture folder, the document button
// and a file in the file dialog, then the voice button, Record, Stop after
// two seconds and Send. alice's engine lists what it received and
// decrypted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "AttachmentPanelDriver.h"
#include "FlagFile.h"
#include "HelperProcess.h"
#include "ImageTestSupport.h"
#include "MainThreadBeat.h"
#include "PatternBytes.h"
#include "ProgramRunFixture.h"
#include "SeededHome.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCellWrapperView.h"
#include "app/Views/TextInputAccessoryView.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAttachmentDriverFlags = "CALVORIA_ATTACHMENT_FLAGS";

// --- the driver, inside the program ----------------------------------------------------------

std::filesystem::path attachmentFlag(const std::string& name) {
    return std::filesystem::path(std::getenv(kAttachmentDriverFlags)) / name;
}
bool attachmentFlagSet(const std::string& name) { return std::filesystem::exists(attachmentFlag(name)); }
void attachmentWrite(const std::string& name, const std::string& text = {}) {
    apptest::writeFlagFile(attachmentFlag(name), text);
}
std::string attachmentRead(const std::string& name) { return apptest::readFlagFile(attachmentFlag(name)); }

// The status picture the newest sent attachment's cell draws, by its asset
// name: "none" without a visible picture, "no cell" before the cell shows.
std::string shownAttachmentStatus(QWidget& screen) {
    std::string shown = "no cell";
    decltype(std::declval<framework::VelistoMessageModel>().creationDate()) newest;
    for (auto* cell : screen.findChildren<app::BubbleCellWrapperView*>()) {
        const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(cell->bubbleItem().get());
        if (!cell->isVisible() || !bubble || !bubble->message()->outgoing() || !bubble->message()->localAttachentData())
            continue;
        const auto created = bubble->message()->creationDate();
        if (newest && created && *created < *newest) continue;
        newest = created;
        const auto* status = cell->statusView();
        shown = "?";
        if (!status->isVisible() || !status->hasImage()) shown = "none";
        else
            for (const char* name : {"vl_chat_gesendet_44h", "vl_chat_empfangen_44h", "vl_chat_gelesen_44h",
                                     "vl_chat_fehler_44h", "vl_chat_44h"})
                if (status->image().image == framework::ImageAsset{name}.image()) shown = name;
    }
    return shown;
}

void startAttachmentDriver() {
    if (!std::getenv(kAttachmentDriverFlags)) return;
    using namespace apptest::attachmentdriver;
    auto* timer = new QTimer(qApp);
    auto voice = std::make_shared<VoiceSteps>();
    auto shownSince = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    auto lastStatus = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, qApp, [voice, shownSince, lastStatus] {
        auto* screen = apptest::shownWidget<app::PersonalTimelineViewController>();
        if (!screen || screen->bubbleItems().empty()) return;
        auto* bar = screen->chatInputAccessoryView();
        if (!attachmentFlagSet("opened")) {
            // The button shows once bob's devices for alice are known, which
            // may be a moment after her conversation opened.
            if (!*shownSince) *shownSince = std::chrono::steady_clock::now();
            if (bar->attachmentItem()->isVisible()) attachmentWrite("opened", "attachment");
            else if (std::chrono::steady_clock::now() - **shownSince > 30s)
                attachmentWrite("opened", "no attachment button");
            return;
        }
        if (attachmentFlagSet("go-picture") && !attachmentFlagSet("picture")) {
            if (auto* panel = openAttachmentPanel(*bar))
                if (auto picked = clickNewestPicture(*panel)) attachmentWrite("picture", *picked);
            return;
        }
        // Written when it changes only: a file written on the main thread
        // every turn waits behind the large attachments' disk writes.
        if (attachmentFlagSet("document"))
            if (auto status = shownAttachmentStatus(*screen); status != *lastStatus) {
                attachmentWrite("status", status);
                *lastStatus = std::move(status);
            }
        if (attachmentFlagSet("go-document") && !attachmentFlagSet("document")) {
            if (sendDocument(*bar, attachmentRead("go-document"))) attachmentWrite("document");
            return;
        }
        if (attachmentFlagSet("go-voice") && !attachmentFlagSet("voice")) {
            bar->closeAttachmentPicker();
            recordAndSendVoice(*bar, *voice, 2s, [](const std::string& step, const std::string& text) {
                attachmentWrite(step, text);
            });
        }
    });
    timer->start(200);
}
Q_COREAPP_STARTUP_FUNCTION(startAttachmentDriver)

// --- the test, outside -------------------------------------------------------------------

class ProgramAttachments : public apptest::ProgramRunFixture {
protected:
    void TearDown() override {
        if (alice_) std::ofstream(aliceFolder() / ("cmd-" + std::to_string(++commands_))) << "quit x";
        if (!HasFailure()) return;
        // The program's lines about attachments and errors.
        std::istringstream log(read(home->path() / ".local/state/calvoria/logs/default.app.log"));
        for (std::string line; std::getline(log, line);)
            if (line.find("ttach") != std::string::npos || line.find("rror") != std::string::npos ||
                line.find("chunk") != std::string::npos)
                std::cerr << line.substr(0, 400) << "\n";
    }
    std::filesystem::path aliceFolder() const { return home->path() / "alice"; }
    int onAlice(const std::string& line) { return chattest::sendCommandFile(aliceFolder(), ++commands_, line); }
    // alice's received attachments, one "<name> <kind> <bytes>" line each.
    std::vector<std::string> aliceReceived(std::size_t atLeast, std::chrono::seconds limit) {
        std::vector<std::string> lines;
        chattest::waitUntil(
            [&] {
                const int count = onAlice("attachments bob@localhost");
                if (count < static_cast<int>(atLeast)) return false;
                std::istringstream in(read(aliceFolder() / ("attachments-" + std::to_string(commands_))));
                lines.clear();
                for (std::string line; std::getline(in, line);) lines.push_back(line);
                return true;
            },
            limit);
        return lines;
    }
    // What alice's engine logged and which chunks it asked the attachment
    // server for: the lines to read when an attachment does not reach her.
    std::string aliceDiagnostics() {
        onAlice("dump");
        std::string out = "alice's requests to the attachment server:";
        if (auto requests = files_->requests())
            for (const auto& request : *requests)
                if (request.method == "GET") out += "\n  GET " + request.path;
        return out + "\n" + alice_->logTail(200);
    }
    // The sizes of the chunks put to the attachment server, in order.
    std::vector<std::size_t> chunkPuts() {
        std::vector<std::size_t> sizes;
        if (auto requests = files_->requests())
            for (const auto& request : *requests)
                if (request.method == "PUT" && request.path.find("/chat/attachment/file/") == 0)
                    sizes.push_back(request.body.size());
        return sizes;
    }

    // The peers the program meets: prosody and the test PBX, a session bus
    // with a notification server, a sound server whose microphone hears a
    // tone, and the attachment server (under the chat server's CA), which
    // keeps the chunks put to it and answers each put with `putStatus`.
    void startPeers(int putStatus) {
        ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
        auto bus = testsupport::DbusSession::start();
        ASSERT_TRUE(bus) << bus.error();
        bus_ = std::move(*bus);
        auto notifications = testsupport::NotificationServer::start(*bus_, {false, false});
        ASSERT_TRUE(notifications) << notifications.error();
        notifications_ = std::move(*notifications);
        testsupport::PulseAudioServer::Options microphone;
        microphone.toneSources = {{"tone440", 440}};
        auto sound = testsupport::PulseAudioServer::start(microphone);
        ASSERT_TRUE(sound) << sound.error();
        sound_ = std::move(*sound);
        // alice is one of the PBX's participants, so her notification opens her conversation.
        ASSERT_TRUE(static_cast<bool>(apptest::route("GET", "/api/v1/participants", 200,
                                                     apptest::kAliceParticipant,
                                                     "application/json")));
        auto files = testsupport::RestTestServer::start(*ca);
        ASSERT_TRUE(files) << files.error();
        files_ = std::move(*files);
        testsupport::HttpRoute chunks;
        chunks.method = "*";
        chunks.path = "/chat/attachment/file/*";
        chunks.store = true;
        chunks.status = putStatus;
        ASSERT_TRUE(files_->setRoute(chunks));
    }

    // bob's program started, alice's engine beside it writing to him, and her
    // conversation opened from the notification of her message, with its
    // attachment button shown.
    void startProgramWithAlicesConversation(pid_t& pid) {
        ASSERT_TRUE(seedBobsChatAccount());
        ASSERT_TRUE(seedHome([files = files_->baseUrl()] {
            auto& defaults = framework::SharedDefaults::shared();
            // Partners may see bob's presence (and so read his devices).
            defaults.rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
            defaults.chatAttchmentsEnabled.setWrappedValue(true);
            return platform::DefaultsSuite::standard()->set("chatAttachmentServer", files).ok();
        }));
        std::filesystem::create_directories(driverFlags());
        childEnvironment[kAttachmentDriverFlags] = driverFlags().string();
        childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        childEnvironment["PULSE_SERVER"] = sound_->serverAddress();
        childEnvironment["PULSE_SOURCE"] = "tone440";
        pid = startOnProsody(*prosody);
        ASSERT_FALSE(HasFailure());

        // alice: a chat engine with devices; each lets the other see its
        // presence, she learns bob's device and writes to him.
        auto alice = spawnChatPeer(aliceFolder(), "alice@localhost", "pw-alice", files_->baseUrl());
        ASSERT_TRUE(alice) << alice.error();
        alice_ = std::move(alice).value();
        ASSERT_TRUE(chattest::waitUntil([&] { return std::filesystem::exists(aliceFolder() / "ready"); }, 90s))
            << alice_->logTail();
        ASSERT_EQ(onAlice("subscribe bob@localhost"), 0);
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(onAlice("accept bob@localhost"), 0);
        ASSERT_TRUE(chattest::waitUntil([&] { return onAlice("rescan bob@localhost") >= 1; }, 30s)) << alice_->logTail();
        ASSERT_EQ(onAlice("send bob@localhost Send me the pictures"), 0) << alice_->logTail();

        // Her notification clicked: her conversation opens with the attachment button.
        auto posted = notifications_->waitForNotifications(1, 60s);
        ASSERT_GE(posted.size(), 1u) << programLogTail();
        notifications_->emit("ActionInvoked", posted.back().id, "default");
        ASSERT_TRUE(waitDriverFlag("opened", 60s));
        ASSERT_EQ(read(driverFlags() / "opened"), "attachment");
    }

    std::unique_ptr<testsupport::DbusSession> bus_;
    std::unique_ptr<testsupport::NotificationServer> notifications_;
    std::unique_ptr<testsupport::PulseAudioServer> sound_;
    std::unique_ptr<testsupport::RestTestServer> files_;
    std::unique_ptr<testsupport::ChildProcess> alice_;
    int commands_ = 0;
};

TEST_F(ProgramAttachments, APictureADocumentAndAVoiceMessageReachAliceDecrypted) {
    ASSERT_NO_FATAL_FAILURE(startPeers(200));
    // bob's picture folder: the newest is the JPEG; a document beside it.
    const auto pictures = home->path() / "Pictures";
    std::filesystem::create_directories(pictures);
    const QByteArray older = apptest::pngBytes(40, 30);
    const QByteArray newest = apptest::imageBytes(64, 48, "JPEG");
    std::ofstream(pictures / "older.png", std::ios::binary).write(older.constData(), older.size());
    std::filesystem::last_write_time(pictures / "older.png", std::filesystem::file_time_type::clock::now() - 1h);
    std::this_thread::sleep_for(20ms);
    std::ofstream(pictures / "holiday.jpeg", std::ios::binary).write(newest.constData(), newest.size());
    // A name that a file URL must escape: "#" would end the path, "%" start an escape.
    const auto document = home->path() / "Documents" / "Invoice #12 (100%).pdf";
    std::filesystem::create_directories(document.parent_path());
    const std::string documentText = "%PDF-1.4\n" + std::string(70000, 'r') + "\n%%EOF\n";
    std::ofstream(document, std::ios::binary) << documentText;

    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(startProgramWithAlicesConversation(pid));

    // The panel's newest picture: its chunks go up, alice gets it under its own name.
    apptest::writeFlagFile(driverFlags() / "go-picture", "");
    ASSERT_TRUE(waitDriverFlag("picture", 60s));
    EXPECT_EQ(read(driverFlags() / "picture"), "holiday.jpeg");
    auto received = aliceReceived(1, 90s);
    ASSERT_EQ(received.size(), 1u) << aliceDiagnostics() << programLogTail();
    EXPECT_EQ(received[0], "holiday.jpeg image " + std::to_string(newest.size()));
    ASSERT_EQ(chunkPuts().size(), 1u) << "the attachment server got the encrypted chunk";
    EXPECT_GE(chunkPuts()[0], static_cast<std::size_t>(newest.size()));
    EXPECT_EQ(read(aliceFolder() / "received" / "holiday.jpeg"), newest.toStdString()) << "decrypted as sent";

    // A document chosen in the file dialog.
    apptest::writeFlagFile(driverFlags() / "go-document", document.string());
    ASSERT_TRUE(waitDriverFlag("document", 60s));
    ASSERT_TRUE(chattest::waitUntil([&] { return chunkPuts().size() == 2; }, 60s)) << chunkPuts().size();
    EXPECT_GE(chunkPuts()[1], documentText.size()) << "the document's chunk";
    received = aliceReceived(2, 90s);
    ASSERT_EQ(received.size(), 2u) << aliceDiagnostics() << programLogTail();
    // Messages sent within one second may list in either order.
    const std::string invoice = "Invoice #12 (100%).pdf other " + std::to_string(documentText.size());
    EXPECT_NE(std::find(received.begin(), received.end(), invoice), received.end()) << received[0] << "; " << received[1];
    EXPECT_EQ(read(aliceFolder() / "received" / "Invoice #12 (100%).pdf"), documentText);

    // Two seconds recorded from the sound server and sent.
    apptest::writeFlagFile(driverFlags() / "go-voice", "");
    ASSERT_TRUE(waitDriverFlag("voice", 60s));
    EXPECT_EQ(read(driverFlags() / "recording"), "Stop");
    const std::string voice = read(driverFlags() / "voice");
    // Two seconds or a little more (the click to stop may come late on a busy machine).
    EXPECT_TRUE(voice.rfind("0:02 ", 0) == 0 || voice.rfind("0:03 ", 0) == 0 || voice.rfind("0:04 ", 0) == 0) << voice;
    const std::filesystem::path recordings = voice.substr(voice.find(' ') + 1);
    received = aliceReceived(3, 90s);
    ASSERT_EQ(received.size(), 3u) << aliceDiagnostics() << programLogTail();
    const auto recording = std::find_if(received.begin(), received.end(), [](const std::string& line) {
        return line.find(".caf ") != std::string::npos;
    });
    ASSERT_NE(recording, received.end()) << received[0] << "; " << received[1] << "; " << received[2];
    std::istringstream last(*recording);
    std::string name, kind;
    std::size_t bytes = 0;
    last >> name >> kind >> bytes;
    EXPECT_EQ(std::filesystem::path(name).extension(), ".caf") << *recording;
    EXPECT_EQ(kind, "audio");
    EXPECT_GT(bytes, 1000u);
    EXPECT_EQ(read(aliceFolder() / "received" / name).substr(0, 4), "caff");
    EXPECT_TRUE(std::filesystem::is_directory(recordings)) << recordings;
    EXPECT_TRUE(std::filesystem::is_empty(recordings)) << "the recording is deleted once sent";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// A 30 MiB document goes to alice and 30 MiB come back from her: reading,
// encrypting, splitting and putting the one, fetching, decrypting and
// storing the other leave the main thread free (its beat is never more than
// 100 ms late), and both arrive whole.
TEST_F(ProgramAttachments, ThirtyMebibytesEachWayKeepTheMainThreadResponsive) {
    constexpr std::size_t kLarge = 30 * 1048576;
    constexpr const char* kPhase = "large attachments";
    ASSERT_NO_FATAL_FAILURE(startPeers(200));
    const auto document = home->path() / "Outbox" / "scan.bin";
    std::filesystem::create_directories(document.parent_path());
    const auto bytes = apptest::patternBytes(kLarge, 3);
    const std::string content(bytes.begin(), bytes.end());
    std::ofstream(document, std::ios::binary) << content;
    childEnvironment[apptest::kMainThreadBeatVariable] = driverFlags().string();
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(startProgramWithAlicesConversation(pid));

    apptest::writeFlagFile(driverFlags() / "go-document", document.string());
    ASSERT_TRUE(waitDriverFlag("document", 60s));
    // From the dialog's close on: the dialog's own drawing is not the send's.
    apptest::beginBeatPhase(driverFlags(), kPhase);
    auto received = aliceReceived(1, 180s);
    ASSERT_EQ(received.size(), 1u) << aliceDiagnostics() << programLogTail();
    EXPECT_EQ(received[0], "scan.bin other " + std::to_string(kLarge));
    EXPECT_EQ(chunkPuts().size(), 30u);
    EXPECT_TRUE(read(aliceFolder() / "received" / "scan.bin") == content) << "decrypted as sent";

    ASSERT_EQ(onAlice("sendatt bob@localhost " + std::to_string(kLarge) + " 7"), 0) << alice_->logTail();
    const auto stored = home->path() / "Documents" / "alice@localhost" / "report.bin";
    ASSERT_TRUE(chattest::waitUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(stored, ec) == kLarge;
        },
        180s))
        << programLogTail();
    const auto expected = apptest::patternBytes(kLarge, 7);
    EXPECT_TRUE(read(stored) == std::string(expected.begin(), expected.end())) << "decrypted as alice sent it";
    // The bubble of the received file shows meanwhile.
    std::this_thread::sleep_for(3s);
    const long long stall = apptest::longestStallOf(driverFlags(), kPhase);
    EXPECT_GE(stall, 0) << "the main thread's beat measured nothing";
    EXPECT_LE(stall, 100) << "main thread: " << stall << " ms " << apptest::longestStallWhere(driverFlags()) << "\n"
                          << apptest::stallStacksOf(driverFlags(), kPhase);
    std::cerr << "longest main-thread stall: " << stall << " ms " << apptest::longestStallWhere(driverFlags()) << "\n";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// The attachment server refuses every chunk of a three-chunk document: its
// bubble shows the failed mark (never the sent one), no message goes to
// alice, and the program's log names the failed upload in one line.
TEST_F(ProgramAttachments, AnAttachmentTheServerRefusesShowsFailedAndIsLoggedOnce) {
    ASSERT_NO_FATAL_FAILURE(startPeers(500));
    const auto document = home->path() / "Outbox" / "minutes.pdf";
    std::filesystem::create_directories(document.parent_path());
    const auto bytes = apptest::patternBytes(3 * 1048576 - 100, 5);
    std::ofstream(document, std::ios::binary) << std::string(bytes.begin(), bytes.end());
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(startProgramWithAlicesConversation(pid));

    apptest::writeFlagFile(driverFlags() / "go-document", document.string());
    ASSERT_TRUE(waitDriverFlag("document", 60s));
    ASSERT_TRUE(chattest::waitUntil([&] { return read(driverFlags() / "status") == "vl_chat_fehler_44h"; }, 60s))
        << read(driverFlags() / "status") << programLogTail();
    EXPECT_EQ(chunkPuts().size(), 3u) << "each chunk was tried";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(read(driverFlags() / "status"), "vl_chat_fehler_44h") << "stays failed";
    EXPECT_EQ(onAlice("attachments bob@localhost"), 0) << "nothing reached alice";
    std::istringstream log(read(home->path() / ".local/state/calvoria/logs/default.app.log"));
    std::vector<std::string> named;
    for (std::string line; std::getline(log, line);)
        if (line.find("upload") != std::string::npos && line.find("HTTP Code 500") != std::string::npos)
            named.push_back(line.substr(0, 300));
    EXPECT_EQ(named.size(), 1u) << testing::PrintToString(named);
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace
