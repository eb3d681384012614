// The program (app::run in a child process, offscreen, in a seeded
// logged-in home) writing in a conversation with its real peers: prosody
// carries alice's message to bob and bob's reply to a second client of
// alice's (slixmpp); a notification server on a private session bus shows
// alice's message, and the test clicks it as a user does.
//
// A driver inside the program (this file's startup function, active only
// when the test names its flag folder) types as the user: "hello" and
// Return, then "draft" before closing the conversation's window. The
// program is quit and started again; the reopened conversation shows the
// draft in its field. With alice as a chat engine with encryption devices
// (the messaging tests' engine in a helper process), the opened
// conversation's read receipt and the reply reach her engine, the reply
// encrypted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <fstream>

#include <nlohmann/json.hpp>

#include "FlagFile.h"
#include "HelperProcess.h"
#include "ProgramRunFixture.h"
#include "SeededHome.h"
#include "ShownMessageStatus.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCellWrapperView.h"
#include "framework/L10n/L10n.h"
#include "framework/Views/Asset.h"
#include "app/Views/TextInputAccessoryView.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDriverFlags = "CALVORIA_CHAT_INPUT_FLAGS";

// --- the driver, inside the program ----------------------------------------------------------
//
// With "go-resend" it clicks the failed "hello" as a user does and picks
// the resend of the menu that opens.

std::filesystem::path driverFlag(const std::string& name) { return std::filesystem::path(std::getenv(kDriverFlags)) / name; }
void driverWrite(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(driverFlag(name), text); }

app::PersonalTimelineViewController* shownConversation() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<app::PersonalTimelineViewController*>(widget); screen && screen->isVisible())
            return screen;
    return nullptr;
}

// The visible cell of the sent "hello" (the newest copy first).
app::BubbleCellWrapperView* helloCell(QWidget& screen) {
    for (auto* cell : screen.findChildren<app::BubbleCellWrapperView*>()) {
        const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(cell->bubbleItem().get());
        if (cell->isVisible() && bubble && bubble->message()->outgoing() &&
            bubble->message()->content() == std::optional<std::string>("hello"))
            return cell;
    }
    return nullptr;
}

// Picks "resend" in the action menu a click on a bubble opened.
bool pickResend() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<app::BubbleActionMenu*>(widget);
        if (!menu || !menu->isVisible()) continue;
        for (QAction* action : menu->actions()) {
            if (action->text() != QString::fromStdString(framework::L10n::resend())) continue;
            menu->close();
            action->trigger();
            return true;
        }
    }
    return false;
}

// The status picture the cell of the sent "hello" draws, by its asset name.
std::string shownHelloStatus(QWidget& screen) { return apptest::shownOutgoingStatus(screen, "hello"); }

void startChatInputDriver() {
    if (!std::getenv(kDriverFlags)) return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        auto* screen = shownConversation();
        if (!screen || screen->bubbleItems().empty()) return;
        auto* field = screen->chatInputAccessoryView()->textView();
        // Each run reports what the field showed when the window opened.
        if (!std::filesystem::exists(driverFlag("opened"))) {
            driverWrite("opened", field->toPlainText().toStdString());
            return;
        }
        // The closed lock: the conversation learnt the partner's devices
        // (after it opened), so what is sent now goes encrypted.
        if (!std::filesystem::exists(driverFlag("locked"))) {
            for (auto* lock : screen->window()->findChildren<QWidget*>(QStringLiteral("lockIndicator")))
                if (lock->isVisible() && lock->property("encrypted").toBool()) driverWrite("locked");
        }
        if (std::filesystem::exists(driverFlag("sent"))) driverWrite("status", shownHelloStatus(*screen));
        if (std::filesystem::exists(driverFlag("go-send")) && !std::filesystem::exists(driverFlag("sent"))) {
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("hello"));
            QTest::keyClick(field, Qt::Key_Return);
            driverWrite("sent", field->toPlainText().toStdString());
            return;
        }
        if (std::filesystem::exists(driverFlag("go-resend")) && !std::filesystem::exists(driverFlag("resent"))) {
            // A click counts once no second one follows within the
            // double-click interval: one click every ten rounds at most.
            static int round = 0;
            if (pickResend()) {
                driverWrite("resent");
            } else if (auto* cell = helloCell(*screen); cell && round++ % 10 == 0) {
                QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
            }
            return;
        }
        if (std::filesystem::exists(driverFlag("go-draft")) && !std::filesystem::exists(driverFlag("closed"))) {
            QTest::keyClicks(field, QStringLiteral("draft"));
            screen->window()->close();
            driverWrite("closed");
        }
    });
    timer->start(200);
}
Q_COREAPP_STARTUP_FUNCTION(startChatInputDriver)

// --- the test, outside -------------------------------------------------------------------

class ProgramChatInput : public apptest::ProgramRunFixture {
protected:
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    // prosody, the test PBX listing alice with her chat address, a
    // notification server on a private session bus, and bob's logged-in home
    // with the driver's flags and that bus in the program's environment.
    void startPeersAndSeedBob() {
        ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
        auto session = testsupport::DbusSession::start();
        ASSERT_TRUE(session) << session.error();
        bus = std::move(session).value();
        auto server = testsupport::NotificationServer::start(*bus, {false, false});
        ASSERT_TRUE(server) << server.error();
        notifications = std::move(server).value();
        ASSERT_TRUE(static_cast<bool>(apptest::route("GET", "/api/v1/participants", 200,
                                                     apptest::kAliceParticipant,
                                                     "application/json")));
        ASSERT_TRUE(seedBobsChatAccount());
        std::filesystem::create_directories(flags());
        childEnvironment[kDriverFlags] = flags().string();
        childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    }
    std::filesystem::path flags() const { return home->path() / "flags"; }
    bool hasFlag(const std::string& name) { return std::filesystem::exists(flags() / name); }
    std::string flag(const std::string& name) { return read(flags() / name); }
    // alice's second client: waits for `count` messages from bob.
    std::unique_ptr<testsupport::ChildProcess> aliceReceives(int count) {
        testsupport::ChildProcess::Options peer;
        peer.program = testsupport::python3().string();
        peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody->port()),
                     "--ca", prosody->caFile().string(), "--jid", "alice@localhost/phone", "--password", "pw-alice",
                     "--expect", std::to_string(count), "--expect-from", "bob@localhost", "--timeout", "90"};
        auto receiver = testsupport::ChildProcess::spawn(peer);
        EXPECT_TRUE(receiver) << receiver.error();
        return receiver ? std::move(receiver).value() : nullptr;
    }
    // The program started, alice's message in and its notification clicked:
    // the conversation is open. The program's pid.
    pid_t openAlicesConversation() {
        const auto pid = startAndLetAliceSendBob(*prosody, "in-1", "Are you there?");
        if (HasFailure()) return pid;
        auto posted = notifications->waitForNotifications(1, 40s);
        EXPECT_EQ(posted.size(), 1u) << programLogTail();
        if (posted.size() != 1) return pid;
        notifications->emit("ActionInvoked", posted[0].id, "default");
        EXPECT_TRUE(waitFor([&] { return hasFlag("opened"); }, 30s)) << programLogTail();
        return pid;
    }
    std::unique_ptr<testsupport::DbusSession> bus;
    std::unique_ptr<testsupport::NotificationServer> notifications;
};

TEST_F(ProgramChatInput, BobRepliesFromTheOpenedConversationAndHisDraftSurvivesARestart) {
    ASSERT_NO_FATAL_FAILURE(startPeersAndSeedBob());

    auto receiver = aliceReceives(1);
    ASSERT_TRUE(receiver);
    auto pid = startAndLetAliceSendBob(*prosody, "in-1", "Are you there?");
    ASSERT_FALSE(HasFailure());

    // alice's message, its notification clicked: the conversation opens.
    auto posted = notifications->waitForNotifications(1, 40s);
    EXPECT_EQ(posted.size(), 1u);
    if (HasFailure()) return showLogTailOnFailure();
    notifications->emit("ActionInvoked", posted[0].id, "default");
    ASSERT_TRUE(waitFor([&] { return hasFlag("opened"); }, 30s)) << programLogTail();
    EXPECT_EQ(flag("opened"), "") << "no draft yet";

    // "hello" and Return: alice's other client gets it from bob.
    std::ofstream(flags() / "go-send") << "";
    ASSERT_TRUE(waitFor([&] { return hasFlag("sent"); }, 20s));
    EXPECT_EQ(flag("sent"), "") << "the field is emptied";
    ASSERT_TRUE(receiver->waitForExit(60s).has_value()) << receiver->logTail() << programLogTail();
    EXPECT_EQ(receiver->exitStatus(), 0) << receiver->logTail();
    const std::string got = receiver->stdoutText();
    EXPECT_NE(got.find("\"from\": \"bob@localhost"), std::string::npos) << got;
    EXPECT_NE(got.find("\"body\": \"hello\""), std::string::npos) << "alice has no encryption devices: plain" << got;
    // The server took it: the bubble shows it sent (a plain partner sends no receipts).
    EXPECT_TRUE(waitFor([&] { return flag("status") == "vl_chat_gesendet_44h"; }, 20s))
        << flag("status") << programLogTail();

    // "draft", the window closed, the program quit and started again.
    std::ofstream(flags() / "go-draft") << "";
    ASSERT_TRUE(waitFor([&] { return hasFlag("closed"); }, 20s));
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    for (const char* name : {"opened", "go-send", "sent", "go-draft", "closed"}) std::filesystem::remove(flags() / name);

    pid = startAndLetAliceSendBob(*prosody, "in-2", "Still there?");
    ASSERT_FALSE(HasFailure());
    posted = notifications->waitForNotifications(2, 40s);
    ASSERT_GE(posted.size(), 2u) << programLogTail();
    notifications->emit("ActionInvoked", posted.back().id, "default");
    ASSERT_TRUE(waitFor([&] { return hasFlag("opened"); }, 30s)) << programLogTail();
    EXPECT_EQ(flag("opened"), "draft") << "the stored draft is back in the field";
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// carol, whom bob's message never went to, learns its identifier and bob's
// address (here from alice's client) and returns an error stanza for it:
// the bubble stays sent, and the program says once that it dropped the report.
TEST_F(ProgramChatInput, AnOutsidersErrorForBobsMessageLeavesItSent) {
    ASSERT_NO_FATAL_FAILURE(startPeersAndSeedBob());
    ASSERT_TRUE(prosody->registerUser("carol", "pw-carol").ok());
    auto receiver = aliceReceives(1);
    ASSERT_TRUE(receiver);
    const auto pid = openAlicesConversation();
    ASSERT_FALSE(HasFailure());
    std::ofstream(flags() / "go-send") << "";
    ASSERT_TRUE(waitFor([&] { return hasFlag("sent"); }, 20s));
    ASSERT_TRUE(receiver->waitForExit(60s).has_value()) << receiver->logTail() << programLogTail();
    ASSERT_EQ(receiver->exitStatus(), 0) << receiver->logTail();
    ASSERT_TRUE(waitFor([&] { return flag("status") == "vl_chat_gesendet_44h"; }, 20s))
        << flag("status") << programLogTail();
    const auto line = nlohmann::json::parse(receiver->stdoutText().substr(0, receiver->stdoutText().find('\n')));
    const std::string bobFull = line.value("from", std::string());
    const std::string id = line.value("id", std::string());
    ASSERT_NE(bobFull.find('/'), std::string::npos) << bobFull;
    ASSERT_FALSE(id.empty());

    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody->port()),
                 "--ca", prosody->caFile().string(), "--jid", "carol@localhost/x", "--password", "pw-carol",
                 "--timeout", "30", "--stanza",
                 "<message xmlns='jabber:client' type='error' to='" + bobFull + "' id='" + id +
                     "'><error type='cancel'><service-unavailable "
                     "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>"};
    auto carol = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(carol) << carol.error();
    ASSERT_TRUE((*carol)->waitForExit(30s).has_value()) << (*carol)->logTail();
    EXPECT_EQ((*carol)->exitStatus(), 0) << (*carol)->logTail();
    const char* const dropped = "A send report for a message of another conversation was dropped.";
    EXPECT_TRUE(waitFor([&] { return programLogTail().find(dropped) != std::string::npos; }, 20s)) << programLogTail();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(flag("status"), "vl_chat_gesendet_44h") << programLogTail();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// alice's account gone when bob answers: the server sends his message back,
// the bubble shows it failed; once she is back, the resend that a click on
// the bubble offers reaches her and shows sent.
TEST_F(ProgramChatInput, AMessageTheServerRefusesShowsFailedAndItsResendGoesOut) {
    ASSERT_NO_FATAL_FAILURE(startPeersAndSeedBob());
    const auto pid = openAlicesConversation();
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(prosody->unregisterUser("alice").ok());
    std::ofstream(flags() / "go-send") << "";
    ASSERT_TRUE(waitFor([&] { return hasFlag("sent"); }, 20s));
    EXPECT_TRUE(waitFor([&] { return flag("status") == "vl_chat_fehler_44h"; }, 20s))
        << flag("status") << "\n" << programLogTail();

    ASSERT_TRUE(prosody->registerUser("alice", "pw-alice").ok());
    auto receiver = aliceReceives(1);
    ASSERT_TRUE(receiver);
    std::this_thread::sleep_for(2s);
    std::ofstream(flags() / "go-resend") << "";
    ASSERT_TRUE(waitFor([&] { return hasFlag("resent"); }, 20s)) << programLogTail();
    ASSERT_TRUE(receiver->waitForExit(60s).has_value()) << receiver->logTail() << programLogTail();
    EXPECT_EQ(receiver->exitStatus(), 0) << receiver->logTail();
    EXPECT_NE(receiver->stdoutText().find("\"body\": \"hello\""), std::string::npos) << receiver->stdoutText();
    EXPECT_TRUE(waitFor([&] { return flag("status") == "vl_chat_gesendet_44h"; }, 20s))
        << flag("status") << programLogTail();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// alice as a chat engine with encryption devices (the messaging tests' chat
// engine in a process of its own): the conversation bob opens sends her the
// read receipt of her message, and his reply reaches her encrypted.
TEST_F(ProgramChatInput, AliceWithDevicesGetsTheReadReceiptAndAnEncryptedReply) {
    ASSERT_NO_FATAL_FAILURE(startPeersAndSeedBob());
    // Bob lets partners see his presence (and so read his devices).
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
        return true;
    }));
    const auto pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitFor([&] {
        auto sessions = prosody->clientSessions("bob");
        return sessions && !sessions->empty();
    }, 30s)) << prosody->logTail(20) << "\n" << programLogTail();

    const auto folder = home->path() / "alice";
    auto alice = spawnChatPeer(folder, "alice@localhost", "pw-alice", apptest::pbx().server->baseUrl());
    ASSERT_TRUE(alice) << alice.error();
    ASSERT_TRUE(chattest::waitUntil([&] { return std::filesystem::exists(folder / "ready"); }, 60s))
        << (*alice)->logTail();
    int commands = 0;
    auto onAlice = [&](const std::string& text) { return chattest::sendCommandFile(folder, ++commands, text); };
    // Bob lets alice see his presence: she learns his device. She lets him
    // see hers only once his conversation is open.
    ASSERT_EQ(onAlice("subscribe bob@localhost"), 0);
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(chattest::waitUntil([&] { return onAlice("rescan bob@localhost") >= 1; }, 30s))
        << (*alice)->logTail();
    ASSERT_EQ(onAlice("send bob@localhost Are-you-there"), 0) << (*alice)->logTail();

    // Her message's notification clicked: the conversation opens.
    auto posted = notifications->waitForNotifications(1, 40s);
    ASSERT_EQ(posted.size(), 1u) << programLogTail();
    notifications->emit("ActionInvoked", posted[0].id, "default");
    ASSERT_TRUE(waitFor([&] { return hasFlag("opened"); }, 30s)) << programLogTail();

    // Her devices were not readable when it opened; her presence, once she
    // lets him see it, has the conversation read them again and encrypt.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(hasFlag("locked")) << "alice's devices were readable without her consent";
    ASSERT_EQ(onAlice("accept bob@localhost"), 0);
    ASSERT_TRUE(waitFor([&] { return hasFlag("locked"); }, 60s)) << programLogTail();

    // "hello" and Return: alice's engine decrypts it.
    std::ofstream(flags() / "go-send") << "";
    ASSERT_TRUE(waitFor([&] { return hasFlag("sent"); }, 20s));
    int got = -1;
    EXPECT_TRUE(chattest::waitUntil([&] { return (got = onAlice("got bob@localhost hello")) >= 0; }, 30s))
        << (*alice)->logTail() << programLogTail();
    EXPECT_EQ(got, 0) << "the reply came in plain text";
    // Her engine's delivery receipt, then her read receipt: the bubble of
    // the reply draws each mark as it comes.
    EXPECT_TRUE(waitFor([&] { return flag("status") == "vl_chat_empfangen_44h"; }, 20s)) << flag("status");
    ASSERT_EQ(onAlice("read bob@localhost"), 0);
    EXPECT_TRUE(waitFor([&] { return flag("status") == "vl_chat_gelesen_44h"; }, 20s))
        << flag("status") << programLogTail();

    // Her next message arrives in the open conversation: bob reads it and
    // she gets its read receipt.
    ASSERT_EQ(onAlice("send bob@localhost Got-it"), 0) << (*alice)->logTail();
    const int read = static_cast<int>(dazererkit::MessageStateModel::read);
    EXPECT_TRUE(chattest::waitUntil([&] { return onAlice("state bob@localhost") == read; }, 30s))
        << (*alice)->logTail() << programLogTail();
    onAlice("quit x");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace
