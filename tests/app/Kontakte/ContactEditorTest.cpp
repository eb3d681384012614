// The contact editor and the number page offscreen, at the HTTPS test
// server: a new favourite from the list's add button (POST, then the list
// shows it), an edit (PUT), Cancel after typing, Remove with its question
// and a server failure, the label rule and empty numbers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "QVRSimpleUI/TableCells.h"
#include "RestServiceFixture.h"
#include "QVLogging/LoggerProvider.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kontakte/View/NumberEditTableViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "framework/L10n/L10n.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace {

using apptest::pbxRequestsTo;
using apptest::route;
using framework::VelistoFavorit;

// Entry paths are built by appending "/17" to this, so it ends without a slash. Routes and request
// counts use the same constant and so cannot drift apart.
constexpr const char* kPrivateBook = "/api/v1/phonebook-private";

// Builds one phone-book entry as JSON text. `numbers` is itself JSON text and is parsed before it
// goes in, so the result holds a real array and not a quoted string; malformed text would throw
// here. The failed-save test shows why the full set of fields is written out: an answer without
// address1 is treated as unreadable.
std::string entryJson(int id, const std::string& first, const std::string& last, const std::string& company,
                      const std::string& numbers = "[]") {
    return nlohmann::json{{"address1", ""}, {"address2", ""}, {"city", ""},      {"company", company},
                          {"displayAs", ""}, {"email", ""},   {"firstName", first}, {"id", id},
                          {"imContact", ""}, {"lastName", last}, {"notes", ""},  {"phoneNumbers", nlohmann::json::parse(numbers)},
                          {"postalCode", ""}}
        .dump();
}

// Keeps the favourite handed over by each save report, in order. The tests read the count to tell
// a reported save from one that failed or was cancelled.
struct RecordingDelegate : app::ContactEditTableViewControllerDelegate {
    std::vector<VelistoFavorit::Ptr> saved;
    void contactEditTableViewController(app::ContactEditTableViewController&, const VelistoFavorit::Ptr& f) override {
        saved.push_back(f);
    }
};

// The tests rely on an order: start() first, then the routes, then showList(), and only then
// pushEditor(), listRows() or `navigation`, because showList() is what fills the pointers these
// use. Routes come before the screen that asks for them, as showing the list starts its first
// load.
class ContactEditorAtServer : public apptest::RestServiceFixture {
protected:
    // Runs once, before the first test of the suite. The environment variable is set before the
    // application object is created, so whatever reads the folder from then on finds the temporary
    // one; the last argument 1 replaces a value that is already set.
    static void SetUpTestSuite() {
        // Static, so the folder object lives until the program exits instead of ending with this
        // function while the variable still names its path.
        static auto folder = testsupport::TempDir::create("contacteditor");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    // Takes things down from the outside in: leftover alerts and presented windows first, then the
    // main window with its screens, then the service below them. The pump in between lets pending
    // events and deferred deletions run while the service fixture is still up.
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get()) top->close();
        // The main window owns its central widget, so this destroys the navigation controller as
        // well. `list` and `navigation` must not be used after it.
        window.reset();
        pump();
        RestServiceFixture::TearDown();
    }
    // The contacts tab over the service object, shown in a window.
    app::ContactListTableViewController& showList() {
        app::ContactListTableViewController::Services services;
        services.list = app::ContactListServices::with(service);
        // The address book answers at once with no contacts and access denied, so the rows the
        // tests compare come from the server's private phone book alone.
        services.list.loadAddressBook = [](bool, auto done) { done(std::nullopt, false); };
        services.favorites = app::FavoritStore::program(service);
        services.personalTimeline = [](const std::shared_ptr<framework::Contact>& c) {
            return std::make_shared<app::PersonalTimeline>(c);
        };
        window = std::make_unique<QMainWindow>();
        list = new app::ContactListTableViewController(nullptr, services);
        navigation = new app::QVNavigationController(list);
        // setCentralWidget passes ownership to the window, which is why the raw pointers from
        // `new` are not deleted anywhere in the fixture.
        window->setCentralWidget(navigation);
        window->resize(480, 700);
        window->show();
        pump();
        return *list;
    }
    // Collects the display text of the model's rows from top to bottom. Section headers are rows
    // too, so a single Ann Lee reads as "L", "Ann Lee": the header comes from the last name, the
    // row shows the whole name.
    std::vector<std::string> listRows() {
        std::vector<std::string> rows;
        for (int r = 0; r < list->itemModel()->rowCount(); ++r)
            rows.push_back(list->itemModel()->index(r).data().toString().toStdString());
        return rows;
    }
    // An editor for `favorit` pushed on the list's stack, as the detail screen opens it.
    app::ContactEditTableViewController* pushEditor(const VelistoFavorit::Ptr& favorit) {
        auto* editor = new app::ContactEditTableViewController(favorit, app::FavoritStore::program(service));
        editor->setDelegate(&delegate, editor);
        navigation->pushViewController(editor);
        // Lets the pushed page settle before a caller asks it for cells or the first responder.
        pump();
        return editor;
    }
    // Null when there is no cell at that place or the cell is not a text field. In the editor's
    // section 0 the tests use row 0 for the first name, row 1 for the last name and row 3 for the
    // company; on the number page, section 0 row 0 is the number.
    static QLineEdit* field(qvrsimpleui::QVSimpleTableViewController& screen, int section, int row) {
        auto* cell = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(screen.tableView()->cellAt({section, row}));
        return cell ? cell->textField() : nullptr;
    }
    // Sends a real mouse click to the middle of the widget and then runs the events it caused, so
    // callers can check the outcome on the next line. The assertion on null leaves this helper,
    // not the calling test.
    void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
        pump();
    }
    // Finds a message box by object name, whether it is a top-level window itself or a child of
    // one. It has to be visible, so a box that was closed but not yet deleted does not count as a
    // shown alert.
    static QMessageBox* alert(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box) box = top->findChild<QMessageBox*>(QString::fromLatin1(name));
            // The name is checked again because a box that is itself top-level was found by its
            // type alone, and another alert may be open.
            if (box && box->objectName() == QLatin1String(name) && box->isVisible()) return box;
        }
        return nullptr;
    }
    // Chooses the button by role rather than by its text, so the tests do not depend on the
    // wording. The first button with that role is clicked; if there is none the test fails. Events
    // are not pumped here, so callers do that themselves or wait for a result.
    static void press(QMessageBox* box, QMessageBox::ButtonRole role) {
        ASSERT_TRUE(box);
        for (auto* button : box->buttons())
            if (box->buttonRole(button) == role) return button->click();
        FAIL() << "no button of that role";
    }
    // Looks up the stack from the editor instead of using `navigation`, since the add button opens
    // the editor in a window of its own. Null means that the top page is something other than a
    // number page, which the tests also use to see that the editor is back in front.
    app::NumberEditTableViewController* numberPage(app::ContactEditTableViewController& editor) {
        auto* stack = uikit::NavigationStack::of(&editor);
        return stack ? qobject_cast<app::NumberEditTableViewController*>(stack->top()) : nullptr;
    }

    std::unique_ptr<QMainWindow> window;
    // Not owned here; set by showList() and valid until TearDown destroys the window.
    app::ContactListTableViewController* list = nullptr;
    app::QVNavigationController* navigation = nullptr;
    // Shared by the editors one test pushes, so `saved` adds up over the test. TearDown destroys
    // the window before the fixture's members go, so the delegate outlives the editors on its
    // stack.
    RecordingDelegate delegate;
};

TEST_F(ContactEditorAtServer, ANewFavouriteIsPostedWithItsSuggestedNameAndJoinsTheList) {
    start();
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[]"));
    ASSERT_TRUE(route("POST", kPrivateBook, 200,
                      entryJson(18, "Ann", "Lee", "", R"([{"defaultNumber":false,"number":"0301234","type":"UNKNOWN"}])")));
    showList();
    // Waits for the first load to finish, so that its empty answer cannot be confused with the
    // reload that follows the save.
    ASSERT_TRUE(pumpUntil([&] { return list->model().serverKontakte().has_value(); }));

    click(list->addButton());
    app::ContactEditTableViewController* editor = nullptr;
    // The editor is not on the list's stack here, so the visible top-level windows are searched
    // for one that contains it.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<app::ContactEditTableViewController*>(); found && top->isVisible()) editor = found;
    ASSERT_TRUE(editor) << "presented in a window of its own";
    // Its window is deleted once it closes, the editor with it.
    const QPointer<app::ContactEditTableViewController> shown(editor);
    pump();
    EXPECT_EQ(editor->firstResponderCell(), app::ContactEditTableViewController::FirstResponderCell::firstname);
    EXPECT_EQ(editor->numberOfSections(), 4) << "no remove row for an entry not yet on the server";
    QTest::keyClicks(field(*editor, 0, 0), "Ann");
    QTest::keyClicks(field(*editor, 0, 1), "Lee");

    click(editor->tableView()->cellAt({2, 0}));  // add a number
    auto* page = numberPage(*editor);
    ASSERT_TRUE(page);
    QTest::keyClicks(field(*page, 0, 0), "0301234");
    click(page->saveButton());
    EXPECT_EQ(numberPage(*editor), nullptr) << "back at the editor";
    // The number is already in the editor's own contact at this point, before anything was sent to
    // the server.
    ASSERT_EQ(editor->contact()->telefonnummern.size(), 1u);

    // Replaced before Save is clicked, because the list reloads after the save. With the old "[]"
    // still in place the new entry would never show up in the rows below.
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[" + entryJson(18, "Ann", "Lee", "") + "]"));
    click(editor->saveButton());
    ASSERT_TRUE(pumpUntil([] { return pbxRequestsTo("POST", kPrivateBook).size() == 1; }));
    const auto body = nlohmann::json::parse(pbxRequestsTo("POST", kPrivateBook)[0].body);
    // The display name was not typed: it is put together from "Ann" and "Lee".
    EXPECT_EQ(body["displayAs"], "Ann Lee");
    EXPECT_EQ(body["lastName"], "Lee");
    EXPECT_EQ(body["phoneNumbers"][0]["number"], "0301234");
    ASSERT_TRUE(pumpUntil([&] { return listRows() == std::vector<std::string>{"L", "Ann Lee"}; }));
    // Either outcome counts as closed: the QPointer turns null once the editor is deleted, and
    // until then the editor must at least be hidden.
    EXPECT_TRUE(pumpUntil([&] { return !shown || !shown->isVisible(); })) << "the editor closed";
}

TEST_F(ContactEditorAtServer, CancelLeavesTheStoredFavouriteAndAnEditIsPut) {
    start();
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[" + entryJson(17, "Ann", "Lee", "ACME") + "]"));
    showList();
    ASSERT_TRUE(pumpUntil([&] { return listRows() == std::vector<std::string>{"L", "Ann Lee"}; }));
    // The shared pointer keeps this object alive even if a reload replaces the list's contents, so
    // its values can still be compared at the end.
    auto stored = std::static_pointer_cast<VelistoFavorit>(list->model().serverKontakte()->front());

    auto* editor = pushEditor(stored);
    EXPECT_EQ(editor->firstResponderCell(), app::ContactEditTableViewController::FirstResponderCell::firstname);
    auto* company = field(*editor, 0, 3);
    // Selecting first makes the typed text replace "ACME" instead of extending it. The first name
    // below is typed without that, so "Ann" grows to "Annette" in the editor.
    company->selectAll();
    QTest::keyClicks(company, "Typed Co");
    QTest::keyClicks(field(*editor, 0, 0), "ette");
    click(editor->cancelButton());
    // A count of one means that only the list itself is left on the stack.
    EXPECT_EQ(navigation->stack()->count(), 1);
    EXPECT_EQ(stored->company(), "ACME") << "the shown favourite keeps its stored values";
    EXPECT_EQ(stored->firstName(), "Ann");
    EXPECT_EQ(listRows(), (std::vector<std::string>{"L", "Ann Lee"}));

    ASSERT_TRUE(route("PUT", std::string(kPrivateBook) + "/17", 200, entryJson(17, "Ann", "Lee", "New Co")));
    // Starts again from the same object. Had the cancelled text leaked into it, this editor would
    // open with the wrong values.
    editor = pushEditor(stored);
    company = field(*editor, 0, 3);
    company->selectAll();
    QTest::keyClicks(company, "New Co");
    click(editor->saveButton());
    ASSERT_TRUE(pumpUntil([] { return pbxRequestsTo("PUT", std::string(kPrivateBook) + "/17").size() == 1; }));
    EXPECT_EQ(nlohmann::json::parse(pbxRequestsTo("PUT", std::string(kPrivateBook) + "/17")[0].body)["company"],
              "New Co");
    // The cancelled editor used the same delegate, so exactly one entry also shows that Cancel
    // reported nothing.
    ASSERT_TRUE(pumpUntil([&] { return delegate.saved.size() == 1; }));
    EXPECT_EQ(delegate.saved[0]->company(), "New Co") << "the favourite as the server stored it";
    EXPECT_TRUE(pumpUntil([&] { return navigation->stack()->count() == 1; })) << "popped";
    EXPECT_EQ(stored->company(), "ACME") << "the shown object is not written";
}

// A save the server refuses or answers with a record the program cannot
// read: the user reads a sentence saying what failed and what to do, the
// service's own text goes to the log, and the editor stays with the entry.
TEST_F(ContactEditorAtServer, AFailedSaveIsToldInASentenceWithTheDetailInTheLog) {
    start();
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[]"));
    showList();
    auto favourite = VelistoFavorit::make("");
    favourite->setText(framework::VelistoFavorit::Field::firstName, "Ann");
    favourite->setText(framework::VelistoFavorit::Field::lastName, "Lee");
    auto* editor = pushEditor(favourite);
    // The editor logs where the program's screens do.
    qvlogging::LoggerProvider::shared()->add(capture);
    // Takes the log capture off the shared provider on any way out of the test. A failed ASSERT
    // returns early, and without this the capture would stay attached while later tests log.
    struct Detach {
        std::shared_ptr<apptest::LogCapture> capture;
        ~Detach() { (void)qvlogging::LoggerProvider::shared()->remove(capture); }
    } detach{capture};
    auto withoutAddress = nlohmann::json::parse(entryJson(18, "Ann", "Lee", ""));
    // A record that is complete but for one field, to show that the log names the very key that
    // was missing.
    withoutAddress.erase("address1");
    // Each row is a status, an answer body and a text the log line must contain. Refusals (404,
    // 500) are logged with their code; a 200 whose body cannot be decoded is logged with the
    // decoding error.
    const struct {
        int status;
        std::string body, logged;
    } rows[] = {
        {404, R"({"error":"no route for POST"})", "Code: 404"},  // the raw answer once shown as the message
        {200, "{}", "keyNotFound"},
        {200, withoutAddress.dump(), "address1"},
        {500, "<html>down</html>", "Code: 500"},
    };
    // The same editor is used for all rows, so this also shows that Save can be tried again after
    // a failure.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        ASSERT_TRUE(route("POST", kPrivateBook, row.status, row.body));
        // Lines are searched from here on only, so a match left by an earlier row cannot satisfy a
        // later one.
        const auto before = capture->lines().size();
        click(editor->saveButton());
        ASSERT_TRUE(pumpUntil([] { return alert("serviceErrorAlert") != nullptr; }));
        EXPECT_EQ(alert("serviceErrorAlert")->informativeText().toStdString(), framework::L10n::contactSaveFailed());
        bool logged = false;
        const auto lines = capture->lines();
        // Both texts must be in the same line; finding them in two separate lines is not enough.
        for (std::size_t i = before; i < lines.size(); ++i)
            logged = logged || (lines[i].second.find("The contact was not saved: ") != std::string::npos &&
                                lines[i].second.find(row.logged) != std::string::npos);
        EXPECT_TRUE(logged) << "the detail is in the log";
        // The box must be gone before the next round: alert() finds any visible box of that name,
        // so one left open would end the next wait at once.
        press(alert("serviceErrorAlert"), QMessageBox::AcceptRole);
        pump();
        EXPECT_EQ(navigation->stack()->top(), editor) << "a failed save does not look done";
        EXPECT_TRUE(delegate.saved.empty());
    }
}

TEST_F(ContactEditorAtServer, RemoveAsksFirstAndAFailedDeleteKeepsTheEditorWithTheError) {
    start();
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[" + entryJson(17, "Ann", "Lee", "ACME") + "]"));
    showList();
    ASSERT_TRUE(pumpUntil([&] { return list->model().serverKontakte().has_value(); }));
    auto* editor = pushEditor(std::static_pointer_cast<VelistoFavorit>(list->model().serverKontakte()->front()));
    // One section more than for a new entry; the additional one, section 4, holds the remove row.
    ASSERT_EQ(editor->numberOfSections(), 5);

    click(editor->tableView()->cellAt({4, 0}));
    press(alert("removeQuestion"), QMessageBox::RejectRole);
    pump();
    EXPECT_TRUE(pbxRequestsTo("DELETE", std::string(kPrivateBook) + "/17").empty()) << "asked, then cancelled";

    // The failing route is set after the cancelled question, and the single DELETE counted further
    // down belongs to the confirmed one.
    ASSERT_TRUE(route("DELETE", std::string(kPrivateBook) + "/17", 500, "{}"));
    click(editor->tableView()->cellAt({4, 0}));
    press(alert("removeQuestion"), QMessageBox::DestructiveRole);
    ASSERT_TRUE(pumpUntil([] { return alert("serviceErrorAlert") != nullptr; }));
    EXPECT_EQ(alert("serviceErrorAlert")->informativeText().toStdString(), framework::L10n::contactRemoveFailed());
    EXPECT_EQ(pbxRequestsTo("DELETE", std::string(kPrivateBook) + "/17").size(), 1u);
    EXPECT_EQ(navigation->stack()->top(), editor) << "a failed delete does not look done";
    press(alert("serviceErrorAlert"), QMessageBox::AcceptRole);

    // Both answers are changed before the click: the DELETE now succeeds without content, and the
    // reload after it finds an empty phone book.
    ASSERT_TRUE(route("DELETE", std::string(kPrivateBook) + "/17", 204, "", "text/plain"));
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[]"));
    click(editor->tableView()->cellAt({4, 0}));
    press(alert("removeQuestion"), QMessageBox::DestructiveRole);
    ASSERT_TRUE(pumpUntil([&] { return navigation->stack()->count() == 1; }));
    // Requests add up over the test: the one that failed plus this one.
    EXPECT_EQ(pbxRequestsTo("DELETE", std::string(kPrivateBook) + "/17").size(), 2u);
    // No rows at all, so the "L" header went with its last contact.
    EXPECT_TRUE(pumpUntil([&] { return listRows().empty(); })) << "gone from the list after its reload";
}

TEST_F(ContactEditorAtServer, LabelsAreUsedOnceExceptByTheNumberUnderEditAndEmptyNumbersAreRefused) {
    start();
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[]"));
    showList();
    auto favourite = VelistoFavorit::make("17");
    favourite->setText(framework::VelistoFavorit::Field::lastName, "Lee");
    favourite->addNumber("0301", framework::VelistoHandleLabel::simple(framework::RawLabel::work), false);
    favourite->addNumber("0302", framework::VelistoHandleLabel::simple(framework::RawLabel::mobile), true);
    favourite->fillNameComponents();
    auto* editor = pushEditor(favourite);
    // Reads the editor's working contact, not `favourite`, as "number/label" in list order.
    // Comparing the whole list catches a changed label or order as well as a changed number.
    auto numbers = [&] {
        std::vector<std::string> out;
        for (const auto& n : editor->contact()->telefonnummern) out.push_back(n->handle + "/" + n->labelValue());
        return out;
    };
    // Taken from the label class instead of written out, so the test does not depend on how labels
    // are worded.
    const std::string work = framework::VelistoHandleLabel::simple(framework::RawLabel::work).labelValue();
    const std::string mobile = framework::VelistoHandleLabel::simple(framework::RawLabel::mobile).labelValue();

    // The edited number keeps its label: no alert.
    click(editor->tableView()->cellAt({1, 0}));
    auto* page = numberPage(*editor);
    ASSERT_TRUE(page);
    field(*page, 0, 0)->selectAll();
    QTest::keyClicks(field(*page, 0, 0), "0309");
    click(page->saveButton());
    EXPECT_EQ(alert("labelAlert"), nullptr);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"0309/" + work, "0302/" + mobile}));

    // Another number's label: the alert, nothing changes.
    click(editor->tableView()->cellAt({1, 0}));
    page = numberPage(*editor);
    const auto& labels = framework::VelistoHandleLabel::allCases();
    // The label rows of the number page follow the order of allCases(), so a label's position
    // there is its row in section 2.
    const int mobileRow = static_cast<int>(
        std::find(labels.begin(), labels.end(), framework::VelistoHandleLabel::simple(framework::RawLabel::mobile)) -
        labels.begin());
    page->didSelectRowAt({2, mobileRow});
    pump();
    click(page->saveButton());
    ASSERT_TRUE(alert("labelAlert"));
    EXPECT_EQ(numberPage(*editor), page) << "the page stays";
    press(alert("labelAlert"), QMessageBox::AcceptRole);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"0309/" + work, "0302/" + mobile}));

    // Erased to blanks: the empty-number alert, when changing and when adding.
    field(*page, 0, 0)->selectAll();
    QTest::keyClicks(field(*page, 0, 0), "   ");
    click(page->saveButton());
    ASSERT_TRUE(alert("emptyNumberAlert"));
    press(alert("emptyNumberAlert"), QMessageBox::AcceptRole);
    click(page->cancelButton());
    // Adding is tried twice: once with nothing typed and once with two blanks. Both must be
    // refused, and the page is cancelled after each so the next round starts on a new one.
    for (const QString& typed : {QString(), QStringLiteral("  ")}) {
        click(editor->tableView()->cellAt({2, 0}));
        page = numberPage(*editor);
        ASSERT_TRUE(page);
        if (!typed.isEmpty()) QTest::keyClicks(field(*page, 0, 0), typed);
        click(page->saveButton());
        ASSERT_TRUE(alert("emptyNumberAlert")) << typed.size();
        press(alert("emptyNumberAlert"), QMessageBox::AcceptRole);
        click(page->cancelButton());
    }
    EXPECT_EQ(numbers().size(), 2u);

    // The Delete key on a number row removes it from the copy only.
    auto* row = editor->tableView()->cellAt({1, 1});
    ASSERT_TRUE(row);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Delete);
    pump();
    EXPECT_EQ(numbers(), (std::vector<std::string>{"0309/" + work}));
    EXPECT_EQ(favourite->telefonnummern.size(), 2u);

    // A last name of blanks is none: Save only explains.
    field(*editor, 0, 1)->selectAll();
    QTest::keyClicks(field(*editor, 0, 1), "  ");
    click(editor->saveButton());
    EXPECT_TRUE(alert("emptyNameAlert"));
    pump();
    // The refusal happens before anything is sent to the server.
    EXPECT_TRUE(pbxRequestsTo("PUT", std::string(kPrivateBook) + "/17").empty());
}

}  // namespace
