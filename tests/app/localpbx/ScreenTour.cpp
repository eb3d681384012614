#include "ScreenTour.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QListView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <typeinfo>

#include "WalkThroughCards.h"
#include "app/Views/NummerEingabeTableViewController.h"
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"
#include "app/Views/RedirectionConfigurationTableViewController.h"
#include "app/Views/RedirectionEditors.h"
#include "app/ViewController/Settings/View/ImpressumViewController.h"
#include "app/ViewController/Settings/View/LicenceViewController.h"
#include "app/ViewController/Settings/View/SettingsDebugViewController.h"
#include "app/ViewController/Settings/View/SettingsInfoTableViewController.h"
#include "app/ViewController/Settings/View/LogViewer/LogFileGroupsView.h"
#include "app/ViewController/Settings/View/LogViewer/LogView.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/Views/ThemeObserved.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "app/ViewController/ChatManagmentViewController.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/ViewController/HostingController.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kontakte/View/NumberEditTableViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/Views/ChatBubbleView.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/ViewController/iPad-Trial/View/SideMenuViewController.h"
#include "app/WalkThrough/SelectCardPage.h"
#include "app/WalkThrough/TextFieldBulletinPage.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "framework/L10n/L10n.h"
#include "platform/NotificationCenter.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sipp.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestPaths.h"
#include "uikit/Bars.h"
#include "uikit/NavigationStack.h"
#include "uikit/SearchField.h"

namespace localpbx {

namespace {

using Clock = std::chrono::steady_clock;
using framework::L10n;

// What a step photographs: the window as a user sees it, and the widget
// that is the screen (its class name goes to screens.tsv).
struct Shot {
    QWidget* picture = nullptr;
    QWidget* screen = nullptr;
    // Overrides the screen's class name (a walkthrough card is no widget).
    std::string className;
    // Only the screen's part of the window: a bar or pane beside others.
    bool cropped = false;
    QRect area() const {
        if (!picture) return {};
        if (!cropped || !screen) return picture->rect();
        return QRect(screen->mapTo(picture, QPoint()), screen->size()).intersected(picture->rect());
    }
};

class Tour;

// One screen of the tour.
struct TourStep {
    std::string name;
    std::string home;
    // Acts as a user would to reach the screen (click a tab, pick a menu
    // item, call from SIPp); asked every 100 ms until it answers true, for
    // 20 s at most. Empty: the program offers no way to the screen yet.
    std::function<bool(Tour&)> reach;
    std::function<Shot(Tour&)> shot;
    // How long reach may take.
    std::chrono::seconds limit{20};
};

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// A screen still shown by a stand-in: a bare widget holding only a label
// with its own name.
bool isPlaceholder(const QWidget* screen) {
    if (!screen) return false;
    const std::string kind = screen->metaObject()->className();
    if (kind != "QWidget") return false;
    const auto labels = screen->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    return labels.size() == 1 && labels.front()->text() == screen->objectName();
}

// The screen a window or container shows: through main windows, popovers,
// navigation stacks, tab bars and single-child wrappers.
QWidget* screenOf(QWidget* widget) {
    for (int depth = 0; widget && depth < 12; ++depth) {
        QWidget* next = nullptr;
        if (auto* window = qobject_cast<QMainWindow*>(widget)) next = window->centralWidget();
        else if (auto* presentation = qobject_cast<uikit::Presentation*>(widget)) next = presentation->screen();
        else if (auto* tabs = qobject_cast<uikit::TabBarController*>(widget)) next = tabs->selectedViewController();
        else if (auto* navigation = qobject_cast<app::QVNavigationController*>(widget))
            next = navigation->topViewController();
        else if (auto* stack = qobject_cast<uikit::NavigationStack*>(widget)) next = stack->top();
        else if (auto* hosting = qobject_cast<app::HostingController*>(widget)) next = hosting->rootView();
        else if (auto* observed = qobject_cast<app::ThemeObserved*>(widget)) next = observed->content();
        else if (!isPlaceholder(widget) && widget->layout() && widget->layout()->count() == 1) {
            // Through wrappers: a bare window widget or a controller holding one controller.
            QWidget* only = widget->layout()->itemAt(0)->widget();
            if (only && (std::string(widget->metaObject()->className()) == "QWidget" ||
                         qobject_cast<uikit::ViewController*>(only)))
                next = only;
        }
        if (!next) break;
        widget = next;
    }
    return widget;
}

std::vector<QWidget*> visibleWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) windows.push_back(top);
    return windows;
}

QWidget* visibleWindowNamed(const char* name) {
    for (QWidget* top : visibleWindows())
        if (top->objectName() == QLatin1String(name)) return top;
    return nullptr;
}

class Tour {
public:
    static constexpr const char* kBenWrites = "Did you get my voicemail?";
    explicit Tour(std::string home) : home_(std::move(home)) {}

    QWidget* mainWindow() const { return visibleWindowNamed("MainWindow"); }
    app::MainViewController* mainController() const {
        auto* window = qobject_cast<QMainWindow*>(mainWindow());
        return window ? window->findChild<app::MainViewController*>() : nullptr;
    }

    // Clicks the main window's tab with that title.
    bool clickTab(const std::string& title) {
        auto* main = mainController();
        auto* tabs = main ? main->embededTabbarController() : nullptr;
        if (!tabs) return false;
        for (auto* controller : tabs->viewControllers()) {
            if (controller->tabBarItem().title != QString::fromStdString(title)) continue;
            auto* button = tabs->itemButton(controller);
            if (!button || !button->isVisible()) return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
        return false;
    }
    Shot selectedTab() {
        auto* main = mainController();
        auto* tabs = main ? main->embededTabbarController() : nullptr;
        return {mainWindow(), tabs ? screenOf(tabs->selectedViewController()) : nullptr, {}};
    }

    // The contacts tab's list screen, and the contact editor shown in a window.
    app::ContactListTableViewController* contactList() const {
        auto* main = mainController();
        return main ? main->contactListController().contentViewController : nullptr;
    }
    static app::ContactEditTableViewController* openEditor() {
        for (QWidget* window : visibleWindows())
            if (auto* editor = window->findChild<app::ContactEditTableViewController*>()) return editor;
        return nullptr;
    }

    // Picks the main window's menu item with that action name.
    bool pickMenuItem(const char* action) {
        auto* window = qobject_cast<QMainWindow*>(mainWindow());
        if (!window) return false;
        for (QAction* item : window->menuBar()->findChildren<QAction*>())
            if (item->objectName() == QLatin1String(action)) {
                item->trigger();
                return true;
            }
        return false;
    }

    // Clicks the settings window's toolbar item `pane`.
    bool showSettingsPane(const char* pane) {
        auto* window = qobject_cast<QMainWindow*>(visibleWindowNamed("SettingsWindow"));
        if (!window) {
            if (!settingsAsked_) settingsAsked_ = pickMenuItem("selectSettings");
            return false;
        }
        auto* bar = window->findChild<QToolBar*>();
        if (!bar) return false;
        for (QAction* item : bar->actions())
            if (item->objectName() == QLatin1String(pane)) {
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(item)))
                    QTest::mouseClick(button, Qt::LeftButton);
                else
                    item->trigger();
                return true;
            }
        return false;
    }
    Shot settingsWindow() {
        auto* window = visibleWindowNamed("SettingsWindow");
        return {window, screenOf(window), {}};
    }

    // The walkthrough card shown now, photographed over the main window.
    Shot card() {
        auto shown = apptest::shownCard();
        return {mainWindow(), nullptr, shown ? demangled(typeid(*shown).name()) : std::string()};
    }

    // Remembers the windows shown now, so that windowOpenedSince() finds
    // the one an action opens.
    void noteWindows() {
        before_.clear();
        for (QWidget* window : visibleWindows()) before_.insert(window);
    }
    QWidget* windowOpenedSince() const {
        for (QWidget* window : visibleWindows())
            if (!before_.count(window)) return window;
        return nullptr;
    }

    // Ben calls Ann (201) through kamailio with SIPp, waits up to a minute
    // for her answer and stays until she hangs up; a try that kamailio
    // refuses (Ann not registered yet) is made again.
    bool benCalls() {
        if (caller_ && !caller_->wait(std::chrono::milliseconds(0))) return true;
        callingSince_ = Clock::now();
        const char* sip = std::getenv(kTourSipVariable);
        if (!sip) return false;
        testsupport::Sipp::Options call;
        call.scenario = testsupport::sourcePath("tests/app/sipp/uac_caller_hung_up.xml").string();
        call.target = sip;
        call.service = "201";
        call.timeout = std::chrono::seconds(120);
        auto started = testsupport::Sipp::start(call);
        caller_ = started ? std::move(*started) : nullptr;
        return false;
    }
    void hangUpCalls() { caller_.reset(); }
    // Whether Ben's call has been up for `time` (it rings: SIPp fails at
    // once when the call is refused or hung up).
    bool calledFor(std::chrono::milliseconds time) const {
        return caller_ && Clock::now() - callingSince_ > time;
    }

    // Ben writes Ann a chat message (a slixmpp peer), once.
    bool benWrites() {
        if (writer_) return true;
        const char* ca = std::getenv(kTourChatCaVariable);
        const char* port = std::getenv(kTourChatPortVariable);
        if (!ca || !port) return false;
        testsupport::ChildProcess::Options peer;
        peer.program = testsupport::python3().string();
        peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", port, "--ca", ca,
                     "--jid", "ben@localhost/desk", "--password", "line-ben-7", "--expect", "0", "--expect-from", "",
                     "--timeout", "20", "--stanza",
                     std::string("<message to='ann@localhost' type='chat' id='tour-1'><body>") + kBenWrites +
                         "</body></message>"};
        auto started = testsupport::ChildProcess::spawn(peer);
        if (started) writer_ = std::move(*started);
        return writer_ != nullptr;
    }
    // Clicks the desktop notification of Ben's message, as the notification
    // server reports a user's click; true once it was clicked.
    bool clickNewestNotification() {
        const char* folder = std::getenv(kTourNotificationsVariable);
        if (!folder) return false;
        std::ifstream record(std::filesystem::path(folder) / "record");
        std::string last;
        for (std::string line; std::getline(record, line);)
            if (line.find("\"id\": ") != std::string::npos && line.find(kBenWrites) != std::string::npos) last = line;
        const auto at = last.find("\"id\": ");
        if (at == std::string::npos) return false;
        const std::string id = last.substr(at + 6, last.find_first_of(",}", at) - at - 6);
        std::ofstream(std::filesystem::path(folder) / "commands", std::ios::app)
            << "{\"signal\": \"ActionInvoked\", \"id\": " << id << ", \"arg\": \"default\"}\n";
        return true;
    }
    static app::PersonalTimelineViewController* shownConversation() {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* screen = qobject_cast<app::PersonalTimelineViewController*>(widget); screen && screen->isVisible())
                return screen;
        return nullptr;
    }

    // What a person sees now: the card's title, else the windows' names.
    static std::string whatShows() {
        if (auto card = apptest::shownCard()) return "card: " + card->title.toStdString();
        std::string windows = "windows:";
        for (QWidget* window : visibleWindows()) {
            windows += " " + (window->objectName().isEmpty() ? std::string(window->metaObject()->className())
                                                             : window->objectName().toStdString());
            if (auto* box = qobject_cast<QMessageBox*>(window)) windows += " (\"" + box->text().toStdString() + "\")";
        }
        return windows;
    }

    // Walkthrough typing, once per card.
    bool typeOnce(const std::string& card, const QString& text) {
        if (!apptest::shownCardIs(card)) return false;
        return apptest::typeIntoCard(text);
    }

    const std::string home_;

private:
    std::set<QWidget*> before_;
    bool settingsAsked_ = false;
    std::unique_ptr<testsupport::Sipp> caller_;
    Clock::time_point callingSince_;
    std::unique_ptr<testsupport::ChildProcess> writer_;
    bool clicked_ = false;

public:
    bool clickOnce() { return clicked_ || (clicked_ = clickNewestNotification()); }
};

// Steps that wait for a card, then photograph it.
TourStep cardStep(const char* name, std::function<std::string()> title) {
    return {name, "fresh", [title](Tour&) { return apptest::shownCardIs(title()); },
            [](Tour& tour) { return tour.card(); }};
}

// A card step in another home than the new install's.
TourStep cardStepIn(const char* home, const char* name, std::function<std::string()> title) {
    auto step = cardStep(name, std::move(title));
    step.home = home;
    return step;
}

// Leaves the current card the way a user does, then waits for `next`.
TourStep cardAfter(const char* name, std::function<bool(Tour&)> leave, std::function<std::string()> next) {
    auto left = std::make_shared<bool>(false);
    return {name, "fresh",
            [leave, next, left](Tour& tour) {
                if (!*left) *left = leave(tour);
                return *left && apptest::shownCardIs(next());
            },
            [](Tour& tour) { return tour.card(); }};
}

bool clickCardAction() {
    auto card = apptest::shownCard();
    if (!card || !card->actionButton() || !card->actionButton()->isEnabled()) return false;
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    return true;
}

QString tourServer() {
    const char* server = std::getenv(kTourServerVariable);
    return QString::fromLocal8Bit(server ? server : "");
}

// --- the screens -------------------------------------------------------------------
//
// To add a screen: add one entry below, in the order a user would meet it,
// in the home it needs ("fresh": the walkthrough of a new install; "ann":
// logged in as Ann, registered at kamailio and signed in at prosody).
//   reach: what the user does to get there (clickTab, pickMenuItem,
//          showSettingsPane, a click on a widget, benCalls ...), asked
//          again every 100 ms until the screen is there; leave it empty
//          while the program offers no way to the screen (the row then
//          says "not reachable").
//   shot:  the window to photograph and the widget that is the screen;
//          screens.tsv lists that widget's class, and "placeholder" while
//          the stand-in widget still shows.
// The call window's panel while one is on screen.
app::MacCurrentCallView* shownCallWindow() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* view = qobject_cast<app::MacCurrentCallView*>(widget);
            view && view->isVisible() && !view->inlineAnswerAndTextButtons())
            return view;
    return nullptr;
}

app::ChatManagmentViewController* shownChatDevices() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<app::ChatManagmentViewController*>(widget); screen && screen->isVisible())
            return screen;
    return nullptr;
}

template <class T>
T* shownWidget() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<T*>(widget); screen && screen->isVisible()) return screen;
    return nullptr;
}

// The shot of a step whose screen is the shown widget of class T, in its window.
template <class T>
Shot shownScreen(Tour& t) {
    QWidget* screen = shownWidget<T>();
    return Shot{screen ? screen->window() : t.mainWindow(), screen, {}};
}

std::vector<TourStep> tourSteps() {
    std::vector<TourStep> steps{
        // A stored login in a keyring behind a session bus that never
        // answers: the window waits for the read, which gives up after 3 s.
        cardStepIn("keyring-silent", "walkthrough-login-pending", [] { return L10n::storedLoginPendingTitle(); }),
        cardStepIn("keyring-silent", "walkthrough-keyring-unreadable",
                   [] { return L10n::walkthroughWelcomeTitleAppname("Calvoria"); }),
        // The walkthrough of a new install, typed as Ann.
        cardStep("walkthrough-welcome", [] { return L10n::walkthroughWelcomeTitleAppname("Calvoria"); }),
        cardAfter("walkthrough-user-name", [](Tour&) { return clickCardAction(); }, [] { return L10n::pleaseInsertUsername(); }),
        // The developers' page, which the debug user name opens above the card.
        {"debug-page", "fresh",
         [typed = std::make_shared<bool>(false)](Tour& t) {
             if (shownWidget<app::SettingsDebugViewController>()) return true;
             if (!*typed) *typed = t.typeOnce(L10n::pleaseInsertUsername(), app::WalkThroughManager::kDebugUserName);
             return false;
         },
         [](Tour& t) { return Shot{t.mainWindow(), shownWidget<app::SettingsDebugViewController>(), {}}; }},
        // The page closed, the debug name erased, Ann's name typed.
        cardAfter("walkthrough-server-choice",
                  [](Tour& t) {
                      QWidget* window = t.mainWindow();
                      auto* page = shownWidget<app::SettingsDebugViewController>();
                      auto* close = page && window ? window->findChild<QToolButton*>(QStringLiteral("done")) : nullptr;
                      if (close && close->isVisible()) {
                          QTest::mouseClick(close, Qt::LeftButton);
                          return false;
                      }
                      auto* card = dynamic_cast<app::TextFieldBulletinPage*>(apptest::shownCard().get());
                      if (card && card->textField()) card->textField()->clear();
                      return t.typeOnce(L10n::pleaseInsertUsername(), "ann");
                  },
                  [] { return L10n::chooseServerMessageText(); }),
        cardAfter("walkthrough-server-entry",
                  [](Tour&) {
                      auto card = apptest::shownCard();
                      if (!card || !card->alternativeButton()) return false;
                      QTest::mouseClick(card->alternativeButton(), Qt::LeftButton);
                      return true;
                  },
                  [] { return L10n::chooseServerMessageText(); }),
        cardAfter("walkthrough-password",
                  [](Tour& t) { return t.typeOnce(L10n::chooseServerMessageText(), tourServer()); },
                  [] { return L10n::pleaseInsertPassword(); }),
        cardAfter("walkthrough-contacts", [](Tour& t) { return t.typeOnce(L10n::pleaseInsertPassword(), "ann-pw"); },
                  [] { return L10n::conctactsPermissionTitle(); }),
        // The address-book question, then the crash-report choice unless the
        // server's settings already made it.
        {"walkthrough-crash-reports", "fresh",
         [](Tour&) {
             apptest::acceptShownMessageBoxes();
             if (apptest::shownCardIs(L10n::conctactsPermissionTitle())) clickCardAction();
             return apptest::shownCardIs(L10n::crashReports()) || apptest::shownCardIs("Calvoria");
         },
         [](Tour& t) { return apptest::shownCardIs(L10n::crashReports()) ? t.card() : Shot{}; }},
        // The last card, once the start it waits for is done (10 s at most).
        {"walkthrough-done", "fresh",
         [shownSince = std::make_shared<std::optional<Clock::time_point>>()](Tour&) {
             auto* choice =
                 dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(apptest::shownCard().get());
             if (choice && choice->accountButtons && !choice->accountButtons->empty()) {
                 (*choice->accountButtons)[0]->click();
                 QTest::mouseClick(choice->actionButton(), Qt::LeftButton);
             }
             if (!apptest::shownCardIs("Calvoria")) return false;
             if (!*shownSince) *shownSince = Clock::now();
             return apptest::shownCard()->isActionButtonEnabled() ||
                    Clock::now() - **shownSince > std::chrono::seconds(10);
         },
         [](Tour& t) { return t.card(); }},

        // The main window, logged in as Ann.
        {"main-history", "ann", [](Tour& t) { return t.clickTab(L10n::history()); },
         [](Tour& t) { return t.selectedTab(); }},
        // The history's filter bar slid in, missed calls only.
        {"main-history-missed", "ann",
         [](Tour& t) {
             auto* main = t.mainController();
             auto* history = main ? main->historyController().contentViewController : nullptr;
             if (!history || !history->isVisible() || history->bubbleItems().empty()) return false;
             if (!history->toggleFilter()) history->showFilterView();
             history->filterView()->segmentedControls().at(0)->segment(1)->click();
             return true;
         },
         [](Tour& t) { return t.selectedTab(); }},
        {"main-contacts", "ann", [](Tour& t) { return t.clickTab(L10n::favorites()); },
         [](Tour& t) { return t.selectedTab(); }},
        // The contacts tab: a search with local and global hits, the
        // editor of a new favourite and its number page (both in a window
        // of their own), then, back in the list, a contact's detail.
        {"contacts-search", "ann",
         [](Tour& t) {
             auto* list = t.contactList();
             if (!list || !list->searchField() || !list->searchField()->isVisible()) return false;
             QTest::keyClicks(list->searchField(), "an");
             return true;
         },
         [](Tour& t) { return t.selectedTab(); }},
        {"contact-editor", "ann",
         [](Tour& t) {
             auto* list = t.contactList();
             if (!list) return false;
             t.noteWindows();
             QTest::mouseClick(list->addButton(), Qt::LeftButton);
             return true;
         },
         [](Tour& t) {
             QWidget* window = t.windowOpenedSince();
             return Shot{window, screenOf(window), {}};
         }},
        {"contact-number-page", "ann",
         [](Tour& t) {
             auto* editor = t.openEditor();
             QWidget* addRow = editor ? editor->tableView()->cellAt({2, 0}) : nullptr;
             if (!addRow) return false;
             QTest::mouseClick(addRow, Qt::LeftButton);
             return true;
         },
         [](Tour& t) {
             QWidget* window = t.openEditor() ? t.openEditor()->window() : nullptr;
             return Shot{window, screenOf(window), {}};
         }},
        {"contact-detail", "ann",
         [](Tour& t) {
             if (auto* editor = t.openEditor()) {
                 // The number page, then the editor: Cancel each.
                 auto* stack = uikit::NavigationStack::of(editor);
                 if (auto* page = stack ? qobject_cast<app::NumberEditTableViewController*>(stack->top()) : nullptr)
                     QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
                 else
                     QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
                 return false;
             }
             auto* list = t.contactList();
             if (!list) return false;
             QTest::keyClick(list->searchField(), Qt::Key_Escape);
             for (int row = 0; row < list->itemModel()->rowCount(); ++row) {
                 if (!list->itemModel()->contactAt(row)) continue;
                 list->openContact(row);
                 return true;
             }
             return false;
         },
         [](Tour& t) { return t.selectedTab(); }},
        // The call bar with a number typed into its field; the keypad tab
        // then shows the same number.
        {"call-bar", "ann",
         [](Tour& t) {
             auto* main = t.mainController();
             auto* bar = main ? main->macCallView() : nullptr;
             if (!bar || !bar->isVisible()) return false;
             if (bar->numberField()->text().isEmpty()) QTest::keyClicks(bar->numberField(), "202");
             return true;
         },
         // The bar alone: in the window it is a strip above the contact shown below it.
         [](Tour& t) { return Shot{t.mainWindow(), t.mainController()->macCallView(), {}, true}; }},
        {"main-keypad", "ann", [](Tour& t) { return t.clickTab(L10n::keyPad()); },
         [](Tour& t) { return t.selectedTab(); }},
        {"main-queues", "ann", [](Tour& t) { return t.clickTab(L10n::menuCallCenter()); },
         [](Tour& t) { return t.selectedTab(); }},
        {"main-side-pane", "ann", [](Tour& t) { return t.mainController() && t.mainController()->sideMenu(); },
         [](Tour& t) {
             auto* side = t.mainController()->sideMenu();
             return Shot{t.mainWindow(), screenOf(side->leftChildViewController()), {}, true};
         }},
        {"own-presence", "ann",
         [](Tour& t) {
             auto* window = t.mainWindow();
             QWidget* avatar = window ? window->findChild<QWidget*>(QStringLiteral("Avatar")) : nullptr;
             if (!avatar || !avatar->isVisible()) {
                 // A wide window: the own status button atop the side pane
                 // (the avatar in it lets clicks through).
                 QWidget* own = window ? window->findChild<QWidget*>(QStringLiteral("ownAvatar")) : nullptr;
                 avatar = nullptr;
                 for (QWidget* up = own && own->isVisible() ? own->parentWidget() : nullptr; up && !avatar;
                      up = up->parentWidget())
                     if (qobject_cast<QAbstractButton*>(up)) avatar = up;
             }
             if (!avatar) return false;
             t.noteWindows();
             QTest::mouseClick(avatar, Qt::LeftButton);
             return true;
         },
         [](Tour& t) {
             QWidget* popover = t.windowOpenedSince();
             return Shot{popover ? popover : t.mainWindow(), screenOf(popover), {}};
         },
         // The avatar shows only on the built list screens' bars.
         std::chrono::seconds(5)},
        // Call forwarding, from the own status popover, then the editor of
        // its first rule.
        {"forwarding", "ann",
         [](Tour&) {
             if (shownWidget<app::RedirectionConfigurationTableViewController>()) return true;
             auto* status = shownWidget<app::PEPAndConnectionStateInfoAndSetViewController>();
             if (!status) return false;
             const auto& sections = status->simpleSections();
             for (std::size_t s = 0; s < sections.size(); ++s)
                 if (sections[s]->title == L10n::settingsRedirection())
                     // A row below the popover's fold (a small screen at 1.5x)
                     // is scrolled to first, as a user would.
                     if (QWidget* cell = status->tableView()->cellAt({int(s), 0})) {
                         if (cell->visibleRegion().isEmpty()) status->tableView()->ensureWidgetVisible(cell);
                         else QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
                     }
             return false;
         },
         shownScreen<app::RedirectionConfigurationTableViewController>},
        {"forwarding-editor", "ann",
         [](Tour&) {
             if (shownWidget<app::RedirectionCallTableViewController>()) return true;
             auto* rules = shownWidget<app::RedirectionConfigurationTableViewController>();
             if (!rules || rules->redirections().empty()) return false;
             if (QWidget* cell = rules->tableView()->cellAt({0, 0})) QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
             return false;
         },
         shownScreen<app::RedirectionCallTableViewController>},
        // The call editor cancelled, the parallel call of the external rule;
        // then the number entry it opens with that rule's number, above the
        // speed-dial keys.
        {"parallel-call-editor", "ann",
         [](Tour&) {
             if (shownWidget<app::RedirectionParallelCallTableViewController>()) return true;
             if (auto* editor = shownWidget<app::RedirectionCallTableViewController>()) {
                 editor->cancelButton()->click();
                 return false;
             }
             auto* rules = shownWidget<app::RedirectionConfigurationTableViewController>();
             if (!rules || rules->redirections().size() < 2) return false;
             if (QWidget* cell = rules->tableView()->cellAt({1, 1})) QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
             return false;
         },
         shownScreen<app::RedirectionParallelCallTableViewController>},
        {"number-entry", "ann",
         [](Tour&) {
             if (shownWidget<app::NummerEingabeTableViewController>()) return true;
             auto* editor = shownWidget<app::RedirectionParallelCallTableViewController>();
             QWidget* cell = editor ? editor->tableView()->cellAt({0, 1}) : nullptr;
             if (auto* radio = cell ? cell->findChild<QRadioButton*>() : nullptr) QTest::mouseClick(radio, Qt::LeftButton);
             return false;
         },
         shownScreen<app::NummerEingabeTableViewController>},
        // Ben's chat message: its desktop notification, clicked, opens the
        // conversation with him (his call and voicemail above his message).
        {"conversation", "ann",
         [](Tour& t) {
             if (auto* screen = Tour::shownConversation(); screen && !screen->bubbleItems().empty()) return true;
             if (t.benWrites()) t.clickOnce();
             return false;
         },
         [](Tour& t) {
             auto* screen = Tour::shownConversation();
             return Shot{screen ? screen->window() : t.mainWindow(), screen, {}};
         },
         std::chrono::seconds(40)},
        // A reply typed into the conversation's input bar (two lines).
        {"conversation-input", "ann",
         [](Tour&) {
             auto* screen = Tour::shownConversation();
             if (!screen) return false;
             auto* field = screen->chatInputAccessoryView()->textView();
             if (field->toPlainText().isEmpty()) {
                 QTest::keyClicks(field, QStringLiteral("Thanks, Ben!"));
                 QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
                 QTest::keyClicks(field, QStringLiteral("See you at three."));
             }
             return true;
         },
         [](Tour& t) {
             auto* screen = Tour::shownConversation();
             return Shot{screen ? screen->window() : t.mainWindow(), screen, {}};
         }},
        // The attachment panel above the input bar (the bar's attachment
        // button shows only in a conversation that encrypts).
        {"conversation-attachments", "ann",
         [](Tour&) {
             auto* screen = Tour::shownConversation();
             if (!screen) return false;
             if (!screen->chatInputAccessoryView()->attachmentPicker()) screen->chatInputAccessoryView()->selectAttachment();
             return true;
         },
         [](Tour& t) {
             auto* screen = Tour::shownConversation();
             return Shot{screen ? screen->window() : t.mainWindow(), screen, {}};
         }},
        // The voice message recorder over the conversation.
        {"voice-recorder", "ann",
         [](Tour&) {
             auto* screen = Tour::shownConversation();
             if (!screen) return false;
             screen->chatInputAccessoryView()->closeAttachmentPicker();
             if (!screen->presentedScreen()) screen->chatInputAccessoryView()->sendVoicemail();
             return screen->presentedScreen() != nullptr;
         },
         [](Tour& t) {
             auto* screen = Tour::shownConversation();
             return Shot{screen ? screen->window() : t.mainWindow(), screen, {}};
         }},
        // Ben calls: a call window, else the call bar over the main window.
        {"incoming-call", "ann",
         [](Tour& t) {
             if (!t.benCalls()) {
                 t.noteWindows();
                 return false;
             }
             return t.windowOpenedSince() != nullptr || t.calledFor(std::chrono::seconds(3));
         },
         [](Tour& t) {
             if (QWidget* window = t.windowOpenedSince()) return Shot{window, screenOf(window), {}};
             auto* main = t.mainController();
             auto* side = main ? main->sideMenu() : nullptr;
             return Shot{t.mainWindow(), side ? screenOf(side->topChildViewController()) : nullptr, {}};
         }},
        // Ann answers in the call window, then holds the call.
        {"call-window", "ann",
         [](Tour&) {
             auto* view = shownCallWindow();
             auto* accept = view ? view->findChild<QAbstractButton*>(QStringLiteral("wideAcceptButton")) : nullptr;
             if (accept && accept->isVisibleTo(view)) accept->click();
             auto* hold = view ? view->findChild<QWidget*>(QStringLiteral("holdButtonItem")) : nullptr;
             return hold && hold->isVisibleTo(view) && app::CallHandlingViewModel::shared()->state.value().callActive;
         },
         [](Tour&) {
             auto* view = shownCallWindow();
             return Shot{view ? view->window() : nullptr, view, {}};
         }},
        {"call-window-held", "ann",
         [](Tour&) {
             auto* view = shownCallWindow();
             auto* hold = view ? view->findChild<QAbstractButton*>(QStringLiteral("holdButton")) : nullptr;
             if (!hold) return false;
             if (app::CallHandlingViewModel::shared()->state.value().isHold) return true;
             if (hold->isEnabled()) hold->click();
             return false;
         },
         [](Tour&) {
             auto* view = shownCallWindow();
             return Shot{view ? view->window() : nullptr, view, {}};
         }},
        // The main window's call bar with the held call in its bubble.
        {"call-bar-call", "ann",
         [](Tour& t) {
             auto* main = t.mainController();
             auto* bar = main ? main->macCallView() : nullptr;
             return bar && bar->currentCallBubble() && bar->currentCallBubble()->isVisible();
         },
         [](Tour& t) {
             auto* bar = t.mainController()->macCallView();
             return Shot{t.mainWindow(), bar, {}, true};
         }},
        // The speed-dial keys of the left pane, then their list editor; the
        // call ends first.
        {"speed-dial", "ann",
         [](Tour& t) {
             if (auto* view = shownCallWindow()) {
                 if (auto* hangUp = view->findChild<QAbstractButton*>(QStringLiteral("wideHangUpButton"))) hangUp->click();
                 return false;
             }
             auto* main = t.mainController();
             auto* grid = main && main->sideMenu() ? main->kurzwahlControllerSide().contentViewController : nullptr;
             return grid && grid->itemModel()->rowCount() > 0;
         },
         [](Tour& t) {
             return Shot{t.mainWindow(), t.mainController()->kurzwahlControllerSide().contentViewController, {}, true};
         }},
        {"speed-dial-editor", "ann",
         [](Tour& t) {
             auto* grid = t.mainController()->kurzwahlControllerSide().contentViewController;
             grid->editButtonPressed();
             return true;
         },
         [](Tour& t) {
             auto* side = t.mainController()->sideMenu();
             return Shot{t.mainWindow(), screenOf(side->leftChildViewController()), {}, true};
         }},
    };
    // The settings window, one entry per pane of its toolbar.
    for (const auto& pane : app::SettingsSceneDelegate::panes()) {
        const std::string identifier = pane.identifier;
        steps.push_back({"settings-" + identifier.substr(identifier.find('.') + 1), "ann",
                         [identifier](Tour& t) { return t.showSettingsPane(identifier.c_str()); },
                         [](Tour& t) { return t.settingsWindow(); }});
    }
    // The information pane with its debug section, revealed by tapping the
    // build and version rows in turn (b v b v b v), then the imprint and
    // the licences its rows open in windows of their own.
    steps.push_back({"settings-information-debug", "ann",
                     [](Tour& t) {
                         auto* page = shownWidget<app::SettingsInfoTableViewController>();
                         if (!page) {
                             t.showSettingsPane("settigns.information");
                             return false;
                         }
                         if (page->showDebugInfo()) return true;
                         const int row = page->muster().size() % 2 == 0 ? 1 : 0;
                         if (auto* cell = page->tableView()->cellAt({0, row}))
                             QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
                         return page->showDebugInfo();
                     },
                     [](Tour& t) { return t.settingsWindow(); }});
    auto documentStep = [](const char* name, int row, auto* kind) {
        using Page = std::remove_pointer_t<decltype(kind)>;
        return TourStep{name, "ann",
                        [row, asked = std::make_shared<bool>(false)](Tour&) {
                            if (shownWidget<Page>()) return true;
                            auto* page = shownWidget<app::SettingsInfoTableViewController>();
                            auto* cell = page ? page->tableView()->cellAt({0, row}) : nullptr;
                            if (cell && !std::exchange(*asked, true))
                                QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
                            return false;
                        },
                        [](Tour& t) { return shownScreen<Page>(t); }};
    };
    steps.push_back(documentStep("imprint", 2, static_cast<app::ImpressumViewController*>(nullptr)));
    steps.push_back(documentStep("licences", 3, static_cast<app::LicenceViewController*>(nullptr)));
    // The own chat devices, as the alert about too many devices opens them.
    steps.push_back({"chat-devices", "ann",
                     [posted = std::make_shared<bool>(false)](Tour&) {
                         if (shownChatDevices()) return true;
                         if (!std::exchange(*posted, true))
                             platform::NotificationCenter::defaultCenter().post("goToChatManagmentViewController");
                         else
                             apptest::acceptShownMessageBoxes();
                         return false;
                     },
                     [](Tour&) {
                         auto* screen = shownChatDevices();
                         return Shot{screen ? screen->window() : nullptr, screen, {}};
                     }});
    // The log-file viewer over the program's own log folder, its first
    // group's first file opened (as the info page's "Show Logs" row opens it).
    steps.push_back({"log-viewer", "ann",
                     [opened = std::make_shared<bool>(false)](Tour&) {
                         if (auto* viewer = shownWidget<app::LogFileGroupsView>()) {
                             auto* files = viewer->fileTree()->model();
                             if (!viewer->openLogView() && files->rowCount() > 0)
                                 viewer->fileTree()->setCurrentIndex(files->index(0, 0, files->index(0, 0)));
                             return viewer->openLogView() != nullptr || files->rowCount() == 0;
                         }
                         if (!std::exchange(*opened, true)) app::openLogFileViewer(app::LogFileGroup::loadAll());
                         return false;
                     },
                     shownScreen<app::LogFileGroupsView>});
    return steps;
}

// --- the runner ---------------------------------------------------------------------

constexpr auto kSettle = std::chrono::milliseconds(400);

// Whether the picture shows the widget its row names: the screen is shown,
// inside the photographed window, and lies within its bounds.
// A walkthrough card names no widget and is checked by its title instead.
// It must also be what the picture is of (a fifth of it at least, so a
// strip of the window above another screen does not count) and lie on top
// where it is: the widget at its centre is the screen or one of its own.
bool showsItsScreen(const Shot& shot) {
    if (!shot.className.empty()) return true;
    if (!shot.screen || !shot.screen->isVisible()) return false;
    if (shot.screen != shot.picture && !shot.picture->isAncestorOf(shot.screen)) return false;
    const QRect taken = shot.area();
    const QRect inPicture = QRect(shot.screen->mapTo(shot.picture, QPoint()), shot.screen->size()).intersected(taken);
    if (inPicture.isEmpty()) return false;
    const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    if (area(inPicture) * 5 < area(taken)) return false;
    QWidget* atCentre = shot.picture->childAt(inPicture.center());
    if (!atCentre) return shot.screen == shot.picture;
    return atCentre == shot.screen || shot.screen->isAncestorOf(atCentre);
}

class TourRunner : public QObject {
public:
    TourRunner(std::string home, std::string out) : QObject(qApp), tour_(home), out_(std::move(out)) {
        for (auto& step : tourSteps())
            if (step.home == home) steps_.push_back(std::move(step));
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(100);
    }

private:
    void tick() {
        if (next_ >= steps_.size()) return finish();
        auto& step = steps_[next_];
        if (!step.reach) {
            row(step, "", "", "not reachable");
            return advance();
        }
        if (!since_) since_ = Clock::now();
        if (!reachedAt_) {
            if (step.reach(tour_)) reachedAt_ = Clock::now();
            else if (Clock::now() - *since_ > step.limit) {
                row(step, "", Tour::whatShows(), "not reached");
                return advance();
            }
            return;
        }
        if (Clock::now() - *reachedAt_ < kSettle) return;
        const Shot shot = step.shot(tour_);
        if (!shot.picture) {
            row(step, "", Tour::whatShows(), "not shown");
            return advance();
        }
        const std::string file = step.name + ".png";
        shot.picture->grab(shot.area()).save(QString::fromStdString(out_ + "/" + file));
        const std::string kind = !shot.className.empty() ? shot.className
                                 : shot.screen          ? shot.screen->metaObject()->className()
                                                        : "";
        row(step, file, kind, !showsItsScreen(shot) ? kNotInPicture : isPlaceholder(shot.screen) ? "placeholder" : "built");
        advance();
    }
    void advance() {
        ++next_;
        since_.reset();
        reachedAt_.reset();
    }
    // Each row is written as its picture is taken, so a run cut short by
    // the driver's limit still lists what it photographed.
    void row(const TourStep& step, const std::string& file, const std::string& kind, const std::string& state) {
        std::ofstream(out_ + "/screens-" + tour_.home_ + ".tsv", std::ios::app)
            << step.name + "\t" + file + "\t" + kind + "\t" + state + "\n";
    }
    // Writes the rows once, then asks the program to quit at every tick
    // until it does, answering any message box that holds it up.
    void finish() {
        if (!finished_) {
            finished_ = true;
            tour_.hangUpCalls();
        }
        for (QWidget* window : visibleWindows())
            if (auto* box = qobject_cast<QMessageBox*>(window)) box->done(QMessageBox::Cancel);
        QApplication::quit();
    }

    Tour tour_;
    std::string out_;
    std::vector<TourStep> steps_;
    std::size_t next_ = 0;
    std::optional<Clock::time_point> since_, reachedAt_;
    bool finished_ = false;
    QTimer timer_;
};

}  // namespace

std::vector<std::string> tourHomes() { return {"keyring-silent", "fresh", "ann"}; }

void startScreenTourIfAsked() {
    const char* out = std::getenv(kTourOutVariable);
    const char* home = std::getenv(kTourHomeVariable);
    if (!out || !home) return;
    new TourRunner(home, out);  // owned by the application; it quits the program itself
}

}  // namespace localpbx
