// The speed-dial tab: the keys' filter, search and reorder over fake
// sources, the avatar state rules, the grid offscreen (corners, clicks,
// menus, scopes, drops, hostile captions), and the list editor at the HTTPS
// test server (new ids, edit, move, delete, a refused save, Cancel).

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <future>
#include <map>

#include <QScrollBar>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "QVRSimpleUI/TableCells.h"
#include "LogCapture.h"
#include "QVLogging/LoggerProvider.h"
#include "RestServiceFixture.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/NumberFormatter.h"
#include "app/Models/DataMimeType.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCellDelegate.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlEditTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlGridView.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "app/Views/KurzwahlKeyListModel.h"
#include "app/Views/KurzwahlKeyListView.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/Views/ColorImage.h"
#include "app/Views/ContactAvatarViewDataSource.h"
#include "app/Views/LayoutConstants.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/PassthroughSubject.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"
#include "uikit/SearchField.h"

namespace {

using apptest::pbxRequestsTo;
using apptest::route;
using framework::Kurzwahl;
using PEP = dazererkit::PEPState;
using AvatarState = framework::AvatarStateInfo::AvatarState;
using app::KurwahlFilter;
using app::SIPPhoneState;

// Follows speed-dial keys from a published list through the list model into the grid, and from the
// editor out to the test server. The grid tests use callbacks that record what was asked of them
// and answer from the fixture's flags, while the editor and loader tests use the real service with
// routed replies and inspect the requests received. Work is queued on a main loop and in Qt's
// event queue, so a change becomes visible only after pump() or a wait. Smaller tests drive the
// avatar source and the item models without a window and count lookups or heap bytes.
constexpr const char* kQuickDiallings = "/api/v1/settings/provisioned/quick-diallings";

// Fields without a parameter keep what make() gives them. A test that needs dialNow or an
// estimated full number sets it on the returned key.
Kurzwahl::Ptr key(std::int64_t button, const std::string& name, const std::string& number,
                  std::optional<std::string> im = std::nullopt) {
    auto k = Kurzwahl::make();
    k->buttonID = button;
    k->setName(name);
    k->setNumber(number);
    k->setIMAddress(im);
    return k;
}

// Produces one entry as the server would send it. A key without a chat address gets an empty
// string instead of a missing field, and the estimated values are left empty whatever the key
// holds.
std::string quickDialJson(const Kurzwahl& k) {
    return nlohmann::json{{"internal", true},      {"buttonId", k.buttonID},   {"caption", k.name()},
                          {"diallingNow", k.dialNow}, {"estimatedEmail", ""}, {"estimatedFullNumber", ""},
                          {"imAddress", k.imAddress().value_or("")}, {"origin", "TelephoneSip"},
                          {"phoneNumber", k.number()}, {"readOnly", false}}
        .dump();
}

std::vector<std::string> names(const std::vector<app::KurzwahlItemRef>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->name());
    return out;
}

std::vector<std::pair<std::int64_t, std::string>> sentKeys(const std::string& body) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    // A request body is an object with the keys under one member, unlike the replies made by
    // answerWith(), which are bare arrays. Malformed JSON throws here and so fails the test.
    const auto parsed = nlohmann::json::parse(body);
    for (const auto& entry : parsed["provisionedQuickDiallings"])
        out.emplace_back(entry["buttonId"].get<std::int64_t>(), entry["caption"].get<std::string>());
    return out;
}

// Two ways of feeding the code meet in this fixture: makeModel() and showGrid() work on fake
// callbacks, while editorStore() and Services::program() use the service that talks to the test
// server. The fakes capture this fixture and read its flags when they are called, so a test can
// change an outcome after the grid is up.
class Kurzwahlen : public apptest::RestServiceFixture {
protected:
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("kurzwahl");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        RestServiceFixture::SetUp();
        // The column count is a stored setting and the grid test switches it to one, so it is put
        // back to two before each test.
        framework::SharedDefaults::shared().numberOfKurzwahlColumns.setWrappedValue(framework::KurzwahlColumnSetting::two);
    }
    void TearDown() override {
        // Forms, menus and alerts can be top-level widgets of their own and would survive the
        // window. They are closed first, and the main window is left out because it is destroyed
        // just below.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get()) top->close();
        window.reset();
        // Work queued while the widgets were going away runs here, before the base fixture is
        // taken down.
        pump();
        RestServiceFixture::TearDown();
    }
    void pump() {
        // The loop runs on both sides of the Qt events because either queue can feed the other. It
        // is one round, not a wait: anything that depends on a thread or the server needs
        // waitFor().
        loop->runPending();
        QApplication::processEvents();
        loop->runPending();
    }

    // Fake sources: the published list, phone states and presence by user.
    std::shared_ptr<app::KurzwahlItemSources> sources() {
        auto s = std::make_shared<app::KurzwahlItemSources>();
        s->isSIPActive = [this] { return sipActive; };
        s->phoneState = [this](const std::string& number) {
            auto found = phone.find(number);
            // A number the test did not list counts as alien, so tests name just the phones that
            // matter to them.
            return found == phone.end() ? SIPPhoneState::alien : found->second;
        };
        s->pepState = [this](const std::string& user) {
            auto found = presence.find(user);
            return found == presence.end() ? PEP{} : found->second;
        };
        s->pepStatePublisher = [this](const std::string& user)
            -> std::optional<platform::CurrentValueSubject<PEP>> {
            // The counter shows when a key began to follow its user. The tests on drawing rely on
            // it to tell the paint from the queued work after it.
            ++presenceLookups;
            auto found = presence.find(user);
            // Each lookup gets a new subject with the value the map holds now. Changing the map
            // later does not reach a subscriber that already has its subject.
            return platform::CurrentValueSubject<PEP>(found == presence.end() ? PEP{} : found->second);
        };
        return s;
    }
    std::shared_ptr<app::KurzwahlListViewModel> makeModel(std::vector<Kurzwahl::Ptr> keys) {
        // The list is put in place before the model is made, because the model can read it through
        // both the cached value and the publisher.
        published = platform::CurrentValueSubject<std::optional<std::vector<Kurzwahl::Ptr>>>(keys);
        app::KurzwahlListViewModel::Services s;
        s.lastCachedKurzwahl = [this] { return published.value(); };
        s.lastCachedKurzwahlPublisher = [this] { return published.publisher(); };
        s.load = [this](bool force, app::KurzwahlListViewModel::Done done) {
            // The force flag is recorded before the outcome is decided, so failed loads are listed
            // as well.
            loads.push_back(force);
            // As the speed-dial service fails: its list absent first.
            if (failLoad) published.send(std::nullopt);
            done(failLoad ? std::optional(loadError) : std::nullopt);
        };
        s.save = [this](const std::vector<Kurzwahl::Ptr>& list, app::KurzwahlListViewModel::Done done) {
            // Ids and captions are copied out, not the key pointers, so a later change to a key
            // cannot alter what a save is recorded to have sent.
            std::vector<std::pair<std::int64_t, std::string>> sent;
            for (const auto& k : list) sent.emplace_back(k->buttonID, k->name());
            saves.push_back(sent);
            done(failSave ? std::optional(framework::QVServiceManagerError::noUserData()) : std::nullopt);
        };
        s.isChatDisabled = [this] { return chatOff; };
        s.items = sources();
        auto model = app::KurzwahlListViewModel::make(std::make_shared<app::NavigationCoordinator>(), s);
        // The published list reaches the model through the queue. After this pump the caller can
        // read the current elements at once.
        pump();
        return model;
    }

    // The arguments of one dial request as the grid passed them, apart from the controller it came
    // from.
    struct Dial {
        std::string target;
        std::optional<std::string> internal;
        bool forceAsk;
        bool ringing;
    };
    // Calling this again destroys the previous window with its grid, so references from an earlier
    // call must not be used afterwards.
    app::KurzwahlCollectionViewController& showGrid(std::vector<Kurzwahl::Ptr> keys, int width = 480) {
        app::KurzwahlCollectionViewController::Services s;
        s.dial = [this](const std::string& t, const std::optional<std::string>& i, bool f, bool r,
                        uikit::ViewController*) { dials.push_back({t, i, f, r}); };
        s.callPickup = [this] { return pickup; };
        s.alwaysCallDirect = [] { return false; };
        s.isChatDisabled = [this] { return chatOff; };
        // A number sent to the keypad is recorded apart from the dials, so a test can tell filling
        // in from calling.
        s.fillKeypad = [this](const std::string& number) { keypad.push_back(number); };
        s.openTimeline = [this](const Kurzwahl::Ptr& k, bool newWindow, uikit::ViewController*) {
            timelines.emplace_back(k->name(), newWindow);
        };
        s.makeListEditor = [this] { return new app::KurzwahlEditTableViewController(editorStore()); };
        window = std::make_unique<QMainWindow>();
        grid = new app::KurzwahlCollectionViewController(makeModel(std::move(keys)), s);
        window->setCentralWidget(new app::QVNavigationController(grid));
        window->resize(width, 600);
        window->show();
        pump();
        return *grid;
    }
    app::KurzwahlEditTableViewController::Store editorStore() {
        // This is the real store on the fixture's service, so saves go out as requests to the test
        // server and do not appear in saves.
        return app::KurzwahlEditTableViewController::Store::program(service);
    }

    bool sipActive = true;
    bool chatOff = false;
    bool pickup = false;
    bool failSave = false;
    bool failLoad = false;
    // Takes effect only while failLoad is set. The kind of error decides whether the grid shows
    // its message.
    framework::QVServiceManagerError loadError = framework::QVServiceManagerError::unknown();
    std::map<std::string, SIPPhoneState> phone;
    std::map<std::string, PEP> presence;
    int presenceLookups = 0;
    platform::CurrentValueSubject<std::optional<std::vector<Kurzwahl::Ptr>>> published{std::nullopt};
    std::vector<bool> loads;
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> saves;
    std::vector<Dial> dials;
    std::vector<std::string> keypad;
    std::vector<std::pair<std::string, bool>> timelines;
    std::unique_ptr<QMainWindow> window;
    app::KurzwahlCollectionViewController* grid = nullptr;
};

TEST(KurzwahlLayout, CornersMetricsColourImageAndFileExtensions) {
    using app::kurzwahlCorners;
    const unsigned tl = app::cornerTopLeft, tr = app::cornerTopRight, bl = app::cornerBottomLeft,
                   br = app::cornerBottomRight;
    // Two columns, five keys; then one column, one key.
    EXPECT_EQ(kurzwahlCorners(0, 2, 5), tl | tr);
    // The corners are bits joined into one mask. Five keys in two columns fill two lines, with the
    // fifth alone in a third: key 2 in the middle has no rounded corner, and key 4 alone at the
    // bottom has both lower ones.
    EXPECT_EQ(kurzwahlCorners(1, 2, 5), tl);
    EXPECT_EQ(kurzwahlCorners(2, 2, 5), 0u);
    EXPECT_EQ(kurzwahlCorners(3, 2, 5), bl);
    EXPECT_EQ(kurzwahlCorners(4, 2, 5), bl | br);
    EXPECT_EQ(kurzwahlCorners(0, 1, 1), tl | bl);

    const auto metrics = app::LayoutConstants::values();
    EXPECT_EQ(metrics.size(), 8u);
    EXPECT_EQ(metrics.at("leftPadding"), 14.0);
    EXPECT_EQ(metrics.at("halfDefaultPadding"), 3.5);
    EXPECT_EQ(metrics.at("imageSizeDetail"), 50.0);
    EXPECT_EQ(metrics.at("imageMinPaddingVertical"), 7.0);

    const QImage red = app::imageWithColor(QColor(255, 0, 0));
    EXPECT_EQ(red.size(), QSize(1, 1));
    EXPECT_EQ(red.pixelColor(0, 0), QColor(255, 0, 0));

    // The last two pairs, a general binary type and an unknown text type, have no extension and
    // must give an empty string instead of a guess.
    const std::vector<std::pair<const char*, const char*>> extensions{
        {"image/jpeg", "jpg"}, {"image/png", "png"}, {"application/pdf", "pdf"}, {"text/plain", "txt"},
        {"application/octet-stream", ""}, {"text/x-own", ""}};
    for (const auto& [mime, extension] : extensions)
        EXPECT_EQ(app::DataMimeType::fromRawValue(mime).fileExtension(), extension) << mime;
}

TEST_F(Kurzwahlen, FilterAndSearchFollowStatesAndCaptions) {
    // Bob is online in the chat while his phone is busy. That makes him pass both the inCall and
    // the available filter, so the two can be told apart from a single shared state.
    phone["203"] = SIPPhoneState::unavailable;
    presence["maria@chat"] = PEP{PEP::Kind::away, std::string("Lunch")};
    presence["bob@chat"] = PEP{PEP::Kind::online, std::nullopt};
    auto model = makeModel({key(1, "Maria", "201", "maria@chat"), key(2, "Amadeus", "202"),
                            key(3, "Bob", "203", "bob@chat"),
                            key(4, "Ärztehaus Süd", "204")});
    EXPECT_EQ(names(model->currentListElements.value()),
              (std::vector<std::string>{"Maria", "Amadeus", "Bob", "Ärztehaus Süd"}));

    struct Case {
        KurwahlFilter filter;
        std::string search;
        bool sip;
        std::vector<std::string> shown;
    };
    // Search matches anywhere in the caption and ignores case: "MA" finds Maria at the start and
    // Amadeus in the middle. In the last case Maria fits the text but is away, and Bob is
    // available but does not fit, so filter and search must both hold.
    const std::vector<Case> cases{
        {KurwahlFilter::all, "MA", true, {"Maria", "Amadeus"}},
        {KurwahlFilter::all, "201", true, {}},  // the number is not searched
        // Letters beyond ASCII fold as in the contact search.
        {KurwahlFilter::all, "ä", true, {"Ärztehaus Süd"}},
        {KurwahlFilter::all, "SÜD", true, {"Ärztehaus Süd"}},
        {KurwahlFilter::inCall, "", true, {"Bob"}},
        {KurwahlFilter::inCall, "", false, {}},
        {KurwahlFilter::away, "", true, {"Maria"}},
        {KurwahlFilter::available, "", true, {"Bob"}},
        {KurwahlFilter::available, "ma", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search + " " + app::title(c.filter));
        sipActive = c.sip;
        // The filter and the text are plain values. The shown list changes when
        // updateCurrentList() applies them together.
        model->filterState = c.filter;
        model->searchString = c.search;
        model->updateCurrentList();
        EXPECT_EQ(names(model->currentListElements.value()), c.shown);
        EXPECT_EQ(model->canReorder(), c.filter == KurwahlFilter::all && c.search.empty());
    }
    EXPECT_EQ(model->availableFilterOptions().size(), 4u);
    chatOff = true;
    // Without chat there is no presence, so the away and available filters drop out and the
    // phone-based one stays.
    EXPECT_EQ(model->availableFilterOptions(), (std::vector<KurwahlFilter>{KurwahlFilter::all, KurwahlFilter::inCall}));
    EXPECT_TRUE(app::kurzwahlAvatarShowsPresence("201"));
    EXPECT_FALSE(app::kurzwahlAvatarShowsPresence("*21"));

    // A republished list replaces the keys.
    published.send(std::vector<Kurzwahl::Ptr>{key(1, "Zed", "209")});
    pump();
    // The filter and search of the last case are still set, so the replacement is checked on the
    // unfiltered list. Zed would not appear among the shown keys.
    EXPECT_EQ(model->unfiltered().size(), 1u);

    // Only a test account's sessions trace the captions shown.
    auto capture = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    // Of the two users only the second begins with the test account prefix. The scope lives for
    // one turn of the loop, so the environments do not overlap.
    for (const char* user : {"ann@chat", "qa9999@chat"}) {
        auto environment = framework::ContactEnvironment::processDefault();
        environment.testAccountPrefix = "qa9999";
        environment.chatUserName = [user] { return std::optional<std::string>(user); };
        framework::ContactEnvironment::Scope scope(std::move(environment));
        model->updateCurrentList();
    }
    // The update ran twice and one line was logged. The text is matched exactly as it is written
    // to the log, spelling included.
    EXPECT_EQ(capture->count("did upadte uilist: "), 1) << capture->lines().size();
    EXPECT_EQ(capture->count("did upadte uilist: []"), 1) << "the list shown: no key passes the last filter";
    // The logger provider is shared by the process, so the capture is taken out again before later
    // tests log.
    qvlogging::LoggerProvider::shared()->remove(capture);
}

// A reload the server fails leaves the service's list absent: the grid
// keeps its keys and says the list could not be loaded, until keys come.
// Before a login there is no server to blame: nothing is said.
TEST_F(Kurzwahlen, AFailedReloadKeepsTheKeysShownAndSaysSo) {
    auto& shown = showGrid({key(1, "Maria", "201"), key(2, "Bob", "202")});
    // The label exists from the start and is merely hidden, so the same pointer serves for the
    // rest of the test.
    auto* label = shown.findChild<QLabel*>(QStringLiteral("kurzwahlLoadFailed"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());

    failLoad = true;
    // The first failure carries the error for a missing login and the second a general one. The
    // loader withdraws its list in both cases, so the error alone makes the label differ.
    loadError = framework::QVServiceManagerError::noUserData();
    shown.performAction("refreshCommand:");
    pump();
    EXPECT_FALSE(loads.empty());
    EXPECT_FALSE(label->isVisible()) << "not logged in";

    loadError = framework::QVServiceManagerError::unknown();
    shown.performAction("refreshCommand:");
    pump();
    EXPECT_FALSE(loads.empty());
    // The withdrawn list arrives as an absent value, not as an empty one, and the two rows remain.
    EXPECT_EQ(shown.findChild<QListView*>()->model()->rowCount(), 2);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), framework::L10n::kurzwahlLoadFailed());

    // A list that does arrive replaces the rows and takes the message away, without another
    // reload.
    published.send(std::vector<Kurzwahl::Ptr>{key(1, "Maria", "201")});
    pump();
    EXPECT_EQ(shown.findChild<QListView*>()->model()->rowCount(), 1);
    EXPECT_FALSE(label->isVisible());
}

TEST_F(Kurzwahlen, ReorderMovesCopiesSavesOnceAndIsRefusedWhileKeysAreHidden) {
    auto a = key(1, "A", "201"), b = key(2, "B", "202"), c = key(3, "C", "203");
    auto model = makeModel({a, b, c});
    model->searchString = "a";
    model->updateCurrentList();
    EXPECT_FALSE(model->reorder(0, 1)) << "positions of a searched list are not the stored ones";
    model->searchString.clear();
    model->updateCurrentList();
    // Three keys have positions 0 to 2, so 3 is out of range and nothing is saved.
    EXPECT_FALSE(model->reorder(0, 3));
    EXPECT_TRUE(saves.empty());

    // The destination is the final position: moving 0 to 2 turns A, B, C into B, C, A.
    ASSERT_TRUE(model->reorder(0, 2));
    EXPECT_EQ(names(model->currentListElements.value()), (std::vector<std::string>{"B", "C", "A"}));
    ASSERT_EQ(saves.size(), 1u);
    // The ids stay with the places and the captions move across them, so A, formerly 1, is sent as
    // 3. The whole list goes out in one save.
    EXPECT_EQ(saves[0], (std::vector<std::pair<std::int64_t, std::string>>{{1, "B"}, {2, "C"}, {3, "A"}}));
    EXPECT_EQ(a->buttonID, 1) << "the published keys stay as the server sent them";

    failSave = true;
    // The move is accepted even though its save fails. The failure shows up in errorMessage, not
    // in the return value.
    ASSERT_TRUE(model->reorder(2, 0));
    pump();
    ASSERT_TRUE(model->errorMessage.value());
    EXPECT_EQ(names(model->currentListElements.value()), (std::vector<std::string>{"A", "B", "C"}))
        << "a failed save keeps the new order on screen";

    // The force flag has to reach the loader unchanged.
    model->reloadDataFromServer(true);
    EXPECT_EQ(loads.back(), true);
}

TEST_F(Kurzwahlen, AvatarStateCombinesPhoneChatPhoneAndPresence) {
    using Kind = app::ContactAvatarViewDataSource::OnlineStateType;
    struct Case {
        std::vector<Kind> kinds;
        std::string number;
        SIPPhoneState sip;
        dazererkit::PEPPhoneState chatPhone;
        AvatarState expected;
    };
    // The cases show which source wins. With no number the contact is alien unless the chat
    // reports a call. A busy or ringing phone decides even when the chat phone is free or unknown.
    // In the last case the phone kind is not asked for, so neither the available phone nor the
    // call in the chat counts and the state is offline.
    const std::vector<Case> cases{
        {{Kind::pep, Kind::phone}, "", SIPPhoneState::available, dazererkit::PEPPhoneState::free, AvatarState::alienUser},
        {{Kind::pep, Kind::phone}, "", SIPPhoneState::available, dazererkit::PEPPhoneState::call, AvatarState::onPhone},
        {{Kind::pep, Kind::phone}, "201", SIPPhoneState::unavailable, dazererkit::PEPPhoneState::free, AvatarState::onPhone},
        {{Kind::pep, Kind::phone}, "201", SIPPhoneState::ringing, dazererkit::PEPPhoneState::unknown, AvatarState::ringing},
        {{Kind::pep, Kind::phone}, "201", SIPPhoneState::available, dazererkit::PEPPhoneState::unknown, AvatarState::available},
        {{Kind::pep}, "201", SIPPhoneState::available, dazererkit::PEPPhoneState::call, AvatarState::offline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number + " " + std::to_string(static_cast<int>(c.expected)));
        // This subject holds no current value, unlike the other two. The first phone state can
        // therefore come only from sipState.
        platform::PassthroughSubject<SIPPhoneState> sip;
        platform::CurrentValueSubject<PEP> pep(PEP{PEP::Kind::away, std::nullopt});
        platform::CurrentValueSubject<dazererkit::PEPPhoneState> chatPhone(c.chatPhone);
        std::vector<std::string> asked;
        app::ContactAvatarViewDataSource::Sources s;
        s.showImageInAvatar = [] { return false; };
        s.extendedImageMapping = [] { return false; };
        s.sipState = [&](const std::string& handle) {
            asked.push_back(handle);
            return c.sip;
        };
        s.sipStatePublisher = [&](const std::string&) { return sip.publisher(); };
        s.pepStatePublisher = [&](const std::string&) { return pep.publisher(); };
        s.pepPhoneStatePublisher = [&](const std::string&) { return chatPhone.publisher(); };
        auto contact = key(1, "Ann Lee", c.number, "ann@chat");
        auto source = app::ContactAvatarViewDataSource::make(contact, c.kinds, s);
        pump();
        const auto info = source->statePublisher().value();
        EXPECT_EQ(info.state, c.expected);
        // The last case names no phone kind, yet its number is still looked up once. The number,
        // not the kinds, decides whether the question is asked.
        EXPECT_EQ(asked.size(), c.number.empty() ? 0u : 1u) << "an empty number has no phone state";
        EXPECT_EQ(info.pepState.kind, PEP::Kind::away) << "the presence is passed on whatever the kinds";
        EXPECT_EQ(source->initials(), std::optional<std::string>("AL"));
        EXPECT_EQ(source->avatarImage(), nullptr);
        // The test drops the one strong reference it holds. A subscription that captured the
        // source strongly would keep it alive and this pointer would not expire.
        std::weak_ptr<app::ContactAvatarViewDataSource> weak = source;
        source.reset();
        EXPECT_TRUE(weak.expired()) << "the subscriptions do not keep the source alive";
        pep.send(PEP{});  // nothing to receive it any more
        pump();
    }
}

// A normaliser of the test's own in the contact environment, and the PBX's
// phone states by handle as an avatar's sources reach them.
struct AvatarNumbers {
    // The environment stores the formatter's address, so formatter must stay declared before
    // scope. Members are built in that order and destroyed in reverse, so the scope ends while the
    // formatter still exists.
    AvatarNumbers(framework::NumberFormatter::Options options, const std::function<bool(std::string_view)>& internal)
        : formatter(withInternal(std::move(options), internal)), scope(environment(formatter, internal)) {}

    platform::CurrentValueSubject<SIPPhoneState> state(const std::string& handle) {
        // The first request for a handle creates an alien state and later ones find the same
        // entry. The subject is returned by value, and a value sent through that copy still
        // reaches the subscribers.
        return states.try_emplace(handle, SIPPhoneState::alien).first->second;
    }
    app::ContactAvatarViewDataSource::Sources sources() {
        app::ContactAvatarViewDataSource::Sources s;
        // The callbacks hold this object's address, so it has to outlive the avatar sources built
        // from them. The tests declare it first for that reason.
        s.sipState = [this](const std::string& handle) { return state(handle).value(); };
        s.sipStatePublisher = [this](const std::string& handle) { return state(handle).publisher(); };
        return s;
    }

    static framework::NumberFormatter::Options withInternal(framework::NumberFormatter::Options options,
                                                            const std::function<bool(std::string_view)>& internal) {
        options.isInternal = internal;
        // The tests look states up by exact text, such as "+49 202", so the printed form is fixed
        // here instead of depending on a setting.
        options.usePrettyPrintedNumbers = [] { return false; };
        return options;
    }
    static framework::ContactEnvironment environment(framework::NumberFormatter& formatter,
                                                     const std::function<bool(std::string_view)>& internal) {
        auto e = framework::ContactEnvironment::processDefault();
        e.isInternal = internal;
        e.formatter = &formatter;
        e.participantsWithNumber = {};
        return e;
    }

    framework::NumberFormatter formatter;
    framework::ContactEnvironment::Scope scope;
    std::map<std::string, platform::CurrentValueSubject<SIPPhoneState>> states;
};

// The PBX's internal-number limit may arrive after a key's avatar was made
// (at the first start the speed dial is drawn under the default limit, when
// "202" is no internal number yet): the avatar then follows the key's number
// in its new form, and the form it followed before no longer reaches it.
TEST_F(Kurzwahlen, AvatarFollowsTheKeysNumberAnewWhenTheInternalLimitChanges) {
    auto folder = testsupport::TempDir::create("kurzwahl-limit");
    std::atomic<std::size_t> limit = 2;
    // The limit is read at each question, so storing a new value changes the rule everywhere at
    // once. "202" has three characters: external under a limit of 2, internal under 5.
    const auto internal = [&limit](std::string_view number) { return number.size() <= limit.load(); };
    framework::NumberFormatter::Options options;
    options.cacheFile = folder->path() / "numbers.vl";
    // Built first: the main thread, asking here, does not wait for it.
    framework::NumberFormatter::processLibrary();
    AvatarNumbers numbers(std::move(options), internal);
    const auto state = [&](const std::string& handle) { return numbers.state(handle); };
    // The state is placed under the short form alone. While the avatar follows "+49 202" it finds
    // an alien entry instead.
    state("202").send(SIPPhoneState::available);
    platform::CurrentValueSubject<std::int64_t> rule(2);
    auto s = numbers.sources();
    s.numberRuleChanges = [&] { return rule.publisher(); };
    auto source = app::ContactAvatarViewDataSource::make(
        key(1, "Ben", "202"), {app::ContactAvatarViewDataSource::OnlineStateType::phone}, s);
    pump();
    // An entry appears in the map when someone asks for it. Its presence proves which form the
    // avatar looked up.
    ASSERT_TRUE(numbers.states.count("+49 202")) << "under the default limit 202 is an external number";
    EXPECT_EQ(source->statePublisher().value().state, AvatarState::alienUser);

    // The limit changes before the signal is sent, so that normalising the number in answer to it
    // already meets the new rule.
    limit = 5;
    rule.send(5);
    pump();
    EXPECT_EQ(source->statePublisher().value().state, AvatarState::available);
    state("+49 202").send(SIPPhoneState::offline);
    pump();
    EXPECT_EQ(source->statePublisher().value().state, AvatarState::available) << "the old form is left";
    // The previous check could also pass if nothing were followed at all. This change under the
    // short form shows that the new subscription is live.
    state("202").send(SIPPhoneState::unavailable);
    pump();
    EXPECT_EQ(source->statePublisher().value().state, AvatarState::onPhone);
}

// A key drawn while the number library is still being built follows its
// number as written; once the library is there it follows the normalised
// form, under which the PBX's states are kept.
TEST_F(Kurzwahlen, AvatarFollowsTheKeysNormalisedNumberOnceTheLibraryIsBuilt) {
    using namespace std::chrono_literals;
    auto folder = testsupport::TempDir::create("kurzwahl-library");
    std::promise<void> release;
    // A std::function needs a callable that can be copied. The lambda below therefore captures a
    // shared_future, since a plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    // The centre, like the folder and the future, is declared before the formatter that uses it
    // and is thus destroyed after it.
    platform::NotificationCenter center;
    framework::NumberFormatter::Options options;
    options.cacheFile = folder->path() / "numbers.vl";
    options.notificationCenter = &center;
    options.openLibrary = [released]() -> const i18n::phonenumbers::PhoneNumberUtil* {
        // Holds the build back until the test has seen the state before it. The five-second bound
        // lets the build go on even if the promise is never fulfilled.
        released.wait_for(5s);
        return framework::NumberFormatter::processLibrary();
    };
    // With a limit of 2, "202" is external, so the written form and the normalised form differ and
    // the change between them can be seen.
    AvatarNumbers numbers(std::move(options), [](std::string_view number) { return number.size() <= 2; });
    numbers.state("+49 202").send(SIPPhoneState::available);
    auto s = numbers.sources();
    // The source hands over what to do once the library exists. The returned observer token ties
    // that reaction to whoever keeps it.
    s.numberLibraryBuilt = [&](std::function<void()> then) {
        return center.addObserver(framework::NumberFormatter::kDidBuildLibrary,
                                  [then](const platform::Notification&) { then(); });
    };
    auto source = app::ContactAvatarViewDataSource::make(
        key(1, "Ben", "202"), {app::ContactAvatarViewDataSource::OnlineStateType::phone}, s);
    pump();
    EXPECT_EQ(source->statePublisher().value().state, AvatarState::alienUser) << "followed before the build";

    release.set_value();
    // One pump is not enough here, because the notification comes only when the build has ended.
    // The deadline turns a notification that never comes into a failed check below.
    for (auto until = std::chrono::steady_clock::now() + 5s;
         source->statePublisher().value().state != AvatarState::available && std::chrono::steady_clock::now() < until;)
        pump();
    EXPECT_EQ(source->statePublisher().value().state, AvatarState::available);
}

TEST_F(Kurzwahlen, AvatarPictureFollowsTheSettingsAtCreation) {
    struct Case {
        bool show;
        bool extended;
        bool expectPicture;
    };
    const auto picture = std::make_shared<const framework::ImageData>(framework::ImageData{{1, 2, 3}, {}});
    // Just one of the three combinations has both settings on. Turning either one off must prevent
    // the lookup itself, not merely hide its result.
    for (const auto& c : std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false}}) {
        SCOPED_TRACE(std::to_string(c.show) + std::to_string(c.extended));
        int lookups = 0;
        app::ContactAvatarViewDataSource::Sources s;
        s.showImageInAvatar = [&] { return c.show; };
        s.extendedImageMapping = [&] { return c.extended; };
        s.addressBookImage = [&](framework::Contact&) {
            ++lookups;
            return picture;
        };
        // No pump follows: the picture is settled while the source is being made.
        auto source = app::ContactAvatarViewDataSource::make(key(1, "Ann", "201"), {}, s);
        EXPECT_EQ(source->avatarImage() != nullptr, c.expectPicture);
        EXPECT_EQ(lookups, c.expectPicture ? 1 : 0) << "the address book is asked only when both are on";
        EXPECT_EQ(source->statePublisher().value().state, AvatarState::offline) << "no kinds: offline";
    }
}

TEST_F(Kurzwahlen, GridDialsPicksUpFillsTheKeypadAndShowsClippedHostileCaptions) {
    // The phone of key 2 is ringing, so the same key can go to the keypad or be picked up,
    // depending on the pickup flag set later.
    phone["202"] = SIPPhoneState::ringing;
    auto ringing = key(2, "Ben", "202");
    ringing->setEstimatedFullNumber("+4930202");
    auto direct = key(1, "Ann", "201");
    direct->dialNow = true;
    // The caption is far wider than a key and ends with a right-to-left override character. The
    // empty number makes the key impossible to dial.
    auto hostile = key(3, std::string(10000, 'W') + "\u202Eevil", "");
    auto& screen = showGrid({direct, ringing, hostile, key(4, "Cem", "203")});
    auto* view = screen.collectionView();
    ASSERT_EQ(view->model()->rowCount(), 4);
    EXPECT_EQ(view->model()->index(0, 0).data(app::KurzwahlItemModel::cornersRole).toUInt(),
              unsigned(app::cornerTopLeft | app::cornerTopRight));

    // A click dials after the double-click time.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    // Right after the click nothing may have been dialled, since a second click could still turn
    // it into a double click.
    EXPECT_TRUE(dials.empty());
    ASSERT_TRUE(waitFor([&] {
        QApplication::processEvents();
        return !dials.empty();
    }));
    EXPECT_EQ(dials[0].target, "201");
    EXPECT_FALSE(dials[0].forceAsk);

    screen.dialKey(1);  // ringing, pick-up off: the keypad
    EXPECT_EQ(keypad, std::vector<std::string>{"202"});
    pickup = true;
    screen.dialKey(1);
    ASSERT_EQ(dials.size(), 2u);
    // A pick-up dials the estimated full number and passes the stored one along as the internal
    // number. The menu's call below uses the stored number alone, on the same ringing key.
    EXPECT_EQ(dials[1].target, "+4930202");
    EXPECT_EQ(dials[1].internal, std::optional<std::string>("202"));
    EXPECT_TRUE(dials[1].forceAsk && dials[1].ringing);

    // The menu's call always calls the stored number.
    std::unique_ptr<QMenu> menu(screen.makeContextMenu(1));
    ASSERT_TRUE(menu);
    auto* call = menu->findChild<QAction*>(QStringLiteral("call"));
    ASSERT_TRUE(call);
    call->trigger();
    ASSERT_EQ(dials.size(), 3u);
    EXPECT_EQ(dials[2].target, "202");
    EXPECT_FALSE(dials[2].forceAsk || dials[2].ringing);
    menu->findChild<QAction*>(QStringLiteral("showHistoryInNewWindow"))->trigger();
    EXPECT_EQ(timelines, (std::vector<std::pair<std::string, bool>>{{"Ben", true}}));
    // Four keys have rows 0 to 3. A row beyond them gives no menu instead of an empty one.
    EXPECT_EQ(screen.makeContextMenu(9), nullptr);

    // A double click opens the history in a window of its own and dials
    // nothing; the detail button opens it in an existing one.
    const QRect cem = view->visualRect(view->model()->index(3, 0));
    // A point a third of the way in is used because the detail button has its own area in the key
    // and its own effect.
    const QPoint onCem(cem.left() + cem.width() / 3, cem.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onCem);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onCem);
    // Waiting past the double-click time gives a dial left pending by the first click the chance
    // to fire. Without the wait, the unchanged dial count would prove nothing.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, app::KurzwahlCellDelegate::detailButtonRect(cem).center());
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(timelines, (std::vector<std::pair<std::string, bool>>{{"Ben", true}, {"Cem", true}, {"Cem", false}}));
    EXPECT_EQ(dials.size(), 3u);
    EXPECT_EQ(keypad.size(), 1u);

    // A hostile caption with no number: drawn inside its key, dials nothing.
    screen.dialKey(2);
    // Both ways of calling are tried, the click's and the menu's, because each has to notice the
    // empty number itself.
    screen.callStoredNumber(2);
    EXPECT_EQ(dials.size(), 3u);
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_LE(view->visualRect(view->model()->index(2, 0)).width(), view->viewport()->width());
}

// A long grid holds a key reference and an empty slot per key; a row's
// presence and avatar state are made when the row is first drawn.
TEST(KurzwahlRows, TenThousandKeysHoldNoRowStateUntilDrawn) {
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    constexpr int kKeys = 10000;
    // No callback is set in these sources, so reading the rows below also shows that a key can be
    // displayed without them.
    const auto sources = std::make_shared<const app::KurzwahlItemSources>();
    std::vector<app::KurzwahlItemRef> items;
    for (int i = 0; i < kKeys; ++i) {
        auto key = framework::Kurzwahl::make();
        key->buttonID = i + 1;
        key->setName("Key " + std::to_string(i));
        key->setNumber(std::to_string(200 + i));
        items.push_back(std::make_shared<app::KurzwahlKeyItem>(key, sources));
    }
    app::KurzwahlItemModel model;
    // The reading is taken after the items are built and they are moved into the model, so the
    // difference is the model's own share. At 40 bytes a key the bound is 400,000 bytes in total.
    const long long before = heapInUse();
    model.reload(std::move(items), 2, true);
    EXPECT_LT((heapInUse() - before) / kKeys, 40) << "bytes per key";
    ASSERT_EQ(model.rowCount(), kKeys);
    EXPECT_EQ(model.index(kKeys - 1).data(Qt::DisplayRole).toString(), "Key 9999");
    // The last key has index 9999, and its number is 200 + 9999.
    EXPECT_EQ(model.index(kKeys - 1).data(app::KurzwahlItemModel::numberRole).toString(), "10199");
    EXPECT_EQ(model.index(3).data(app::KurzwahlItemModel::statusTextRole).toString(), "");
    EXPECT_FALSE(model.index(4).data(app::KurzwahlItemModel::statusColorRole).isValid());
    EXPECT_EQ(model.itemAt(kKeys - 1)->name(), "Key 9999");
    EXPECT_EQ(model.itemAt(kKeys), nullptr);
}

// The grid's list adapts every key of a full grid (72 000 at a large PBX):
// an item allocated per key, and its reference kept beside the shown one,
// cost more than the grid's rows. The items share one block and each shown
// reference points into it.
TEST_F(Kurzwahlen, TenThousandKeysCostTheGridsListOneBlockAndAShownReferencePerKey) {
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    constexpr int kKeys = 10000;
    std::vector<Kurzwahl::Ptr> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(key(i + 1, "Key " + std::to_string(i), std::to_string(200 + i)));
    // The keys and the vector holding them are already counted here. What follows is the cost of
    // publishing and adapting them.
    const long long before = heapInUse();
    auto model = makeModel(keys);
    // The fixture's copy of the published list (16 bytes a key), an item
    // (three pointers) and a shown reference: 72 bytes a key.
    EXPECT_LT((heapInUse() - before) / kKeys, 80) << "bytes per key";
    ASSERT_EQ(model->currentListElements.value().size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(model->currentListElements.value().back()->name(), "Key 9999");
    // The item hands back the very pointer that was published, so the list refers to the key and
    // does not copy it.
    EXPECT_EQ(model->currentListElements.value().back()->kurzwahl(), keys.back());

    // A shown item outlives a new list and the model that made it.
    const auto kept = model->currentListElements.value().front();
    // The new list replaces the shown one and the reset then drops the model, so kept is the only
    // reference to the old item that the test still holds.
    published.send(std::vector<Kurzwahl::Ptr>{key(1, "Zed", "209")});
    pump();
    model.reset();
    EXPECT_EQ(kept->name(), "Key 0");
    EXPECT_EQ(kept->number(), "200");
}

TEST_F(Kurzwahlen, GridColumnsScopesSearchAndDrops) {
    presence["maria@chat"] = PEP{PEP::Kind::away, std::string("Lunch")};
    auto& screen = showGrid({key(1, "Maria", "201", "maria@chat"), key(2, "Amadeus", "202"), key(3, "Bob", "203")});
    EXPECT_EQ(screen.numberOfKurzwahlenPerLine(), 2);
    // A drawn key follows its user's presence.
    screen.itemModel()->index(0).data(app::KurzwahlItemModel::statusTextRole);
    // The first read of the text merely notes that the row is drawn. The presence is looked up
    // from the queue, so the text is there on the second read.
    pump();
    EXPECT_EQ(screen.itemModel()->index(0).data(app::KurzwahlItemModel::statusTextRole).toString(), "Lunch");
    EXPECT_EQ(screen.itemModel()->index(1).data(app::KurzwahlItemModel::statusTextRole).toString(), "");
    EXPECT_EQ(screen.scopeButtons()->buttons().size(), 4);
    auto* menu = screen.editButton()->menu();
    ASSERT_TRUE(menu);
    // The column choices are the checkable entries of the menu, one column first and two second.
    QList<QAction*> columns;
    for (auto* action : menu->actions())
        if (action->isCheckable()) columns << action;
    ASSERT_EQ(columns.size(), 2);
    EXPECT_TRUE(columns[1]->isChecked());
    columns[0]->trigger();
    pump();
    // The choice acts at once on the layout: with one column the first key loses its top right
    // corner.
    EXPECT_EQ(screen.numberOfKurzwahlenPerLine(), 1);
    EXPECT_EQ(screen.itemModel()->index(0).data(app::KurzwahlItemModel::cornersRole).toUInt(),
              unsigned(app::cornerTopLeft));
    columns.clear();  // the menu is made anew for the new setting
    for (auto* action : menu->actions())
        if (action->isCheckable()) columns << action;
    ASSERT_EQ(columns.size(), 2);
    EXPECT_TRUE(columns[0]->isChecked());
    EXPECT_FALSE(columns[1]->isChecked());

    // Search and scope hide keys and stop the drag; Escape brings both back.
    EXPECT_TRUE(screen.collectionView()->dragEnabled());
    QTest::keyClicks(screen.searchField(), "ma");
    pump();
    EXPECT_EQ(screen.itemModel()->rowCount(), 2);
    EXPECT_FALSE(screen.collectionView()->dragEnabled());
    // The drop is called directly, past the view that has dragging switched off, to show that the
    // move itself is refused too.
    screen.performDrop(0, 1);
    EXPECT_TRUE(saves.empty());
    QTest::keyClick(screen.searchField(), Qt::Key_Escape);
    pump();
    EXPECT_EQ(screen.itemModel()->rowCount(), 3);
    EXPECT_TRUE(screen.collectionView()->dragEnabled());
    // Scope 1 filters the keys without any search text, and that alone must stop the drag.
    screen.selectScope(1);
    pump();
    EXPECT_FALSE(screen.collectionView()->dragEnabled());
    // This also brings the scope back to all keys. Otherwise the drop of key 0 further down would
    // be refused.
    screen.cancelSearch();
    pump();

    // A drop from elsewhere, or of two keys, is refused.
    auto* grid = static_cast<app::KurzwahlGridView*>(screen.collectionView());
    // The events are made by hand and so have no source widget in the program. The second text
    // also names two keys on two lines.
    QMimeData one, two;
    one.setText(QStringLiteral("Kzw1kzw201"));
    two.setText(QStringLiteral("Kzw1kzw201\nKzw2kzw202"));
    QDropEvent foreign(QPointF(10, 10), Qt::MoveAction, &one, Qt::LeftButton, {});
    EXPECT_FALSE(grid->acceptsDrag(foreign));
    QDropEvent twoKeys(QPointF(10, 10), Qt::MoveAction, &two, Qt::LeftButton, {});
    EXPECT_FALSE(grid->acceptsDrag(twoKeys));

    screen.performDrop(0, 2);
    ASSERT_EQ(saves.size(), 1u);
    // Maria moved from the first place to the last and takes the id of that place, as in the
    // reorder test.
    EXPECT_EQ(saves[0], (std::vector<std::pair<std::int64_t, std::string>>{{1, "Amadeus"}, {2, "Bob"}, {3, "Maria"}}));

    chatOff = true;
    // The flag is set before a new grid is made. This call destroys the first window, so the
    // checks go through off from here on.
    auto& off = showGrid({key(1, "Maria", "201")});
    off.viewModel().updateCurrentList();
    pump();
    EXPECT_EQ(off.scopeButtons()->buttons().size(), 2);
    EXPECT_TRUE(static_cast<app::KurzwahlCellDelegate*>(off.collectionView()->itemDelegate())->chatDisabled());
}

// A repaint of the whole window draws every shown key at once: the paint
// itself looks up no chat user and makes no avatar, the drawn keys follow
// their presence and get their avatars from the main queue afterwards, and
// a reload drops the wishes of its old rows.
TEST_F(Kurzwahlen, DrawnKeysFollowPresenceAfterThePaintNotInIt) {
    std::vector<app::KurzwahlItemRef> items;
    auto itemSources = sources();
    int avatarsMade = 0;
    itemSources->avatar = [&avatarsMade](const Kurzwahl::Ptr&, bool) -> framework::AvatarDataSourceRef {
        // The request is counted although no avatar is returned. The test is about when the
        // question is asked, not about the picture.
        ++avatarsMade;
        return nullptr;
    };
    for (int i = 0; i < 12; ++i) {
        const std::string user = "user" + std::to_string(i) + "@chat";
        presence[user] = PEP{PEP::Kind::away, "Away " + std::to_string(i)};
        items.push_back(std::make_shared<app::KurzwahlKeyItem>(
            key(i + 1, "Key " + std::to_string(i), std::to_string(200 + i), user), itemSources));
    }
    app::KurzwahlItemModel model;
    model.reload(items, 2, true);
    for (int row = 0; row < model.rowCount(); ++row) {
        // Reading the two roles stands in for painting the row: the status text needs the presence
        // and the initials need the avatar.
        EXPECT_EQ(model.index(row).data(app::KurzwahlItemModel::statusTextRole).toString(), "");
        model.index(row).data(app::KurzwahlItemModel::initialsRole);
    }
    EXPECT_EQ(presenceLookups, 0) << "the paint looked chat users up";
    EXPECT_EQ(avatarsMade, 0) << "the paint made avatars";
    // The noted rows are served here: twelve rows, twelve lookups and twelve avatars, none of them
    // twice.
    pump();
    EXPECT_EQ(presenceLookups, 12);
    EXPECT_EQ(avatarsMade, 12);
    EXPECT_EQ(model.index(11).data(app::KurzwahlItemModel::statusTextRole).toString(), "Away 11");

    presenceLookups = 0;
    model.reload(items, 2, true);
    model.index(0).data(app::KurzwahlItemModel::statusTextRole);
    // Row 0 holds the same key before and after this reload. Its waiting request is dropped all
    // the same, because it belongs to the rows of the earlier reload.
    model.reload({items.begin(), items.begin() + 2}, 2, true);
    pump();
    EXPECT_EQ(presenceLookups, 0) << "a row gone with a reload was followed";
    // Drawing a row of the new list registers it afresh, and one lookup follows for that row
    // alone.
    model.index(1).data(app::KurzwahlItemModel::statusTextRole);
    pump();
    EXPECT_EQ(presenceLookups, 1);
    EXPECT_EQ(model.index(1).data(app::KurzwahlItemModel::statusTextRole).toString(), "Away 1");
}

// Scrolled through from top to end, a long grid keeps the presence and
// avatar of the keys drawn last only: a key scrolled far away lets its
// subscriptions go, and drawn again it follows its user again.
TEST_F(Kurzwahlen, TenThousandKeysScrolledThroughKeepTheStateOfTheLastDrawnOnly) {
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    constexpr int kKeys = 10000;
    constexpr int kPage = 40;  // keys a page of the grid shows
    presence["maria@chat"] = PEP{PEP::Kind::away, std::string("Lunch")};
    const auto itemSources = sources();
    std::vector<app::KurzwahlItemRef> items;
    // The keys share one chat user, but each lookup makes a subject of its own. Subscriptions kept
    // for rows scrolled away would therefore still add up in the heap.
    for (int i = 0; i < kKeys; ++i)
        items.push_back(std::make_shared<app::KurzwahlKeyItem>(
            key(i + 1, "Key " + std::to_string(i), std::to_string(200 + i), "maria@chat"), itemSources));
    app::KurzwahlItemModel model;
    model.reload(std::move(items), 2, true);
    pump();
    const long long before = heapInUse();
    const auto drawPage = [&](int first) {
        // The minimum keeps a last, partly filled page inside the list. With 10,000 keys and 40 to
        // a page, the 250 pages come out even.
        for (int row = first; row < std::min(first + kPage, kKeys); ++row) {
            model.index(row).data(app::KurzwahlItemModel::statusTextRole);
            model.index(row).data(app::KurzwahlItemModel::avatarStateRole);
        }
        // The pump after a page lets its rows start following before the next page is drawn, as in
        // real scrolling.
        pump();
    };
    for (int first = 0; first < kKeys; first += kPage) drawPage(first);
    // The growth is divided by the number of keys, not by the rows that still hold state, so state
    // kept for every row would exceed the bound.
    EXPECT_LT((heapInUse() - before) / kKeys, 40) << "bytes per key kept once every key was drawn";
    EXPECT_EQ(model.index(kKeys - 1).data(app::KurzwahlItemModel::statusTextRole).toString(), "Lunch");

    presenceLookups = 0;
    drawPage(0);
    // Forty lookups for forty rows mean that none of the first page's subscriptions had survived
    // the scrolling.
    EXPECT_EQ(presenceLookups, kPage) << "the first page, drawn again, follows its users again";
    EXPECT_EQ(model.index(0).data(app::KurzwahlItemModel::statusTextRole).toString(), "Lunch");
    EXPECT_TRUE(model.index(0).data(app::KurzwahlItemModel::statusColorRole).isValid());
}

TEST_F(Kurzwahlen, SignedOutTheLoaderSetsTheErrorAndAsksNothing) {
    start(false);
    // Requests made while the fixture started are discarded, so the empty list checked at the end
    // speaks for the loader alone.
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    auto signedOut = app::KurzwahlListViewModel::make(nullptr, app::KurzwahlListViewModel::Services::program(service));
    // The error is delivered through the queue, so the test pumps until it is there instead of
    // reading it straight after making the model.
    ASSERT_TRUE(waitFor([&] {
        pump();
        return signedOut->errorMessage.value().has_value();
    }));
    EXPECT_EQ(*signedOut->errorMessage.value(), framework::QVServiceManagerError::noUserData().localizedDescription());
    EXPECT_TRUE(pbxRequestsTo("GET", kQuickDiallings).empty());
}

TEST_F(Kurzwahlen, LoaderUsesAListCachedWithinFiveDaysUntilTheReloadCommand) {
    start();
    // The list is stored with a time 96 hours in the past, inside the five days for which it is
    // used without asking the server.
    ASSERT_TRUE(cacheManager->cache(std::vector<Kurzwahl::Ptr>{key(1, "Cached", "201")}, std::nullopt,
                                    now.load() - std::chrono::hours(24 * 4)));
    // The server offers the same key under another caption. Which caption is shown then tells
    // whether the list came from the cache or from a request.
    ASSERT_TRUE(route("GET", kQuickDiallings, 200, "[" + quickDialJson(*key(1, "Fresh", "201")) + "]"));
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    auto model = app::KurzwahlListViewModel::make(nullptr, app::KurzwahlListViewModel::Services::program(service));
    model->reloadDataFromServer(false);
    pump();
    EXPECT_TRUE(pbxRequestsTo("GET", kQuickDiallings).empty()) << "a four-day-old list is fresh";

    // The grid is made with no services of its own and never shown. It is there to turn the
    // command into a forced load of the shared model.
    app::KurzwahlCollectionViewController grid(model, {});
    grid.performAction("refreshCommand:");
    ASSERT_TRUE(waitFor([&] {
        pump();
        return !model->unfiltered().empty() && model->unfiltered().front().name() == "Fresh";
    }));
    EXPECT_EQ(pbxRequestsTo("GET", kQuickDiallings).size(), 1u);
}

// Adds the editor to the fixture and works against the server. A test calls start() first, seeds
// the rows through showEditor(), sets the reply with answerWith() before it triggers a save, and
// calls waitSaved() before it looks at the result.
class KurzwahlEditor : public Kurzwahlen {
protected:
    app::KurzwahlEditTableViewController& showEditor(const std::vector<Kurzwahl::Ptr>& keys) {
        // The editor takes its rows from the service's last cached list, so that list is set
        // before the editor is made.
        service->kurzwahlManager().setLastCachedKurzwahl(keys);
        window = std::make_unique<QMainWindow>();
        editor = new app::KurzwahlEditTableViewController(editorStore());
        window->setCentralWidget(new app::QVNavigationController(editor));
        window->resize(480, 700);
        window->show();
        pump();
        return *editor;
    }
    void answerWith(const std::vector<Kurzwahl::Ptr>& keys, int status = 200) {
        std::string body = "[";
        // A comma goes before each entry but the first, which keeps the array valid for one key
        // and for none.
        for (std::size_t i = 0; i < keys.size(); ++i) body += (i ? "," : "") + quickDialJson(*keys[i]);
        // A status other than 200 answers with an empty object whatever keys were passed. A
        // failing ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_TRUE(route("POST", kQuickDiallings, status, status == 200 ? body + "]" : "{}"));
    }
    bool waitSaved() {
        return waitFor([&] {
            loop->runPending();
            QApplication::processEvents();
            // Saving must have begun before this is called: with no save under way the condition
            // holds at once.
            return !editor->saving();
        });
    }
    static QMessageBox* alert(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            // The alert may be a top-level widget or a child of one, so both are tried. The name
            // is compared again because a top-level box can be a different alert.
            if (!box) box = top->findChild<QMessageBox*>(QString::fromLatin1(name));
            if (box && box->objectName() == QLatin1String(name)) return box;
        }
        return nullptr;
    }
    std::vector<std::pair<std::int64_t, std::string>> rows() const {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (const auto& k : editor->kurzwahlen()) out.emplace_back(k->buttonID, k->name());
        return out;
    }
    app::KurzwahlEditTableViewController* editor = nullptr;
};

TEST_F(KurzwahlEditor, NewIdsEditMoveDeleteAndARefusedSaveAtTheServer) {
    start();
    auto& screen = showEditor({key(4, "D", "204"), key(1, "A", "201"), key(2, "B", "202")});
    // The keys were given as 4, 1, 2 and appear ordered by id.
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "A"}, {2, "B"}, {4, "D"}}));
    auto* form = screen.openKeyEditor(-1);
    ASSERT_TRUE(form && form->kurzwahl);
    // A row of -1 asks for a new key. It gets the lowest id not in use, and with 1, 2 and 4 taken
    // that is 3.
    EXPECT_EQ(form->kurzwahl->buttonID, 3);
    // A window for the form, headed: as big as the list's window it showed
    // five fields in 480 x 700 pixels without a word of what it was for.
    pump();
    EXPECT_EQ(form->navigationItem().title.toStdString(), framework::L10n::createKurzwahl());
    auto* sheet = uikit::Presentation::of(form);
    ASSERT_NE(sheet, nullptr);
    EXPECT_LT(sheet->height(), 500) << sheet->width() << "x" << sheet->height();
    // A scroll range of zero means that the table fits the sheet as it stands.
    EXPECT_EQ(form->tableView()->verticalScrollBar()->maximum(), 0) << "every field shows";
    // The new key was never saved, so id 3 must not turn up in the rows or in the requests below.
    form->dismissSelf();
    pump();

    // Edit: the copy replaces the key with its id; the published key is untouched.
    auto edited = screen.openKeyEditor(1);
    EXPECT_EQ(edited->navigationItem().title.toStdString(), framework::L10n::kurzwahlEntryEditTitle());
    edited->kurzwahl->setName("Bea");
    // The reply is set before the save. The rows afterwards are what the server returned, so it
    // has to contain the edit.
    answerWith({key(1, "A", "201"), key(2, "Bea", "202"), key(4, "D", "204")});
    edited->saveKurzwahl();
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "A"}, {2, "B"}, {4, "D"}}))
        << "the rows wait for the server's answer";
    ASSERT_TRUE(waitSaved());
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "A"}, {2, "Bea"}, {4, "D"}}));
    auto sent = pbxRequestsTo("POST", kQuickDiallings);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sentKeys(sent[0].body), (std::vector<std::pair<std::int64_t, std::string>>{{1, "A"}, {2, "Bea"}, {4, "D"}}))
        << sent[0].body;

    // Move the first key to the end: one list, ids renumbered.
    answerWith({key(1, "Bea", "202"), key(2, "D", "204"), key(4, "A", "201")});
    screen.moveKey(0, 99);  // past the last key: clamped to it
    ASSERT_TRUE(waitSaved());
    sent = pbxRequestsTo("POST", kQuickDiallings);
    ASSERT_EQ(sent.size(), 2u);
    // The places keep their ids 1, 2 and 4 and the gap is not closed: A moves to the last place
    // and takes 4 from D, which becomes 2.
    EXPECT_EQ(sentKeys(sent[1].body),
              (std::vector<std::pair<std::int64_t, std::string>>{{1, "Bea"}, {2, "D"}, {4, "A"}}));

    // A refused delete alerts in a sentence and never changes the rows; the
    // next delete removes the key the user picked.
    answerWith({}, 500);
    screen.deleteKey(0);
    // The row is still there while the request is under way, so nothing has to be put back when
    // the server refuses.
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "Bea"}, {2, "D"}, {4, "A"}}));
    ASSERT_TRUE(waitSaved());
    auto* refused = alert("kurzwahlSaveError");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->informativeText().toStdString(), framework::L10n::kurzwahlSaveFailed());
    refused->close();
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "Bea"}, {2, "D"}, {4, "A"}}));
    answerWith({key(1, "Bea", "202"), key(4, "A", "201")});
    screen.deleteKey(1);
    ASSERT_TRUE(waitSaved());
    sent = pbxRequestsTo("POST", kQuickDiallings);
    // A delete does not renumber: Bea keeps 1 and A keeps 4. The last request is read because the
    // refused one was sent before it.
    EXPECT_EQ(sentKeys(sent.back().body), (std::vector<std::pair<std::int64_t, std::string>>{{1, "Bea"}, {4, "A"}}));
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "Bea"}, {4, "A"}}));
}

TEST_F(KurzwahlEditor, CancelSendsNothingAndAnEmptyNumberAlerts) {
    start();
    auto shared = key(1, "Ann", "201");
    auto& screen = showEditor({shared});
    auto* form = screen.openKeyEditor(0);
    pump();
    // The form works on its own copy. The check below reads the key object that was handed to the
    // editor, which would show a caption written through.
    form->kurzwahl->setName("Typed");
    form->dismissSelf();
    pump();
    EXPECT_EQ(shared->name(), "Ann") << "the grid's key keeps its caption";
    EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "Ann"}}));

    auto* empty = screen.openKeyEditor(-1);
    pump();
    empty->kurzwahl->setName("No number");
    // The missing number is noticed before anything is sent, so no reply had to be set for this
    // save.
    empty->saveKurzwahl();
    pump();
    EXPECT_TRUE(alert("emptyKurzwahlAlert"));
    EXPECT_TRUE(pbxRequestsTo("POST", kQuickDiallings).empty());
}

// A full grid's worth of keys and more: the editor paints the rows it
// shows, so its widgets stay as many as with two keys, a key far down opens
// and saves, and each save changes the list view once at most.
TEST_F(KurzwahlEditor, TenThousandKeysKeepTheWidgetsAndAKeyFarDownOpensAndSaves) {
    start();
    // The editor pointer is read at each call, so the count always belongs to the editor shown
    // last and not to the one it replaced.
    const auto widgets = [&] { return editor->findChildren<QWidget*>().size(); };
    showEditor({key(1, "A", "201"), key(2, "B", "202")});
    const auto fewKeys = widgets();

    std::vector<Kurzwahl::Ptr> keys;
    // Number and id differ by 1000, which gives key 7000 the number 8000 used in the reply below.
    for (int i = 1; i <= 10000; ++i) keys.push_back(key(i, "Key " + std::to_string(i), std::to_string(1000 + i)));
    auto& screen = showEditor(keys);
    auto* list = screen.keyList();
    ASSERT_EQ(list->model()->rowCount(), 10000);
    EXPECT_EQ(widgets(), fewKeys) << "no widget per key";

    // The spy is attached after the list was filled, so the reset of that first filling is not
    // counted.
    QSignalSpy resets(screen.keyModel(), &QAbstractItemModel::modelReset);
    const QModelIndex far = list->model()->index(6999, 0);
    // The row has to be scrolled into view before its rectangle is taken, or the click would miss
    // the visible part of the list.
    list->scrollTo(far);
    pump();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(far).center());
    pump();
    app::KurzwahlDetailansichtViewController* form = nullptr;
    // The form is shown in a window of its own, so it is looked for under the top-level widgets
    // and not inside the editor.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!form) form = top->findChild<app::KurzwahlDetailansichtViewController*>();
    ASSERT_TRUE(form && form->kurzwahl);
    EXPECT_EQ(form->kurzwahl->buttonID, 7000);
    EXPECT_EQ(widgets(), fewKeys) << "scrolled far down";

    form->kurzwahl->setName("Seven");
    // The vector is copied but its keys are shared. Putting a new key at 6999 therefore leaves the
    // object in keys unchanged.
    auto renamed = keys;
    renamed[6999] = key(7000, "Seven", "8000");
    answerWith(renamed);
    form->saveKurzwahl();
    ASSERT_TRUE(waitSaved());
    auto sent = pbxRequestsTo("POST", kQuickDiallings);
    ASSERT_EQ(sent.size(), 1u);
    const auto sentList = sentKeys(sent[0].body);
    ASSERT_EQ(sentList.size(), 10000u);
    // Ids start at 1 and positions at 0, so key 7000 is entry 6999, and its neighbours are sent
    // along with it.
    EXPECT_EQ(sentList[6999], (std::pair<std::int64_t, std::string>{7000, "Seven"}));
    EXPECT_EQ(list->model()->index(6999, 0).data().toString(), QStringLiteral("Seven"));
    EXPECT_EQ(resets.count(), 0) << "an edit repaints the row, the list stays";

    // Delete on the selected last key: one reset, for the shorter list.
    const QModelIndex last = list->model()->index(9999, 0);
    list->scrollTo(last);
    // The Delete key acts on the current row, so scrolling to the last key is not enough to select
    // it.
    list->setCurrentIndex(last);
    renamed.pop_back();
    answerWith(renamed);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(waitSaved());
    sent = pbxRequestsTo("POST", kQuickDiallings);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sentKeys(sent[1].body).size(), 9999u);
    EXPECT_EQ(list->model()->rowCount(), 9999);
    // The spy has counted since before the edit, so this single reset belongs to the delete.
    EXPECT_EQ(resets.count(), 1);
}

// Where a dragged key lands: on a key, that key; below them all, the last;
// another kind of drag moves nothing.
TEST(KurzwahlKeyList, ADropLandsOnAKeyClampedToTheKeys) {
    app::KurzwahlKeyListModel model;
    model.setKeys({key(1, "A", "1"), key(2, "B", "2"), key(3, "C", "3")});
    model.setMovable(true);
    std::vector<std::pair<int, int>> moves;
    model.onMove = [&](int source, int destination) { moves.emplace_back(source, destination); };
    // The data comes from the model itself, which marks it as a drag of its own. The plain text
    // "0" tried later lacks that mark and is refused, although it looks like a row.
    std::unique_ptr<QMimeData> first(model.mimeData({model.index(0)}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(model.dropMimeData(first.get(), Qt::MoveAction, -1, -1, model.index(1)));
    // With no key under the pointer, both a row of 7 and a row of -1 mean the end. Among three
    // keys that is position 2.
    EXPECT_TRUE(model.dropMimeData(first.get(), Qt::MoveAction, 7, 0, {}));
    EXPECT_TRUE(model.dropMimeData(first.get(), Qt::MoveAction, -1, -1, {}));
    QMimeData other;
    other.setText(QStringLiteral("0"));
    EXPECT_FALSE(model.dropMimeData(&other, Qt::MoveAction, -1, -1, model.index(1)));
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 2}}));
    EXPECT_EQ(model.rowCount(), 3) << "the owner saves the move; the rows stay until it does";
}

}  // namespace
