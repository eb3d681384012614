// The program (app::run in a child process, offscreen, in a seeded
// logged-in home) with its real peers: the test PBX lists alice (201,
// alice@localhost) as a participant, a missed and a 95 s outgoing call with
// her and her 65 s voicemail; kamailio registers the user, a SIPp callee
// answers for 201; prosody carries alice's chat message, whose desktop
// notification (a notification server on a private session bus) the test
// clicks as a user does; a private PulseAudio server plays the voicemail.
//
// Inside the program a driver (this file's startup function, active only
// when the test names its flag folder) acts as the user in the opened
// conversation: it reads the bubbles, clicks the missed call (call back),
// plays the voicemail to its end, deletes the outgoing call from its
// right-click menu, and plays a recording of random bytes.
//
// A second driver reads the history tab: alice's bubble with the badge of
// her missed call, the call marked read at the PBX when the user leaves
// the tab, and her chat message as the bubble's newest entry.
//
// A third reports the rows of the open conversation and how often its list
// was reloaded, while the PBX answers its lists again with a call changed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>

#include "AudioFixtures.h"
#include "FlagFile.h"
#include "ProgramRunFixture.h"
#include "SeededHome.h"
#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/Util/FormattedCallDuration.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "framework/L10n/L10n.h"
#include "testsupport/DbusSession.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"

// Named: the program test sources are built together.
namespace conversationprogram {

using namespace std::chrono_literals;

constexpr const char* kDriverFlags = "CALVORIA_CONVERSATION_FLAGS";

// --- the driver, inside the program ----------------------------------------------------------

std::filesystem::path driverFlag(const std::string& name) { return std::filesystem::path(std::getenv(kDriverFlags)) / name; }
void driverWrite(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(driverFlag(name), text); }

app::PersonalTimelineViewController* shownConversation() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<app::PersonalTimelineViewController*>(widget); screen && screen->isVisible())
            return screen;
    return nullptr;
}

std::string describe(const framework::BubbleItem& item) {
    if (const auto* call = dynamic_cast<const app::CallItem*>(&item))
        return "call " + call->id + " " + app::CallItem::statusName(call->status) + " " + call->callDescription();
    if (const auto* voicemail = dynamic_cast<const app::QVVoiceMail*>(&item)) return "voicemail " + std::to_string(voicemail->id);
    if (const auto* message = dynamic_cast<const app::ChatMessageBubble*>(&item))
        return std::string(message->message()->outgoing() ? "message to " : "message from ") +
               message->bubbleText().value_or("");
    return "other " + item.uniqueIdentifier();
}

// The bubble cell of the first item `describe` starts with `prefix`.
app::BubbleCollectionViewCell* cellOf(app::PersonalTimelineViewController& screen, const std::string& prefix) {
    const auto& items = screen.bubbleItems();
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (describe(*items[row]).rfind(prefix, 0) != 0) continue;
        screen.collectionView()->scrollToItem(static_cast<int>(row), uikit::CollectionView::ScrollPosition::top, false);
        return qobject_cast<app::BubbleCollectionViewCell*>(screen.collectionView()->cellForItem(static_cast<int>(row)));
    }
    return nullptr;
}

app::VoicePlayerView* voicePlayer(app::PersonalTimelineViewController& screen) {
    auto* cell = cellOf(screen, "voicemail 7");
    auto* content = cell ? qobject_cast<app::BubbleAudioDetailContentView*>(cell->wrapper()->bubbleContentView()) : nullptr;
    return content ? content->audioPlayerView() : nullptr;
}

std::vector<std::function<bool()>> driverSteps() {
    auto randomSize = std::make_shared<std::size_t>(0);
    return {
        // The conversation shows its four bubbles.
        [] {
            auto* screen = shownConversation();
            if (!screen || screen->bubbleItems().size() < 4) return false;
            std::string lines;
            for (const auto& item : screen->bubbleItems()) lines += describe(*item) + "\n";
            driverWrite("bubbles", lines);
            return true;
        },
        // Call back: a click on the missed call.
        [] {
            auto* screen = shownConversation();
            auto* cell = screen ? cellOf(*screen, "call 1") : nullptr;
            if (!cell) return false;
            QTest::mouseClick(cell->wrapper(), Qt::LeftButton, {}, QPoint(40, 20));
            driverWrite("clicked-call");
            return true;
        },
        // Once the test says so: call again with the input bar's call button.
        [] {
            if (!std::filesystem::exists(driverFlag("go-call-button"))) return false;
            auto* screen = shownConversation();
            auto* button = screen ? screen->chatInputAccessoryView()->callItem() : nullptr;
            if (!button || !button->isVisible()) return false;
            QTest::mouseClick(button, Qt::LeftButton);
            driverWrite("clicked-call-button");
            return true;
        },
        // Play the voicemail once its recording arrived.
        [] {
            auto* screen = shownConversation();
            auto* player = screen ? voicePlayer(*screen) : nullptr;
            if (!player || !player->audioData()) return false;
            QTest::mouseClick(player->playPauseButton(), Qt::LeftButton);
            driverWrite("playing", player->playPauseButton()->text().toStdString());
            return true;
        },
        [] {
            auto* screen = shownConversation();
            auto* player = screen ? voicePlayer(*screen) : nullptr;
            if (!player || !player->audioPlayer() || player->audioPlayer()->isPlaying()) return false;
            driverWrite("played", player->playPauseButton()->text().toStdString());
            return true;
        },
        // Once the test says so: delete the outgoing call from its menu.
        [] {
            if (!std::filesystem::exists(driverFlag("go-delete"))) return false;
            auto* screen = shownConversation();
            auto* cell = screen ? cellOf(*screen, "call 2") : nullptr;
            if (!cell) return false;
            const QPoint at = cell->wrapper()->rect().center();
            QContextMenuEvent press(QContextMenuEvent::Mouse, at, cell->wrapper()->mapToGlobal(at));
            QApplication::sendEvent(cell->wrapper(), &press);
            return true;
        },
        [] {
            auto* screen = shownConversation();
            QMenu* menu = screen ? screen->shownMenu() : nullptr;
            if (!menu || !menu->isVisible()) return false;
            for (QAction* action : menu->actions()) {
                if (action->text().toStdString() != framework::L10n::delete_()) continue;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                driverWrite("deleted");
                return true;
            }
            return false;
        },
        // Once the test says so: the user leaves the window and comes back,
        // which refreshes the lists from the PBX.
        [] {
            if (!std::filesystem::exists(driverFlag("go-refresh"))) return false;
            auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
            Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
            return true;
        },
        // The list reloaded without the deleted call; the voicemail is the
        // PBX's changed entry, and its new recording (random bytes now) is
        // played.
        [randomSize] {
            auto* screen = shownConversation();
            if (!screen) return false;
            auto* shown = voicePlayer(*screen);
            driverWrite("current", std::to_string(screen->bubbleItems().size()) + " " +
                                       std::to_string(shown && shown->audioData() ? shown->audioData()->size() : 0));
            if (screen->bubbleItems().size() != 3) return false;
            auto* player = voicePlayer(*screen);
            if (!player || !player->audioData() || player->audioData()->size() != 3333) return false;
            QTest::mouseClick(player->playPauseButton(), Qt::LeftButton);
            std::string lines;
            for (const auto& item : screen->bubbleItems()) lines += describe(*item) + "\n";
            driverWrite("after-delete", lines);
            driverWrite("played-random", player->audioPlayer() ? "player" : "no player");
            return true;
        },
        [] {
            auto* screen = shownConversation();
            if (!screen) return false;
            for (const auto& item : screen->bubbleItems())
                if (const auto* voicemail = dynamic_cast<const app::QVVoiceMail*>(item.get()))
                    driverWrite("voicemail-duration", std::to_string(static_cast<int>(voicemail->duration())));
            for (const auto& item : screen->timeline()->uiList())
                if (const auto* voicemail = dynamic_cast<const app::QVVoiceMail*>(item.get()))
                    driverWrite("timeline-duration", std::to_string(static_cast<int>(voicemail->duration())));
            for (const auto& voicemail : screen->timeline()->personalTimeline()->timelineEvents().voicemails)
                driverWrite("events-duration", std::to_string(static_cast<int>(voicemail->duration())));
            return apptest::readFlagFile(driverFlag("voicemail-duration")) == "66";
        },
    };
}

void startConversationDriver() {
    if (!std::getenv(kDriverFlags)) return;
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(driverSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        if ((*steps)[*next]()) driverWrite("step-" + std::to_string((*next)++));
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(startConversationDriver)

// The history driver: reads the history list's bubbles, leaves the tab
// for the contacts when told, and reports the bubbles again.
constexpr const char* kHistoryFlags = "CALVORIA_HISTORY_FLAGS";

void historyWrite(const std::string& name, const std::string& text = {}) {
    apptest::writeFlagFile(std::filesystem::path(std::getenv(kHistoryFlags)) / name, text);
}

app::MainViewController* shownMain() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* main = qobject_cast<app::MainViewController*>(widget); main && main->isVisible()) return main;
    return nullptr;
}

// "title badge detail" per bubble, newest first.
std::string describeHistory(const app::PersonalTimelineListCollectionViewController& list) {
    std::string lines;
    for (const auto& item : list.bubbleItems()) {
        const auto detail = item->detailContent();
        const auto* text = std::get_if<framework::BubbleTextDetailContent>(&detail);
        lines += item->title().value_or("?") + " " + std::to_string(item->badgeCount().value()) + " " +
                 (text ? text->text : std::string("-")) + "\n";
    }
    return lines;
}

void startHistoryDriver() {
    if (!std::getenv(kHistoryFlags)) return;
    auto* timer = new QTimer(qApp);
    auto left = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, qApp, [left] {
        auto* main = shownMain();
        if (!main) return;
        auto* list = main->historyController().contentViewController;
        historyWrite("history", describeHistory(*list));
        if (*left || !std::filesystem::exists(std::filesystem::path(std::getenv(kHistoryFlags)) / "go-contacts")) return;
        auto* tabs = main->embededTabbarController();
        auto* contacts = tabs ? tabs->itemButton(main->contactListController().navigationViewController) : nullptr;
        if (!contacts) return;
        QTest::mouseClick(contacts, Qt::LeftButton);
        *left = true;
        historyWrite("left");
    });
    timer->start(200);
}
Q_COREAPP_STARTUP_FUNCTION(startHistoryDriver)

// The reload driver: each round it writes the open conversation's rows
// ("rows": a voicemail with "recording" once its player holds the bytes)
// and its list's reloads ("reloads"); for each "go-refresh-N" the user
// leaves the window and comes back once, which refreshes the lists.
constexpr const char* kReloadFlags = "CALVORIA_RELOAD_FLAGS";

void reloadWrite(const std::string& name, const std::string& text = {}) {
    apptest::writeFlagFile(std::filesystem::path(std::getenv(kReloadFlags)) / name, text);
}

void startReloadDriver() {
    if (!std::getenv(kReloadFlags)) return;
    auto* timer = new QTimer(qApp);
    auto refreshed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [refreshed] {
        auto* screen = shownConversation();
        if (!screen) return;
        std::string lines;
        for (const auto& item : screen->bubbleItems()) {
            lines += describe(*item);
            if (dynamic_cast<const app::QVVoiceMail*>(item.get())) {
                auto* player = voicePlayer(*screen);
                lines += player && player->audioData() ? " recording" : " waiting";
            }
            lines += "\n";
        }
        reloadWrite("rows", lines);
        reloadWrite("reloads", std::to_string(screen->collectionView()->reloadCount()));
        const auto next = std::filesystem::path(std::getenv(kReloadFlags)) / ("go-refresh-" + std::to_string(*refreshed + 1));
        if (!std::filesystem::exists(next)) return;
        ++*refreshed;
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(startReloadDriver)

// --- the test, outside -------------------------------------------------------------------

std::string callRecord(int id, const std::string& date, const std::string& status, int duration) {
    return R"({"callerHistoryID":)" + std::to_string(id) + R"(,"date":")" + date + R"(","duration":)" +
           std::to_string(duration) +
           R"(,"enumCall":false,"invisible":false,"jabberID":"alice@localhost","jabberName":"Alice Adams",)"
           R"("name":"Alice Adams","number":"201","privateCall":false,"read":false,"status":")" + status +
           R"(","transferFrom":"","transferTo":""})";
}

const std::string kVoicemail =
    R"({"callerId":"201","callerName":"Alice Adams","callerNumber":"201","duration":65,)"
    R"("estimatedEmail":"alice@example.test","estimatedFullNumber":"201","id":7,"messageNumber":1,)"
    R"("newMessage":true,"originTime":"2026-12-17T10:00:00","queueName":""})";

class ProgramConversation : public apptest::ProgramRunFixture {
protected:
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    std::string flag(const std::string& name) { return read(home->path() / "flags" / name); }
    // The program follows activations only a while after its start (the
    // start refreshes the lists itself): one the driver makes before would
    // refresh nothing, on a busy machine more likely.
    bool waitForActivationsFollowed() {
        return waitFor([&] { return !logLines("Following activations").empty(); }, 30s);
    }
    // The program's log lines that hold `part`, from every log file of the home.
    std::string logLines(const std::string& part) {
        std::string found;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file() || it->path().filename().string().find("app.log") == std::string::npos) continue;
            std::ifstream in(it->path());
            for (std::string line; std::getline(in, line);)
                if (line.find(part) != std::string::npos) found += line.substr(0, 300) + "\n";
        }
        return found;
    }
    bool hasFlag(const std::string& name) { return std::filesystem::exists(home->path() / "flags" / name); }
    std::vector<testsupport::RecordedRequest> requests(const std::string& method, const std::string& path) {
        std::vector<testsupport::RecordedRequest> found;
        auto all = apptest::pbx().server->requests();
        if (all)
            for (const auto& request : *all)
                if (request.method == method && request.path == std::string(apptest::kRestPrefix) + path) found.push_back(request);
        return found;
    }
    static bool route(const std::string& method, const std::string& path, std::string body,
                      std::string contentType = "application/json") {
        return static_cast<bool>(apptest::route(method, path, 200, std::move(body), std::move(contentType)));
    }
};

TEST_F(ProgramConversation, AliceConversationShowsCallsAndVoicemailActsOnThemAndPlaysTheRecording) {
    constexpr const char* kUser = "bob7c";
    constexpr const char* kPassword = "Conv-Pw7";
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    auto kamailioServer = testsupport::KamailioServer::start(*ca, {.user = kUser, .password = kPassword});
    ASSERT_TRUE(kamailioServer) << kamailioServer.error();
    kamailio = std::move(*kamailioServer);
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto notifications = testsupport::NotificationServer::start(**bus, {false, false});
    ASSERT_TRUE(notifications) << notifications.error();
    auto pulse = testsupport::PulseAudioServer::start();
    ASSERT_TRUE(pulse) << pulse.error();

    // Alice's number answers busy at a SIPp callee that logs each INVITE.
    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"201"}, 2, 120s));

    // The PBX: alice as a participant, her calls and voicemail.
    ASSERT_TRUE(route("GET", "/api/v1/participants", apptest::kAliceParticipant));
    const std::string missed = callRecord(1, "2026-12-17T08:00:00", "Incoming_Missed", 0);
    const std::string outgoing = callRecord(2, "2026-12-17T09:00:00", "Outgoing", 95);
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", "[" + outgoing + "," + missed + "]"));
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/2", outgoing));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/configuration-available", R"({"configurationAvailable":true})"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", "[" + kVoicemail + "]"));
    ASSERT_TRUE(route("PUT", "/api/v1/voice-mail/voice-messages/7", kVoicemail));
    const auto wav = apptest::sineWav(1.5);
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages/7/data", std::string(wav.begin(), wav.end()), "audio/wav"));

    // Bob, logged in with telephony at kamailio and chat at prosody.
    apptest::SeededLogin login;
    login.restHost = apptest::serverHost();
    login.authInfo.displayName = "Bob";
    login.authInfo.imUserName = "bob";
    login.authInfo.imServer = "localhost";
    login.authInfo.sipUserName = kUser;
    login.authInfo.sipPassword = kPassword;
    login.authInfo.sipServer = "localhost:" + std::to_string(kamailio->tcpPort());
    login.authInfo.wsUrl = "w";
    login.authInfo.rpcVersion = 1;
    login.ipTelephony = true;
    login.chat = framework::IMUserData("localhost", "bob", "pw-bob");
    ASSERT_TRUE(apptest::seedLoggedInHome(home->path(), login));

    std::filesystem::create_directories(home->path() / "flags");
    childEnvironment[kDriverFlags] = (home->path() / "flags").string();
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();
    childEnvironment["PULSE_SERVER"] = (*pulse)->serverAddress();
    const auto pid = startAndLetAliceSendBob(*prosody, "conv-1", "Did you get my voicemail?");
    ASSERT_FALSE(HasFailure());

    // The message's notification, clicked: alice's conversation opens.
    const auto posted = (*notifications)->waitForNotifications(1, 40s);
    ASSERT_EQ(posted.size(), 1u) << programLogTail();
    (*notifications)->emit("ActionInvoked", posted[0].id, "default");
    ASSERT_TRUE(waitFor([&] { return hasFlag("bubbles"); }, 30s)) << flag("step-0") << programLogTail();
    using framework::L10n;
    EXPECT_EQ(flag("bubbles"), "call 1 missed " + L10n::missedCall() + "\ncall 2 outgoing " + L10n::outgoingCall() +
                                   ", 2 minutes\nvoicemail 7\nmessage from Did you get my voicemail?\n")
        << "four bubbles, oldest first";

    // Call back: the callee gets the INVITE for alice's number.
    const auto invites = [&uasLog] {
        std::ifstream in(uasLog);
        std::vector<std::string> numbers;
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find("INVITE for "); at != std::string::npos) numbers.push_back(line.substr(at + 11));
        return numbers;
    };
    EXPECT_TRUE(waitFor([&] { return !invites().empty(); }, 30s)) << kamailio->logTail(20);
    EXPECT_EQ(invites(), std::vector<std::string>{"201"});
    // The input bar's call button calls her number too (after the 3 s in
    // which the program takes a second call start for a double click).
    std::this_thread::sleep_for(4s);
    std::ofstream(home->path() / "flags" / "go-call-button") << "";
    EXPECT_TRUE(waitFor([&] { return invites().size() >= 2; }, 30s))
        << (hasFlag("clicked-call-button") ? "clicked; " : "not clicked; ") << logLines("call to");
    EXPECT_EQ(invites(), (std::vector<std::string>{"201", "201"}));

    // The voicemail played to its end (decoded into the null sink): read on the server.
    EXPECT_TRUE(waitFor([&] { return hasFlag("played"); }, 40s)) << programLogTail();
    EXPECT_EQ(flag("playing"), app::VoicePlayerView::kPauseTitle.toStdString());
    EXPECT_EQ(flag("played"), app::VoicePlayerView::kPlayTitle.toStdString());
    ASSERT_TRUE(waitFor([&] { return !requests("PUT", "/api/v1/voice-mail/voice-messages/7").empty(); }, 10s));
    EXPECT_EQ(nlohmann::json::parse(requests("PUT", "/api/v1/voice-mail/voice-messages/7")[0].body)["read"], true);

    // The server forgets the outgoing call once hidden, and the voicemail
    // is another message now (66 s, its recording random bytes); then the
    // delete from the menu.
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", "[" + missed + "]"));
    std::string changed = kVoicemail;
    changed.replace(changed.find("\"duration\":65"), std::string_view("\"duration\":65").size(), "\"duration\":66");
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", "[" + changed + "]"));
    std::string noise(3333, '\0');
    std::uint32_t state = 7;
    for (auto& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages/7/data", noise, "audio/wav"));
    ASSERT_TRUE(waitForActivationsFollowed()) << programLogTail();
    std::ofstream(home->path() / "flags" / "go-delete") << "";
    std::ofstream(home->path() / "flags" / "go-refresh") << "";
    ASSERT_TRUE(waitFor([&] { return !requests("PUT", "/api/v1/call-histories/2").empty(); }, 20s))
        << flag("step-5") << programLogTail();
    EXPECT_EQ(nlohmann::json::parse(requests("PUT", "/api/v1/call-histories/2")[0].body),
              nlohmann::json::parse(R"({"invisible":true,"read":false})"));

    // The reloaded list, and the random recording: an error line, no player, no crash.
    ASSERT_TRUE(waitFor([&] { return hasFlag("played-random"); }, 30s))
        << flag("current") << logLines("Timelines") << logLines("CallItems");
    EXPECT_EQ(flag("after-delete"),
              "call 1 missed " + L10n::missedCall() + "\nvoicemail 7\nmessage from Did you get my voicemail?\n");
    EXPECT_EQ(flag("played-random"), "no player");
    // The refreshed list's changed entry reached the open conversation.
    EXPECT_TRUE(waitFor([&] { return flag("voicemail-duration") == "66"; }, 20s))
        << "the conversation still shows the first entry: " << flag("voicemail-duration") << " s; "
        << requests("GET", "/api/v1/voice-mail/voice-messages").size() << " list loads; timeline " << flag("timeline-duration") << " events " << flag("events-duration");
    EXPECT_TRUE(waitFor([&] { return apptest::programLogsHold(home->path(), "error in creating audio player"); }, 10s));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// The PBX answers the lists of an open conversation again, with alice's
// missed call answered after all and then its talk time corrected: each
// time the conversation shows the call as the PBX has it now, without
// reloading its list, and her voicemail, unchanged, keeps the recording it
// fetched: the PBX is asked for it once.
TEST_F(ProgramConversation, AnOpenConversationShowsACallChangedAtThePbxAndKeepsAnUnchangedVoicemailsRecording) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto notifications = testsupport::NotificationServer::start(**bus, {false, false});
    ASSERT_TRUE(notifications) << notifications.error();

    ASSERT_TRUE(route("GET", "/api/v1/participants", apptest::kAliceParticipant));
    const auto call = [](const std::string& status, int duration) {
        return "[" + callRecord(31, "2026-12-17T08:00:00", status, duration) + "]";
    };
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", call("Incoming_Missed", 0)));
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/31", callRecord(31, "2026-12-17T08:00:00", "Incoming_Missed", 0)));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/configuration-available", R"({"configurationAvailable":true})"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", "[" + kVoicemail + "]"));
    const auto wav = apptest::sineWav(1.5);
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages/7/data", std::string(wav.begin(), wav.end()), "audio/wav"));
    ASSERT_TRUE(seedBobsChatAccount());
    std::filesystem::create_directories(home->path() / "flags");
    childEnvironment[kReloadFlags] = (home->path() / "flags").string();
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();
    const auto pid = startAndLetAliceSendBob(*prosody, "reload-1", "Any news?");
    ASSERT_FALSE(HasFailure());
    const auto posted = (*notifications)->waitForNotifications(1, 40s);
    ASSERT_EQ(posted.size(), 1u) << programLogTail();
    (*notifications)->emit("ActionInvoked", posted[0].id, "default");

    using framework::L10n;
    using Status = app::CallItem::Status;
    const auto rows = [](const std::string& callLine) {
        return "call 31 " + callLine + "\nvoicemail 7 recording\nmessage from Any news?\n";
    };
    const std::string missedRow = std::string(app::CallItem::statusName(Status::missed)) + " " + L10n::missedCall();
    ASSERT_TRUE(waitFor([&] { return flag("rows") == rows(missedRow); }, 30s)) << flag("rows") << programLogTail();
    const auto recordings = [&] { return requests("GET", "/api/v1/voice-mail/voice-messages/7/data").size(); };
    EXPECT_EQ(recordings(), 1u);

    // Answered after all, then its talk time corrected; the voicemail as it was.
    const auto answeredRow = [](int seconds) {
        return std::string(app::CallItem::statusName(Status::incoming)) + " " + L10n::incomingCall() + ", " +
               app::formattedCallDuration(seconds);
    };
    const std::vector<std::pair<int, std::string>> answers{{40, "answered after all"}, {45, "talk time corrected"}};
    ASSERT_TRUE(waitForActivationsFollowed()) << programLogTail();
    for (std::size_t round = 0; round < answers.size(); ++round) {
        const auto& [seconds, what] = answers[round];
        SCOPED_TRACE(what);
        const auto voicemailLoads = requests("GET", "/api/v1/voice-mail/voice-messages").size();
        const std::string reloads = flag("reloads");
        ASSERT_TRUE(route("GET", "/api/v1/call-histories", call("Incoming_Received", seconds)));
        std::ofstream(home->path() / "flags" / ("go-refresh-" + std::to_string(round + 1))) << "";
        EXPECT_TRUE(waitFor([&] { return flag("rows") == rows(answeredRow(seconds)); }, 30s))
            << flag("rows") << logLines("Timelines");
        EXPECT_GT(requests("GET", "/api/v1/voice-mail/voice-messages").size(), voicemailLoads)
            << "the voicemails were answered again";
        EXPECT_EQ(recordings(), 1u) << "the unchanged voicemail's recording is not fetched again";
        EXPECT_EQ(flag("reloads"), reloads) << "the call's row alone is drawn again";
    }
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// The history tab with the test PBX's calls of alice: her bubble with the
// missed call's badge; leaving the tab marks the call read on the server
// and the badge goes; her chat message becomes the newest entry.
TEST_F(ProgramConversation, HistoryTabShowsAlicesBubbleMarksHerMissedCallAndFollowsHerMessage) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(route("GET", "/api/v1/participants", apptest::kAliceParticipant));
    const std::string missed = callRecord(11, "2026-12-17T08:00:00", "Incoming_Missed", 0);
    const std::string answered = callRecord(12, "2026-12-17T07:00:00", "Incoming_Received", 40);
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", "[" + missed + "," + answered + "]"));
    // The update is answered late: the test has the PBX list the call read
    // before the program hears back, so a reload the program makes after
    // the update sees what a real PBX would answer by then.
    ASSERT_TRUE(apptest::pbx().server->setRoute({"PUT", std::string(apptest::kRestPrefix) + "/api/v1/call-histories/11",
                                                 {}, 200, {{"Content-Type", "application/json"}}, missed, 2000}));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/configuration-available", R"({"configurationAvailable":true})"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", "[]"));
    ASSERT_TRUE(seedBobsChatAccount());

    std::filesystem::create_directories(home->path() / "flags");
    childEnvironment[kHistoryFlags] = (home->path() / "flags").string();
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[app::kChatCaFileVariable] = prosody->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    using framework::L10n;
    const std::string unread = "Alice Adams 1 " + L10n::missedCall() + "\n";
    ASSERT_TRUE(waitFor([&] { return flag("history") == unread; }, 40s))
        << flag("history") << programLogTail();
    EXPECT_TRUE(requests("PUT", "/api/v1/call-histories/11").empty()) << "nothing marked while the list is shown";

    std::ofstream(home->path() / "flags" / "go-contacts") << "";
    ASSERT_TRUE(waitFor([&] { return !requests("PUT", "/api/v1/call-histories/11").empty(); }, 20s))
        << flag("history") << programLogTail();
    EXPECT_EQ(nlohmann::json::parse(requests("PUT", "/api/v1/call-histories/11")[0].body),
              nlohmann::json::parse(R"({"invisible":false,"read":true})"));
    EXPECT_TRUE(requests("PUT", "/api/v1/call-histories/12").empty()) << "the answered call is not marked";
    // The PBX now lists the call read, as it does after such an update.
    std::string readMissed = missed;
    readMissed.replace(readMissed.find(R"("read":false)"), 12, R"("read":true)");
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", "[" + readMissed + "," + answered + "]"));
    EXPECT_TRUE(waitFor([&] { return flag("history") == "Alice Adams 0 " + L10n::missedCall() + "\n"; }, 10s))
        << flag("history");

    // alice writes: her bubble's newest entry is the message.
    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody->port()),
                 "--ca", prosody->caFile().string(), "--jid", "alice@localhost/desk", "--password", "pw-alice",
                 "--expect", "0", "--expect-from", "", "--timeout", "20",
                 "--stanza", "<message to='bob@localhost' type='chat' id='hist-1'><body>Back at my desk</body></message>"};
    auto sender = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(sender) << sender.error();
    peers.push_back(std::move(sender).value());
    // Her badge counts the message only: the call stays read as the
    // timeline is built again for the message.
    EXPECT_TRUE(waitFor([&] { return flag("history") == "Alice Adams 1 Back at my desk\n"; }, 40s))
        << flag("history") << programLogTail();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace conversationprogram
