// The contacts tab in the running program: app::run in a child with a
// seeded logged-in home (an allowed address book with one card), against
// the HTTPS test PBX. A driver inside the child (this binary's start-up
// hook, active only when its variable is set) works the screens with QTest
// the way a user does; the test watches the PBX and the driver's flags.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PbxRequests.h"
#include "ContactsProgramDriver.h"
#include "ProgramRunFixture.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/ViewController/Kontakte/View/ContactDetailTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/View/ContactNumberListModel.h"
#include "app/ViewController/Kontakte/View/ContactNumberListView.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kontakte/View/NumberEditTableViewController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/WalkThrough/DesktopContactsAccess.h"
#include "platform/DefaultsSuite.h"
#include "framework/L10n/L10n.h"
#include "platform/Paths.h"
#include "testsupport/LoopbackListener.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"
#include "uikit/NavigationStack.h"
#include "uikit/SearchField.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDriverVariable = "CALVORIA_CONTACTS_DRIVER";
// "detail": the driver opens a favourite and dials its number instead.
constexpr const char* kScriptVariable = "CALVORIA_CONTACTS_SCRIPT";

// --- the driver (inside the program) --------------------------------------------------

using namespace apptest::contactsdriver;

const DriverFlags kFlags{kDriverVariable};
void writeDriverFlag(const std::string& name, const std::string& text = {}) { kFlags.write(name, text); }

app::ContactEditTableViewController* openEditor() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* editor = top->findChild<app::ContactEditTableViewController*>(); editor && top->isVisible())
            return editor;
    return nullptr;
}

std::vector<std::function<bool()>> searchAndAddSteps() {
    return {
        [] {
            auto* main = mainContent();
            if (!main || !main->isVisible()) return false;
            main->performAction("selectContacts");
            return true;
        },
        [] {
            auto* list = contactList();
            if (!list || !list->isVisible() || !list->searchField() || !list->searchField()->isVisible()) return false;
            if (!list->typeFilterVisible()) return false;  // the address book was read
            list->searchField()->setFocus();
            // Typed as keys: "m", then "ü" (QTest's text keys are ASCII only).
            QTest::keyClick(list->searchField(), Qt::Key_M);
            QTest::sendKeyEvent(QTest::Click, list->searchField(), Qt::Key_Udiaeresis, QString::fromUtf8("\xC3\xBC"),
                                Qt::NoModifier);
            writeDriverFlag("typed", shownRows(*list));
            return true;
        },
        [] {
            auto* list = contactList();
            const std::string rows = shownRows(*list);
            if (rows.find("Gerd M\xC3\xBCller") == std::string::npos) return false;
            writeDriverFlag("hit-shown", rows);
            return true;
        },
        [] {
            if (!kFlags.has("go-add")) return false;
            auto* list = contactList();
            QTest::keyClick(list->searchField(), Qt::Key_Escape);
            QTest::mouseClick(list->addButton(), Qt::LeftButton);
            return true;
        },
        [] {
            auto* editor = openEditor();
            if (!editor || !textField(*editor, 0, 1)) return false;
            QTest::keyClicks(textField(*editor, 0, 1), "Neumann");
            QTest::mouseClick(editor->tableView()->cellAt({2, 0}), Qt::LeftButton);
            return true;
        },
        [] {
            auto* editor = openEditor();
            auto* stack = editor ? uikit::NavigationStack::of(editor) : nullptr;
            auto* page = stack ? qobject_cast<app::NumberEditTableViewController*>(stack->top()) : nullptr;
            if (!page || !textField(*page, 0, 0)) return false;
            QTest::keyClicks(textField(*page, 0, 0), "030 777");
            QTest::mouseClick(page->saveButton(), Qt::LeftButton);
            return true;
        },
        [] {
            auto* editor = openEditor();
            if (!editor || editor->contact()->telefonnummern.size() != 1) return false;
            QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
            writeDriverFlag("saved");
            return true;
        },
        [] {
            auto* list = contactList();
            const std::string rows = shownRows(*list);
            if (openEditor() || rows.find("Neumann") == std::string::npos) return false;
            writeDriverFlag("list-shows", rows);
            return true;
        },
    };
}

// Contacts tab, a click on the favourite "Ben Berg", a click on his number.
std::vector<std::function<bool()>> openAndDialSteps() {
    return {
        [] {
            auto* main = mainContent();
            if (!main || !main->isVisible()) return false;
            main->performAction("selectContacts");
            return true;
        },
        [] {
            auto* list = contactList();
            if (!list || !list->isVisible()) return false;
            writeDriverFlag("rows", shownRows(*list));
            return clickContact(*list, QStringLiteral("Ben Berg"));
        },
        [] {
            auto* detail = openDetail();
            auto* numbers =
                detail ? qobject_cast<app::ContactNumberListView*>(detail->table()->tableView()->cellAt({1, 0})) : nullptr;
            if (!numbers || numbers->model()->rowCount() == 0) return false;
            const QModelIndex first = numbers->model()->index(0, 0);
            writeDriverFlag("detail-shown", first.data(app::ContactNumberListModel::numberRole).toString().toStdString());
            QTest::mouseClick(numbers->viewport(), Qt::LeftButton, {}, numbers->visualRect(first).center());
            return true;
        },
        // A number that cannot be dialled brings up an alert instead.
        [] {
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                writeDriverFlag("alert", (box->text() + "|" + box->informativeText()).toStdString());
                return true;
            }
            return false;
        },
    };
}

void contactsDriver() {
    if (!std::getenv(kDriverVariable)) return;
    const char* script = std::getenv(kScriptVariable);
    runDriverSteps(kFlags, script && std::string(script) == "detail" ? openAndDialSteps() : searchAndAddSteps());
}
Q_COREAPP_STARTUP_FUNCTION(contactsDriver)

// --- the test ------------------------------------------------------------------------------

std::string entryJson(int id, const std::string& first, const std::string& last,
                      nlohmann::json numbers = nlohmann::json::array()) {
    return nlohmann::json{{"address1", ""}, {"address2", ""}, {"city", ""},       {"company", ""},
                          {"displayAs", ""}, {"email", ""},   {"firstName", first}, {"id", id},
                          {"imContact", ""}, {"lastName", last}, {"notes", ""},   {"phoneNumbers", std::move(numbers)},
                          {"postalCode", ""}}
        .dump();
}

class ContactsProgram : public apptest::ProgramRunFixture {
protected:
    void TearDown() override {
        if (pid > 0) stop(pid);
    }
    bool waitFlag(const std::string& name, std::chrono::seconds limit = 30s) { return waitDriverFlag(name, limit); }
    std::filesystem::path flags() { return driverFlags(); }
    // The program started on a home registered at kamailio whose address book
    // holds the favourite Ben Berg with `number`; its driver opens his detail
    // screen and clicks the number.
    void startWithFavourite(const std::string& user, const std::string& password, const std::string& number) {
        const nlohmann::json numbers =
            nlohmann::json::array({{{"defaultNumber", true}, {"number", number}, {"type", "BUSINESS"}}});
        ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200, "[" + entryJson(30, "Ben", "Berg", numbers) + "]"));
        ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), user, password));
        std::filesystem::create_directories(flags());
        childEnvironment[kDriverVariable] = flags().string();
        childEnvironment[kScriptVariable] = "detail";
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        pid = start(true);
        ASSERT_TRUE(waitStarted(pid));
    }
    pid_t pid = -1;
};

TEST_F(ContactsProgram, TheContactsTabSearchesThePbxAndAddsAFavourite) {
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    const std::string hit = R"([{"address1":"","address2":"","city":"","company":"","customerId":7,"displayAs":"",)"
                            R"("email":"","firstName":"Gerd","id":900,"imContact":"","lastName":"M\u00fcller",)"
                            R"("notes":"","phoneNumbers":[],"postalCode":"","sectionId":3}])";
    ASSERT_TRUE(apptest::pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + "/api/v1/phonebook-global",
                                                 {{"simpleSearchExpression", "m\xC3\xBC"}}, 200,
                                                 {{"Content-Type", "application/json"}}, hit}));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200, "[" + entryJson(20, "Ada", "Alt") + "]"));
    ASSERT_TRUE(apptest::route("POST", "/api/v1/phonebook-private", 200, entryJson(21, "", "Neumann")));
    ASSERT_TRUE(seedHome([] {
        auto& keychain = framework::QZKeychain::shared();
        framework::AuthInfo authInfo;
        authInfo.displayName = "Anna";
        authInfo.rpcVersion = 1;
        auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken());
        for (auto step : {keychain.updateRestUserData(rest), keychain.setAuthInfo(authInfo)})
            if (!step.ok()) return false;
        app::DesktopContactsAccess::store(*platform::DefaultsSuite::standard(), true);
        const auto book = platform::xdgDataHome() / "calvoria" / "addressbook";
        std::filesystem::create_directories(book);
        std::ofstream(book / "people.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mia-1\r\nN:Local;Mia;;;\r\n"
                                              "FN:Mia Local\r\nTEL;TYPE=CELL:0171 555\r\nEND:VCARD\r\n";
        return true;
    }));
    std::filesystem::create_directories(flags());
    childEnvironment[kDriverVariable] = flags().string();
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));

    ASSERT_TRUE(waitFlag("typed")) << "the contacts tab with the address book's type filter";
    ASSERT_TRUE(waitFlag("hit-shown"));
    const auto searches = apptest::pbxRequestsTo("GET", "/api/v1/phonebook-global");
    ASSERT_EQ(searches.size(), 1u) << "one request after the pause in typing";
    EXPECT_NE(searches[0].query.find("simpleSearchExpression=m%C3%BC"), std::string::npos) << searches[0].query;
    std::ifstream shown(flags() / "hit-shown");
    std::string rows((std::istreambuf_iterator<char>(shown)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rows, "Gerd M\xC3\xBCller|") << "the local filter found nobody; the PBX's hit joined";

    // The list reloads from the server after the save: it then holds the new entry.
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200,
                               "[" + entryJson(20, "Ada", "Alt") + "," + entryJson(21, "", "Neumann") + "]"));

    std::ofstream(flags() / "go-add") << "";
    ASSERT_TRUE(waitFlag("saved"));
    ASSERT_TRUE(waitFlag("list-shows"));
    const auto posts = apptest::pbxRequestsTo("POST", "/api/v1/phonebook-private");
    ASSERT_EQ(posts.size(), 1u);
    const auto body = nlohmann::json::parse(posts[0].body);
    EXPECT_EQ(body["lastName"], "Neumann");
    EXPECT_EQ(body["displayAs"], "Neumann") << "the suggested display name";
    EXPECT_EQ(body["phoneNumbers"][0]["number"], "030 777");
    std::ifstream listed(flags() / "list-shows");
    std::string after((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, "A|Ada Alt|L|Mia Local|N|Neumann|");
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// A favourite's detail screen dials: its number, clicked, reaches the
// callee (a SIPp UAS registered as 202) through kamailio.
TEST_F(ContactsProgram, AFavouritesNumberClickedOnItsDetailScreenCallsIt) {
    constexpr const char* kUser = "anna7d";
    constexpr const char* kPassword = "Detail-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"202"}, 1, 60s));

    ASSERT_NO_FATAL_FAILURE(startWithFavourite(kUser, kPassword, "202"));

    const bool detailShown = waitFlag("detail-shown", 60s);
    if (!detailShown) showLogTailOnFailure();
    ASSERT_TRUE(detailShown) << "the favourite's detail screen; phonebook reads: "
                             << apptest::pbxRequestsTo("GET", "/api/v1/phonebook-private").size();
    const auto invites = [&uasLog] {
        std::ifstream in(uasLog);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text;
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (invites().find("INVITE for ") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(invites().find("INVITE for 202"), std::string::npos) << kamailio->logTail(20) << callee->log();
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// An account the PBX gives no chat: the start still asks the PBX for the
// colleagues, the favourites and the speed-dial keys, with no window
// activation after it (a program started in the background, or left
// unfocused, is never activated again).
TEST_F(ContactsProgram, AStartWithoutAChatAccountAsksThePbxForTheColleaguesFavouritesAndSpeedDial) {
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    const char* lists[] = {"/api/v1/participants", "/api/v1/phonebook-private",
                           "/api/v1/settings/provisioned/quick-diallings"};
    for (const char* path : lists) ASSERT_TRUE(apptest::route("GET", path, 200, "[]"));
    // No driver: the flags folder under a name no driver reads.
    ASSERT_NO_FATAL_FAILURE(seedBobAtTestPbx("CALVORIA_NO_DRIVER_FLAGS"));
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    for (const char* path : lists) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(waitFor([&] { return !apptest::pbxRequestsTo("GET", path).empty(); }, 30s))
            << "the start did not ask for it";
    }
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// The lists a start asks the PBX for, the colleagues first, the speed dial
// third: each answered empty by routeTheStartsLists().
constexpr const char* kStartLists[] = {"/api/v1/participants", "/api/v1/phonebook-private",
                                       "/api/v1/settings/provisioned/quick-diallings", "/api/v1/call-histories",
                                       "/api/v1/voice-mail/voice-messages"};
bool routeTheStartsLists() {
    for (const char* path : kStartLists)
        if (!apptest::route("GET", path, 200, "[]")) return false;
    return true;
}

// What a start asked the test PBX for: the history and the voicemails once.
void expectTheHistoryAndTheVoicemailsAskedOnce() {
    EXPECT_EQ(apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size(), 1u);
    EXPECT_EQ(apptest::pbxRequestsTo("GET", "/api/v1/voice-mail/voice-messages").size(), 1u);
}

// The start loads the history and the voicemails beside the refresh of the
// PBX's lists, whose last step asks for them again: taken from the answer
// the start's load got a moment before, the PBX is asked once (a year of
// calls was fetched and read twice in a start's first seconds).
TEST_F(ContactsProgram, AStartAsksThePbxForTheHistoryAndTheVoicemailsOnce) {
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    ASSERT_TRUE(routeTheStartsLists());
    // A company's colleagues take a while: the start's own history load has
    // ended long before the refresh reaches its history step.
    ASSERT_TRUE(apptest::pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + kStartLists[0], {}, 200,
                                                 {{"Content-Type", "application/json"}}, "[]", 1500}));
    ASSERT_NO_FATAL_FAILURE(seedBobAtTestPbx("CALVORIA_NO_DRIVER_FLAGS"));
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    // The refresh asks for the speed dial last of the lists, then for the
    // settings and the history; on this PBX the others answer within
    // milliseconds.
    ASSERT_TRUE(waitFor([] { return !apptest::pbxRequestsTo("GET", kStartLists[2]).empty(); }, 30s));
    std::this_thread::sleep_for(4s);
    expectTheHistoryAndTheVoicemailsAskedOnce();
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// The same with a chat account: the walkthrough's load of the history has
// ended by the time the message store opens, whose load takes the cached
// answer and whose refresh then took the same lists again.
TEST_F(ContactsProgram, AStartWithChatAsksThePbxForTheHistoryAndTheVoicemailsOnce) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(routeTheStartsLists());
    ASSERT_TRUE(seedBobsChatAccount());
    pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitFor([&] { return apptest::programLogsHold(home->path(), "App Repostiory State Changed to Open"); }, 30s));
    ASSERT_TRUE(waitFor([&] { return apptest::programLogCount(home->path(), "Did Refresh All Data") >= 1; }, 30s));
    std::this_thread::sleep_for(2s);
    expectTheHistoryAndTheVoicemailsAskedOnce();
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// A favourite whose number is too long to dial (the octal shape that read
// as the host 127.0.0.3 once the engine cut it): a click on the number on
// its detail screen brings up the alert that says what to do, no call
// leaves, and nothing reaches 127.0.0.3.
TEST_F(ContactsProgram, AFavouritesNumberTooLongToDialIsRefusedWithAMessage) {
    constexpr const char* kUser = "anna7l";
    constexpr const char* kPassword = "Long-Pw7";
    auto foreign = testsupport::LoopbackListener::open("127.0.0.3", 5060);
    if (!foreign) foreign = testsupport::LoopbackListener::open("127.0.0.3", 0);  // 5060 taken here
    ASSERT_TRUE(foreign);
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    ASSERT_NO_FATAL_FAILURE(
        startWithFavourite(kUser, kPassword, std::string(1008, '0') + "17700000003" + std::string(81, '9')));
    ASSERT_TRUE(waitFlag("detail-shown", 60s));
    ASSERT_TRUE(waitFlag("alert"));
    EXPECT_EQ(read(flags() / "alert"), framework::L10n::callNotStartedError() + "|" + framework::L10n::callNumberTooLong());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(foreign->heard(), 0) << "a request reached " << foreign->address() << ":" << foreign->port();
    EXPECT_EQ(kamailio->logTail(400).find("INVITE received"), std::string::npos) << "no call left";
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

}  // namespace
