// The contact detail screen's chat section over the real chat service
// against prosody: bob's chat runs as the service object starts it, the
// partner alice is a slixmpp client that answers no request by itself. The
// roster rows follow the server, a request asked for on the screen reaches
// alice with its message, accepting hers reaches her as "subscribed"; the
// encryption switch's setting outlives a restart of the chat and its
// message repository; a favourite edited from the screen is saved at the
// HTTPS test PBX and shown as saved.

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sstream>

#include "ChatProsodyFixture.h"
#include "PbxRequests.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/ViewController/Kontakte/View/ContactDetailTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "framework/L10n/L10n.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace {

using app::ContactDetailTableViewController;
using framework::L10n;
using namespace std::chrono_literals;

class ContactDetailProsody : public apptest::ChatProsodyFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) top->close();
        window.reset();
        QApplication::processEvents();
        if (partner) (void)partner->waitForExit(std::chrono::seconds(1));
        ChatProsodyFixture::TearDown();
    }

    // Bob's chat started and connected, answering no request by itself.
    void startBob() {
        settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::no);
        const int opened = capture->count("DID OPENSTORE");
        launch();
        ASSERT_TRUE(pump([&] { return engineHandler->connected() && capture->count("DID OPENSTORE") > opened; }))
            << chatLines();
    }
    // Stops bob's chat as the program's end does and starts it again.
    void restartBob() {
        window.reset();
        (void)chat->engine().logOffFromChat("", false);
        chat->appRepository()->closeStore();
        manager.reset();
        chat.reset();
        loop->runPending();
        dazererkit::AppInterfaceBridge::deleteEngine();
        startBob();
    }
    bool pump(const std::function<bool()>& predicate, std::chrono::seconds limit = 30s) {
        return pumpUntil([&] {
            QApplication::processEvents();
            return predicate();
        }, limit);
    }

    // The detail screen of the favourite "Alice Adler" with bob's
    // conversation with alice, over bob's chat service.
    ContactDetailTableViewController& show() {
        auto favourite = framework::VelistoFavorit::make("31");
        favourite->setText(framework::VelistoFavorit::Field::firstName, "Alice");
        favourite->setText(framework::VelistoFavorit::Field::lastName, "Adler");
        favourite->fillNameComponents();
        auto conversation = chat->appRepository()->conversation(alice(), false);
        EXPECT_TRUE(conversation);
        timeline = std::make_shared<app::PersonalTimeline>(favourite);
        if (conversation) timeline->setStoredConversation(*conversation);
        auto services = app::ContactDetailServices::over([service = chat] { return service; }, manager);
        services.applicationName = [] { return std::string("Calvoria"); };
        // Rescans counted on their way to the chat service.
        services.chat.rescanUserDevices = [this, rescan = services.chat.rescanUserDevices](const std::string& user) {
            ++rescans;
            if (rescan) rescan(user);
        };
        window = std::make_unique<QMainWindow>();
        screen = new ContactDetailTableViewController(timeline, nullptr, services);
        navigation = new app::QVNavigationController(screen);
        window->setCentralWidget(navigation);
        window->resize(420, 640);
        window->show();
        pump([] { return false; }, 1s);
        return *screen;
    }
    qvrsimpleui::QVSimpleTableViewSection::Ptr chatSection() const {
        for (const auto& section : screen->table()->simpleSections())
            if (section->title == L10n::menuMessaging()) return section;
        return nullptr;
    }
    int chatSectionIndex() const {
        const auto& all = screen->table()->simpleSections();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->title == L10n::menuMessaging()) return static_cast<int>(i);
        return -1;
    }
    // The detail text of the chat row titled `title` ("?" without one).
    std::string chatRow(const std::string& title) const {
        if (auto section = chatSection())
            for (const auto& row : section->rows)
                if (row->title() == title) return row->detailText();
        return "?";
    }
    QWidget* chatCell(const std::string& title) const {
        auto section = chatSection();
        if (!section) return nullptr;
        for (std::size_t i = 0; i < section->rows.size(); ++i)
            if (section->rows[i]->title() == title)
                return screen->table()->tableView()->cellAt({chatSectionIndex(), static_cast<int>(i)});
        return nullptr;
    }
    QCheckBox* encryptionSwitch() const {
        auto* cell = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(chatCell(L10n::chatEncryption()));
        return cell ? cell->simpleSwitcth() : nullptr;
    }
    QMessageBox* box(const char* name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = top->findChild<QMessageBox*>(name)) return found;
        return nullptr;
    }
    // Refreshes the screen as Ctrl+R does and waits until `title` reads `text`.
    bool rowBecomes(const std::string& title, const std::string& text) {
        return pump([&] {
            if (chatRow(title) == text) return true;
            screen->performAction("refreshCommand:");
            return false;
        }, 20s);
    }

    // alice's slixmpp client; asks bob for a subscription with `subscribe`.
    void startPartner(bool subscribe, const std::string& expect) {
        startRosterPeer({"--jid", alice() + "/desk", "--password", "pw-alice", "--target", bob(), "--message",
                         "hello bob", "--expect", expect},
                        subscribe);
    }
    // A slixmpp client with these arguments beside the server's.
    void startRosterPeer(std::vector<std::string> args, bool subscribe = false) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_roster_peer.py").string(), "--port", std::to_string(prosody->port()),
                  "--ca", prosody->caFile().string(), "--timeout", "60"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        if (subscribe) o.args.push_back("--subscribe");
        auto spawned = testsupport::ChildProcess::spawn(o);
        ASSERT_TRUE(spawned) << spawned.error();
        partner = std::move(spawned).value();
    }
    // What alice's client printed: one JSON object per presence.
    std::vector<nlohmann::json> partnerSaw() const {
        std::vector<nlohmann::json> lines;
        std::istringstream in(partner->stdoutText());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.front() == '{') lines.push_back(nlohmann::json::parse(line, nullptr, false));
        return lines;
    }
    bool partnerGot(const std::string& type) const {
        for (const auto& line : partnerSaw())
            if (line.is_object() && line.value("type", "") == type) return true;
        return false;
    }

    std::unique_ptr<QMainWindow> window;
    std::shared_ptr<app::PersonalTimeline> timeline;
    ContactDetailTableViewController* screen = nullptr;
    app::QVNavigationController* navigation = nullptr;
    std::unique_ptr<testsupport::ChildProcess> partner;
    std::atomic<int> rescans{0};
};

// alice asks bob; bob's screen shows both rows "No". Bob asks her from the
// screen: she receives the request with the
// program's message, and his row reads "Requested". Bob
// accepts hers from the screen: she receives "subscribed", and the row
// reads "Yes".
TEST_F(ContactDetailProsody, TheRosterRowsFollowTheServerAndTheirRequestsReachThePartner) {
    ASSERT_NO_FATAL_FAILURE(startBob());
    ASSERT_NO_FATAL_FAILURE(startPartner(true, "subscribe,subscribed"));
    ASSERT_TRUE(pump([&] { return capture->count("Subscription Request") == 1; })) << partner->logTail();

    show();
    const auto no = L10n::titleOptionRosterNotSubscribed(), asked = L10n::titleOptionRosterRequested(),
               yes = L10n::titleOptionRosterSubscribed();
    // A pending request of hers is no roster state the server reports.
    EXPECT_EQ(chatRow(L10n::titleRosterIncoming()), no);
    EXPECT_EQ(chatRow(L10n::titleRosterOutgoing()), no);

    QWidget* outgoing = chatCell(L10n::titleRosterOutgoing());
    ASSERT_TRUE(outgoing);
    QTest::mouseClick(outgoing, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return partnerGot("subscribe"); })) << partner->logTail();
    for (const auto& line : partnerSaw()) {
        if (line.value("type", "") == "subscribe") {
            EXPECT_EQ(line.value("status", ""), L10n::defaultRosterSubscriptionMessage("Calvoria"));
        }
    }
    if (auto* sent = box("subscriptionRequested")) sent->close();
    // The screen reloads itself a second after the request; on a busy
    // machine the server's roster push may come later than that, so the
    // row is read as a refresh (Ctrl+R) reads it.
    EXPECT_TRUE(rowBecomes(L10n::titleRosterOutgoing(), asked)) << chatRow(L10n::titleRosterOutgoing());

    QWidget* incoming = chatCell(L10n::titleRosterIncoming());
    ASSERT_TRUE(incoming);
    QTest::mouseClick(incoming, Qt::LeftButton);
    auto* sheet = box("acceptSubscription");
    ASSERT_TRUE(sheet);
    QAbstractButton* accept = nullptr;
    for (auto* b : sheet->buttons())
        if (b->text().toStdString() == L10n::anfrageBestaetigenButton()) accept = b;
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    EXPECT_TRUE(pump([&] { return partnerGot("subscribed"); })) << partner->logTail();
    EXPECT_TRUE(rowBecomes(L10n::titleRosterIncoming(), yes)) << chatRow(L10n::titleRosterIncoming());
    EXPECT_EQ(partner->waitForExit(20s), std::optional<int>(0)) << partner->logTail();
    EXPECT_FALSE(partnerGot("unsubscribed"));
}

// alice has no device yet: the first empty list is rescanned at the server
// once, and the list read after it, still empty, asks for no more.
TEST_F(ContactDetailProsody, TheFirstEmptyDeviceListIsRescannedExactlyOnce) {
    ASSERT_NO_FATAL_FAILURE(startBob());
    show();
    pump([] { return false; }, 3s);
    EXPECT_EQ(rescans.load(), 1);
    EXPECT_EQ(chatRow(L10n::chatDevicesMngmtRemote()), "") << "no device to count";
}

// The switch turned off is stored: after the chat and its repository are
// stopped and started again, the conversation and a new screen read it.
TEST_F(ContactDetailProsody, TheEncryptionSettingOutlivesARestartOfTheChat) {
    ASSERT_NO_FATAL_FAILURE(startBob());
    show();
    QCheckBox* toggle = encryptionSwitch();
    ASSERT_TRUE(toggle);
    const bool before = toggle->isChecked();
    QTest::mouseClick(toggle, Qt::LeftButton);
    pump([] { return false; }, 1s);
    ASSERT_TRUE(encryptionSwitch());
    EXPECT_EQ(encryptionSwitch()->isChecked(), !before);

    ASSERT_NO_FATAL_FAILURE(restartBob());
    auto stored = chat->appRepository()->conversation(alice(), true);
    ASSERT_TRUE(stored) << "the conversation was stored";
    EXPECT_EQ((*stored)->shouldUseOmemo(), !before);
    show();
    ASSERT_TRUE(encryptionSwitch());
    EXPECT_EQ(encryptionSwitch()->isChecked(), !before);
}

// The edit button opens the editor over the shown favourite; saved, the
// changed name goes to the PBX, and the screen shows the favourite the PBX
// answered, looked up as the program looks up its timeline.
TEST_F(ContactDetailProsody, AnEditedFavouriteIsSavedAtThePbxAndShownAsSaved) {
    const std::string saved =
        R"({"address1":"","address2":"","city":"","company":"","displayAs":"Alice Zeller","email":"",)"
        R"("firstName":"Alice","id":31,"imContact":"","lastName":"Zeller","notes":"","phoneNumbers":[],"postalCode":""})";
    ASSERT_TRUE(apptest::route("PUT", "/api/v1/phonebook-private/31", 200, saved));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200, "[" + saved + "]"));
    ASSERT_NO_FATAL_FAILURE(startBob());
    show();
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    app::ContactEditTableViewController* editor = nullptr;
    ASSERT_TRUE(pump([&] {
        return (editor = qobject_cast<app::ContactEditTableViewController*>(navigation->stack()->top())) != nullptr;
    }, 5s));
    auto* cell = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(editor->tableView()->cellAt({0, 1}));
    ASSERT_TRUE(cell && cell->textField());
    cell->textField()->selectAll();
    QTest::keyClicks(cell->textField(), "Zeller");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

    ASSERT_TRUE(pump([&] { return !apptest::pbxRequestsTo("PUT", "/api/v1/phonebook-private/31").empty(); }, 15s));
    const auto body = nlohmann::json::parse(apptest::pbxRequestsTo("PUT", "/api/v1/phonebook-private/31")[0].body,
                                            nullptr, false);
    EXPECT_EQ(body.value("lastName", ""), "Zeller") << body.dump();
    EXPECT_TRUE(pump([&] {
        const auto contact = screen->timeline()->contact();
        return navigation->stack()->top() == screen && contact && contact->displayName() == "Alice Zeller";
    }, 15s)) << (screen->timeline()->contact() ? screen->timeline()->contact()->displayName() : "(none)");
    std::string names;
    for (const auto& row : screen->table()->simpleSections().at(0)->rows) names += row->detailText() + "|";
    EXPECT_NE(names.find("|Zeller|"), std::string::npos) << names;
}

// bob's other client names alice in his roster with 64 KiB of text: line
// breaks, tabs and carriage returns (the control characters XML carries),
// direction overrides and markup. The server pushes the entry to bob's
// chat, which reads it; the screen's rows keep their own texts, and
// no log holds the name.
TEST_F(ContactDetailProsody, AHostileRosterNamePushedByTheServerLeavesTheRowsAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(startBob());
    show();
    std::string name = "Mallory\t\r\n\u202E<b>&amp;</b>";
    while (name.size() < 64 * 1024) name += "\u200Bzz\n\t";
    const auto nameFile = folder->path() / "roster-name.txt";
    std::ofstream(nameFile, std::ios::binary) << name;
    startRosterPeer({"--jid", bob() + "/other", "--password", "pw-bob", "--target", alice(), "--roster-name-file",
                     nameFile.string()});
    ASSERT_EQ(partner->waitForExit(30s), std::optional<int>(0)) << partner->logTail();
    std::optional<dazererkit::RosterDataModel> item;
    EXPECT_TRUE(pump([&] {
        item = chat->engine().getRosterItem(alice());
        // XML may fold the line ends: the name arrives whole less those.
        return item && item->name && item->name->rfind("Mallory", 0) == 0 && item->name->size() > 60 * 1024;
    })) << (item && item->name ? item->name->size() : 0);

    screen->performAction("refreshCommand:");
    pump([] { return false; }, 2s);
    const auto no = L10n::titleOptionRosterNotSubscribed();
    EXPECT_EQ(chatRow(L10n::xmppAdresse()), alice());
    EXPECT_EQ(chatRow(L10n::titleRosterIncoming()), no);
    EXPECT_EQ(chatRow(L10n::titleRosterOutgoing()), no);
    for (const auto& section : screen->table()->simpleSections())
        for (const auto& row : section->rows)
            EXPECT_EQ((row->title() + row->detailText()).find("Mallory"), std::string::npos) << row->title();
    EXPECT_EQ(capture->count("Mallory"), 0) << "the name was logged";
}

}  // namespace
