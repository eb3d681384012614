// The call window in the running program: app::run in a child process (this
// binary's driver script clicks and reads the screens there) on a seeded,
// logged-in home registered at kamailio, with SIPp callers. The window
// opens with the caller's name, accept answers, hold holds, a second caller
// shows the wide accept without hold, forward through the sheet hands one
// caller over to the other with a REFER that replaces, hang-up ends the last
// call and the window closes.
//
// Dialling from the call bar, with a driver of its own: a number with
// blanks and dashes typed into the bar's field and return reach a SIPp
// callee registered as that number (answering busy); the field and the
// keypad tab are empty afterwards. When the PBX's presence notes for the own
// number tell of a call that ended, the program reloads the call history,
// and return in the empty field then brings back the number called.
//
// A call that ends where the PBX sends no presence note reloads the call
// history all the same.
//
// Call links: the busy indicator a link shows goes once its call is placed.
//
// Hold in the call window: a call the caller holds leaves our Hold button
// dark, and Hold still holds it and resumes it.
//
// DTMF from the call window: the keys of the pad its keypad button opens,
// and digits typed into the call window and into the pad, reach the caller
// as telephone events, and none lands in the call bar's number field.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FlagFile.h"
#include "PacedSteps.h"
#include "PbxRequests.h"
#include "PbxServer.h"
#include "ProgramRunFixture.h"
#include "app/Shell/ProgramEntryActions.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/ViewModels/KeyPadViewModel.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "testsupport/LoopbackListener.h"
#include "testsupport/Ports.h"
#include "testsupport/RtpReader.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCallDriverFlags = "CALVORIA_CALL_DRIVER_FLAGS";
// Set: the driver dials from the call bar instead of answering calls.
constexpr const char* kCallDriverDials = "CALVORIA_CALL_DRIVER_DIALS";
// Set: the driver pastes numbers too long to dial into the call bar.
constexpr const char* kCallDriverPastes = "CALVORIA_CALL_DRIVER_PASTES";
// Set: the driver only reports the busy indicators of call links.
constexpr const char* kCallDriverLinks = "CALVORIA_CALL_DRIVER_LINKS";
// Set: the driver answers and sends DTMF from the call window.
constexpr const char* kCallDriverDtmf = "CALVORIA_CALL_DRIVER_DTMF";
// Set: the driver answers, then holds and resumes a call the caller holds.
constexpr const char* kCallDriverHeld = "CALVORIA_CALL_DRIVER_HELD";

// --- the driver (in the program's process) ----------------------------------------

std::filesystem::path callDriverFlag(const std::string& name) {
    return std::filesystem::path(std::getenv(kCallDriverFlags)) / name;
}
void callDriverWrite(const std::string& name, const std::string& text = {}) {
    apptest::writeFlagFile(callDriverFlag(name), text);
}
bool callDriverHas(const std::string& name) { return std::filesystem::exists(callDriverFlag(name)); }

// The call window's panel, when one is on screen.
app::MacCurrentCallView* callWindowView() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* view : top->findChildren<app::MacCurrentCallView*>())
            if (!view->inlineAnswerAndTextButtons() && view->isVisible()) return view;
    }
    return nullptr;
}
QAbstractButton* callDriverButton(app::MacCurrentCallView* view, const char* name) {
    return view ? view->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}
bool callDriverShown(app::MacCurrentCallView* view, const char* name) {
    auto* button = callDriverButton(view, name);
    return button && button->isVisibleTo(view) && button->isEnabled();
}
// The visible, enabled buttons of the panel.
std::string callDriverRow(app::MacCurrentCallView* view) {
    std::string row;
    for (const char* name : {"holdButton", "muteButton", "conferenceButton", "forwardButton", "audioButton",
                             "wideHangUpButton", "wideAcceptButton"})
        if (callDriverShown(view, name)) row += std::string(row.empty() ? "" : " ") + name;
    return row;
}

std::vector<std::function<bool()>> callDriverSteps() {
    auto model = app::CallHandlingViewModel::shared();
    return {
        [] {
            auto* view = callWindowView();
            auto* name = view ? view->findChild<QLabel*>(QStringLiteral("nameLabel")) : nullptr;
            if (!name || name->text().isEmpty() || !callDriverShown(view, "wideAcceptButton")) return false;
            callDriverWrite("window", name->text().toStdString());
            callDriverButton(view, "wideAcceptButton")->click();
            return true;
        },
        [model] {
            auto* view = callWindowView();
            if (!callDriverHas("do-hold") || !model->state.value().callActive || !callDriverShown(view, "holdButton"))
                return false;
            callDriverButton(view, "holdButton")->click();
            return true;
        },
        [model] {
            auto* view = callWindowView();
            if (!callDriverShown(view, "wideAcceptButton") || model->calls().size() != 2) return false;
            callDriverWrite("second-ringing", callDriverRow(view));
            callDriverButton(view, "wideAcceptButton")->click();
            return true;
        },
        [model] {
            auto* view = callWindowView();
            const auto state = model->state.value();
            if (!callDriverHas("do-forward") || !view || !state.showForwardCallButton || state.showAnswerAndHoldButton)
                return false;
            callDriverButton(view, "forwardButton")->click();
            auto* sheet = view->forwardSheet();
            if (!sheet) return false;
            std::string entries;
            QAction* target = nullptr;
            for (auto* action : sheet->actions()) {
                if (action->isSeparator() || !action->isEnabled()) continue;
                entries += (entries.empty() ? "" : "|") + action->text().toStdString();
                if (action->text() == QStringLiteral("Anna Berg")) target = action;
            }
            callDriverWrite("sheet", entries);
            if (target) target->trigger();
            sheet->close();
            return true;
        },
        [model] {
            auto* view = callWindowView();
            if (!callDriverHas("do-hangup") || model->calls().size() != 1 || !callDriverShown(view, "wideHangUpButton"))
                return false;
            callDriverButton(view, "wideHangUpButton")->click();
            return true;
        },
        [model] {
            if (callWindowView() || model->presentationState.value() != app::CallPresentationState::callviewIsNotShown)
                return false;
            callDriverWrite("closed", app::caseName(model->presentationState.value()));
            return true;
        },
    };
}

app::MainViewController* dialDriverMain() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* main = qobject_cast<app::MainViewController*>(widget); main && main->macCallView() && main->isVisible())
            return main;
    return nullptr;
}

// The bar's field and the keypad tab's field, "|"-joined.
std::string dialDriverFields(app::MainViewController& main) {
    const auto keypad = main.keyPadController().contentViewController;
    keypad->loadViewIfNeeded();
    return main.macCallView()->numberField()->text().toStdString() + "|" + keypad->textView()->text().toStdString();
}

std::vector<std::function<bool()>> dialDriverSteps() {
    return {
        [] {
            auto* main = dialDriverMain();
            if (!main || !callDriverHas("go-dial")) return false;
            auto* field = main->macCallView()->numberField();
            QTest::keyClicks(field, "2 0-2");
            callDriverWrite("typed", dialDriverFields(*main));
            QTest::keyClick(field, Qt::Key_Return);
            return true;
        },
        [] {
            auto* main = dialDriverMain();
            if (!main || dialDriverFields(*main) != "|") return false;
            callDriverWrite("cleared");
            return true;
        },
        [] {
            // Return in the empty field only fills it; pressed again while
            // the history is still empty.
            auto* main = dialDriverMain();
            if (!main || !callDriverHas("go-recall")) return false;
            auto* field = main->macCallView()->numberField();
            if (field->text().isEmpty()) {
                QTest::keyClick(field, Qt::Key_Return);
                return false;
            }
            callDriverWrite("recalled", dialDriverFields(*main));
            return true;
        },
    };
}

// The "numbers" pasted into the bar: 65 characters, 1 008 zeros with the
// octal 127.0.0.3 and 81 nines (cut after 1 019 characters it read as that
// host), and as many characters as the field takes.
std::vector<std::string> tooLongNumbers() {
    return {std::string(65, '5'), std::string(1008, '0') + "17700000003" + std::string(81, '9'), std::string(32767, '7')};
}

QMessageBox* visibleMessageBox() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Each number pasted into the bar and dialled with return, then the last
// one dialled as a contact's number through the program's own dial action;
// each alert's texts and what the field kept go to a flag.
std::vector<std::function<bool()>> pasteDriverSteps() {
    std::vector<std::function<bool()>> steps;
    const auto numbers = tooLongNumbers();
    auto readAlert = [](std::size_t index) {
        return [index] {
            auto* main = dialDriverMain();
            auto* box = visibleMessageBox();
            if (!main || !box) return false;
            callDriverWrite("alert-" + std::to_string(index),
                            (box->text() + "|" + box->informativeText()).toStdString() + "|" +
                                std::to_string(main->macCallView()->numberField()->text().size()));
            box->close();
            main->macCallView()->numberField()->clear();
            app::KeyPadViewModel::shared().setKeyPadContent("");
            return true;
        };
    };
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        steps.push_back([number = numbers[index]] {
            auto* main = dialDriverMain();
            if (!main || !callDriverHas("go-paste") || visibleMessageBox()) return false;
            QGuiApplication::clipboard()->setText(QString::fromStdString(number));
            auto* field = main->macCallView()->numberField();
            field->setFocus();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Return);
            return true;
        });
        steps.push_back(readAlert(index));
    }
    steps.push_back([number = numbers[1]] {
        auto* main = dialDriverMain();
        if (!main || visibleMessageBox()) return false;
        app::programEntryActionServices().dial(number, main);
        return true;
    });
    steps.push_back(readAlert(numbers.size()));
    return steps;
}

// Answers with the call window's wide accept once it shows.
bool callDriverAccept() {
    auto* view = callWindowView();
    if (!callDriverShown(view, "wideAcceptButton")) return false;
    callDriverButton(view, "wideAcceptButton")->click();
    return true;
}

// One digit a step, each a while after the one before, so that each goes
// out as an event of its own.
std::vector<std::function<bool()>> dtmfDriverSteps() {
    auto model = app::CallHandlingViewModel::shared();
    const apptest::PacedSteps paced(400ms);
    auto padKey = [](const char* digit) {
        return [digit] {
            auto* view = callWindowView();
            auto* pad = view ? view->numberPad() : nullptr;
            auto* key = pad ? pad->findChild<QAbstractButton*>(QStringLiteral("key") + QLatin1String(digit)) : nullptr;
            if (!key || !pad->isVisible()) return false;
            key->click();
            return true;
        };
    };
    // Typed into the window's focus widget, as the keyboard does.
    auto typed = [](char digit, bool intoPad) {
        return [digit, intoPad] {
            auto* view = callWindowView();
            QWidget* window = view ? (intoPad ? view->numberPad() : view->window()) : nullptr;
            if (!window) return false;
            QWidget* target = window->focusWidget() ? window->focusWidget() : window;
            QTest::keyClick(target, digit);
            return true;
        };
    };
    return {
        callDriverAccept,
        paced([model] {
            auto* view = callWindowView();
            if (!model->state.value().callActive || !callDriverShown(view, "keypadButton")) return false;
            // Wholly inside the panel, title and all.
            auto* item = view->findChild<QWidget*>(QStringLiteral("keypadButtonItem"));
            const QRect shown = item ? QRect(item->mapTo(view, QPoint(0, 0)), item->size()) : QRect();
            callDriverWrite("keypad-inside", view->rect().contains(shown) ? "yes" : "no");
            callDriverButton(view, "keypadButton")->click();
            return view->numberPad() != nullptr;
        }),
        paced(padKey("1")),
        paced(padKey("#")),
        paced(typed('2', false)),
        paced(typed('*', false)),
        paced(typed('9', true)),
        paced([] {
            auto* main = dialDriverMain();
            if (!main) return false;
            callDriverWrite("field", main->macCallView()->numberField()->text().toStdString());
            return true;
        }),
        [] {
            auto* view = callWindowView();
            if (!callDriverHas("do-hangup") || !callDriverShown(view, "wideHangUpButton")) return false;
            callDriverButton(view, "wideHangUpButton")->click();
            return true;
        },
    };
}

std::string callDriverSelected(app::MacCurrentCallView* view, const char* name) {
    auto* style = app::CurrentPlainButtonStyle::of(callDriverButton(view, name));
    return style ? (style->isSelected() ? "lit" : "dark") : "unstyled";
}

// The caller holds the call first; then Hold holds it from our side too,
// and pressed again resumes it. Each flag tells how the Hold button looks.
std::vector<std::function<bool()>> heldDriverSteps() {
    auto model = app::CallHandlingViewModel::shared();
    // Once the primary call is held by the caller and, or not, by us, the
    // Hold button's look goes to `name`.
    auto holdLook = [model](const char* name, bool byUs) {
        return [model, name, byUs] {
            auto* view = callWindowView();
            const auto call = model->primaryCall();
            if (!view || !call || !call->isHold() || call->isHeldLocally() != byUs || model->state.value().isHold != byUs)
                return false;
            view->refresh();
            callDriverWrite(name, callDriverSelected(view, "holdButton"));
            return true;
        };
    };
    return {
        callDriverAccept,
        [model, seen = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>()] {
            auto* view = callWindowView();
            const auto call = model->primaryCall();
            if (!callDriverHas("caller-holds") || !callDriverShown(view, "holdButton") || !call || !call->isHold())
                return false;
            // Read once the display had time to follow the caller's hold.
            if (!*seen) *seen = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - **seen < 1500ms) return false;
            view->refresh();
            callDriverWrite("caller-held", callDriverSelected(view, "holdButton"));
            callDriverButton(view, "holdButton")->click();
            return true;
        },
        holdLook("we-hold", true),
        [] {
            auto* view = callWindowView();
            if (!callDriverHas("do-resume") || !callDriverShown(view, "holdButton")) return false;
            callDriverButton(view, "holdButton")->click();
            return true;
        },
        holdLook("resumed", false),
        [] {
            auto* view = callWindowView();
            if (!callDriverHas("do-hangup") || !callDriverShown(view, "wideHangUpButton")) return false;
            callDriverButton(view, "wideHangUpButton")->click();
            return true;
        },
    };
}

// Writes "indicators-<pid>" as "<seen> <shown>": how many busy indicators
// of call links the program showed so far (counted as they show: the one of
// a call placed at once is gone within a few milliseconds), and how many
// are on screen.
class LinkIndicatorReport : public QObject {
public:
    LinkIndicatorReport() : QObject(qApp), name_("indicators-" + std::to_string(::getpid())) {
        qApp->installEventFilter(this);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { report(); });
        timer->start(20);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && isIndicator(object)) ++seen_;
        return false;
    }

private:
    static bool isIndicator(const QObject* object) {
        return object->isWidgetType() && object->objectName() == QStringLiteral("ModalActivityIndicator");
    }
    void report() {
        int shown = 0;
        for (QWidget* widget : QApplication::allWidgets()) shown += isIndicator(widget) && widget->isVisible() ? 1 : 0;
        const std::string text = std::to_string(seen_) + " " + std::to_string(shown);
        if (text != last_) callDriverWrite(name_, last_ = text);
    }
    std::string name_;
    std::string last_;
    int seen_ = 0;
};

void startCallDriver() {
    if (!std::getenv(kCallDriverFlags)) return;
    if (std::getenv(kCallDriverLinks)) {
        new LinkIndicatorReport;
        return;
    }
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(
        std::getenv(kCallDriverPastes) ? pasteDriverSteps()
        : std::getenv(kCallDriverDials) ? dialDriverSteps()
        : std::getenv(kCallDriverDtmf)  ? dtmfDriverSteps()
        : std::getenv(kCallDriverHeld)  ? heldDriverSteps()
                                        : callDriverSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        if ((*steps)[*next]()) callDriverWrite("step-" + std::to_string((*next)++));
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(startCallDriver)

// --- the test ------------------------------------------------------------------------

class CallWindowProgram : public apptest::ProgramRunFixture {
protected:
    void TearDown() override {
        if (pid > 0) stop(pid);
        if (HasFailure() && kamailio) std::cerr << kamailio->logTail(40) << "\n";
        showLogTailOnFailure();
    }
    std::filesystem::path flags() { return home->path() / "flags"; }
    bool waitFor(const std::function<bool()>& predicate, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (predicate()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool waitFlag(const std::string& name) {
        return waitFor([&] { return std::filesystem::exists(flags() / name); }, 30s);
    }
    std::string flag(const std::string& name) { return read(flags() / name); }
    void order(const std::string& name) { std::ofstream(flags() / name) << ""; }
    // A SIPp caller of the user through kamailio, logging to `log`.
    std::unique_ptr<testsupport::Sipp> call(const std::string& scenario, const std::filesystem::path& log) {
        testsupport::Sipp::Options options;
        options.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/" + scenario;
        options.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        options.service = kUser;
        options.timeout = 120s;
        options.extraArgs = {"-trace_logs", "-log_file", log.string()};
        auto caller = testsupport::Sipp::start(options);
        EXPECT_TRUE(caller) << caller.error();
        return caller ? std::move(*caller) : nullptr;
    }
    // The program's one contact is registered at kamailio.
    bool waitRegistered(const std::string& user = kUser) {
        return waitFor([this, user] {
            auto found = kamailio->registeredContacts(user);
            return found && found->size() == 1;
        }, 30s);
    }
    // The program with the driver of `mode` (set to "1"), on the seeded home.
    // `mode`: the variable that picks the driver's steps; none for the
    // answering ones.
    void startDriven(const char* mode) {
        std::filesystem::create_directories(flags());
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        childEnvironment[kCallDriverFlags] = flags().string();
        if (mode) childEnvironment[mode] = "1";
        pid = start(true);
        ASSERT_TRUE(waitStarted(pid));
    }
    bool logged(const std::filesystem::path& log, const std::string& text) {
        return waitFor([&] { return read(log).find(text) != std::string::npos; }, 30s);
    }

    static constexpr const char* kUser = "anna7w";
    pid_t pid = -1;
};

TEST_F(CallWindowProgram, AnswerHoldSecondCallForwardAndHangUpInTheCallWindow) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Window-Pw7"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Window-Pw7"));
    std::filesystem::create_directories(flags());
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[kCallDriverFlags] = flags().string();
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    ASSERT_TRUE(waitRegistered()) << kamailio->logTail(10);

    const auto firstLog = home->path() / "first.log";
    auto first = call("uac_caller_held_transferred.xml", firstLog);
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFlag("window"));
    EXPECT_EQ(flag("window"), "Anna Berg") << "the caller's name";
    ASSERT_TRUE(logged(firstLog, "answered")) << first->log();

    order("do-hold");
    ASSERT_TRUE(logged(firstLog, "held: a=sendonly")) << first->log();

    const auto secondLog = home->path() / "second.log";
    auto second = call("uac_caller_hung_up.xml", secondLog);
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitFlag("second-ringing"));
    EXPECT_EQ(flag("second-ringing"),
              "muteButton conferenceButton forwardButton audioButton wideHangUpButton wideAcceptButton")
        << "the wide accept, and no hold while a second caller rings";
    ASSERT_TRUE(logged(secondLog, "answered")) << second->log();

    // The layer sends an attended transfer's REFER to the held leg.
    order("do-forward");
    ASSERT_TRUE(waitFlag("sheet"));
    EXPECT_EQ(flag("sheet"), "Anna Berg");
    ASSERT_TRUE(logged(firstLog, "Refer-To:")) << first->log();
    EXPECT_NE(read(firstLog).find("Replaces"), std::string::npos) << read(firstLog);
    EXPECT_EQ(first->wait(30s), std::optional<int>(0)) << first->log();

    order("do-hangup");
    ASSERT_TRUE(logged(secondLog, "bye")) << second->log();
    EXPECT_EQ(second->wait(30s), std::optional<int>(0)) << second->log();
    ASSERT_TRUE(waitFlag("closed"));
    EXPECT_EQ(flag("closed"), "callviewIsNotShown");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// While the call rings, the caller's PBX sends an UPDATE without an offer
// (to say who is calling now); the call is answered in the call window and
// stays up until the caller hangs up. The engine took the UPDATE for an
// offer of its own to come, sent the call's 200 as an offer and hung up at
// the caller's ACK.
TEST_F(CallWindowProgram, ACallUpdatedWhileItRingsIsAnsweredAndStaysUp) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Update-Pw7"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Update-Pw7"));
    ASSERT_NO_FATAL_FAILURE(startDriven(nullptr));
    ASSERT_TRUE(waitRegistered()) << kamailio->logTail(10);

    const auto log = home->path() / "caller.log";
    auto caller = call("uac_update_then_answered.xml", log);
    ASSERT_TRUE(caller);
    ASSERT_TRUE(logged(log, "answered")) << caller->log();
    EXPECT_EQ(caller->wait(30s), std::optional<int>(0)) << caller->log() << read(log);
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// A call link (a cold start's, then one a second start hands over) shows
// the modal busy indicator until the call is placed, and none stays: the
// first call is answered busy, the second goes to a number nobody has.
TEST_F(CallWindowProgram, CallLinksLeaveNoBusyIndicatorOnceTheCallIsPlaced) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Link-Pw7"));
    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"202"}, 1, 60s));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Link-Pw7"));
    std::filesystem::create_directories(flags());
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[kCallDriverFlags] = flags().string();
    childEnvironment[kCallDriverLinks] = "1";
    pid = start(true, {"tel:202"});
    ASSERT_TRUE(waitStarted(pid));
    const std::string indicators = "indicators-" + std::to_string(pid);
    ASSERT_TRUE(waitFor([&] { return read(uasLog).find("INVITE for 202") != std::string::npos; }, 30s))
        << callee->log();
    EXPECT_EQ(callee->wait(20s), std::optional<int>(0)) << callee->log();
    EXPECT_TRUE(waitFor([&] { return flag(indicators) == "1 0"; }, 5s)) << flag(indicators);

    // Outgoing calls are throttled to one in three seconds.
    std::this_thread::sleep_for(3100ms);
    const auto second = start(true, {"tel:203"});
    const auto secondCode = waitExit(second, 20s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    ASSERT_TRUE(waitFor([&] { return flag(indicators).rfind("2 ", 0) == 0; }, 10s)) << flag(indicators);
    EXPECT_TRUE(waitFor([&] { return flag(indicators) == "2 0"; }, 5s)) << flag(indicators);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(flag(indicators), "2 0") << "none comes back with the failed call";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

TEST_F(CallWindowProgram, ANumberTypedIntoTheBarReachesTheCalleeAndReturnInTheEmptyFieldRecallsIt) {
    // Customer 12's user 201: the own number is 201.
    constexpr const char* kDialUser = "12201";
    constexpr const char* kPassword = "Dial-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kDialUser, kPassword));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/call-histories", 200, "[]"));

    // 202 answers busy at a SIPp callee that logs the number of each INVITE.
    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"202"}, 1, 90s));

    // The PBX's presence notes for the own number: a notifier registered as
    // 201 that reports ringing, on the phone and ready when its twin says so.
    auto twinPort = testsupport::freeTcpPort();
    ASSERT_TRUE(twinPort) << twinPort.error();
    testsupport::Sipp::Options notes;
    notes.scenario = "uas_presence_call_notifier.xml";
    notes.timeout = 120s;
    notes.extraArgs = {"-3pcc", "127.0.0.1:" + std::to_string(*twinPort)};
    auto notifier = testsupport::Sipp::start(notes);
    ASSERT_TRUE(notifier) << notifier.error();
    ASSERT_NO_FATAL_FAILURE(registerAt("201", (*notifier)->port()));

    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kDialUser, kPassword, "12"));
    ASSERT_NO_FATAL_FAILURE(startDriven(kCallDriverDials));
    ASSERT_TRUE(waitRegistered(kDialUser)) << kamailio->logTail(10);
    std::string subscription;
    ASSERT_TRUE(waitFor([&] {
        std::ifstream((*notifier)->workDir() / "subscribe-callid") >> subscription;
        return !subscription.empty();
    }, 30s)) << "the program watches its own number\n" << (*notifier)->log();

    order("go-dial");
    ASSERT_TRUE(waitFlag("typed"));
    EXPECT_EQ(flag("typed"), "2 0-2|2 0-2") << "the keypad tab shows what the bar holds";
    ASSERT_TRUE(waitFor([&] { return read(uasLog).find("INVITE for 202") != std::string::npos; }, 30s))
        << callee->log();
    ASSERT_TRUE(waitFlag("cleared")) << flag("step-0");
    EXPECT_EQ(callee->wait(20s), std::optional<int>(0)) << callee->log();

    // The PBX lists the call now and tells of its end.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    ASSERT_TRUE(apptest::route(
        "GET", "/api/v1/call-histories", 200,
        R"([{"callerHistoryID":41,"date":")" + std::string(date) +
            R"(","duration":0,"enumCall":false,"invisible":false,"jabberID":"","jabberName":"","name":"Ben",)"
            R"("number":"202","privateCall":false,"read":true,"status":"Outgoing","transferFrom":"","transferTo":""}])"));
    const auto loadsBefore = apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size();
    testsupport::Sipp::Options twin;
    twin.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uac_own_call_ended_twin.xml";
    twin.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
    twin.keys = {{"subscription_callid", subscription}};
    twin.extraArgs = {"-3pcc", "127.0.0.1:" + std::to_string(*twinPort)};
    auto told = testsupport::Sipp::run(twin);
    ASSERT_TRUE(told) << told.error();
    ASSERT_EQ(told->exitCode, 0) << told->log;
    ASSERT_TRUE(waitFor([&] {
        return apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size() > loadsBefore;
    }, 20s)) << "the end of the own call reloads the call history\n" << (*notifier)->log();

    order("go-recall");
    ASSERT_TRUE(waitFlag("recalled"));
    EXPECT_EQ(flag("recalled"), "202|202") << "the number called, in the bar and the keypad tab";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// Numbers too long to dial, pasted into the bar (65 characters, the octal
// shape that once sent the call to 127.0.0.3, and all the field takes) and
// dialled as a contact's number: each is refused with the message saying
// what to do, the bar keeps it to be corrected, nothing reaches 127.0.0.3,
// and the log holds one line per refusal and never the number.
TEST_F(CallWindowProgram, NumbersTooLongToDialAreRefusedWithAMessageAndReachNoOtherHost) {
    auto foreign = testsupport::LoopbackListener::open("127.0.0.3", 5060);
    if (!foreign) foreign = testsupport::LoopbackListener::open("127.0.0.3", 0);  // 5060 taken here
    ASSERT_TRUE(foreign);
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Paste-Pw7"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Paste-Pw7"));
    std::filesystem::create_directories(flags());
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[kCallDriverFlags] = flags().string();
    childEnvironment[kCallDriverPastes] = "1";
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    ASSERT_TRUE(waitRegistered()) << kamailio->logTail(10);

    order("go-paste");
    const auto numbers = tooLongNumbers();
    const std::string message = framework::L10n::callNotStartedError() + "|" + framework::L10n::callNumberTooLong();
    for (std::size_t index = 0; index <= numbers.size(); ++index) {
        ASSERT_TRUE(waitFlag("alert-" + std::to_string(index))) << index;
        const std::string kept = index < numbers.size() ? std::to_string(numbers[index].size()) : "0";
        EXPECT_EQ(flag("alert-" + std::to_string(index)), message + "|" + kept) << index;
    }
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(foreign->heard(), 0) << "a request reached " << foreign->address() << ":" << foreign->port();
    EXPECT_EQ(kamailio->logTail(400).find("INVITE received"), std::string::npos) << "no call left";
    const auto log = read(home->path() / ".local/state/calvoria/logs/default.app.log");
    std::size_t refusals = 0;
    for (std::size_t at = log.find("Dial refused: the number has"); at != std::string::npos;
         at = log.find("Dial refused: the number has", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, numbers.size() + 1);
    EXPECT_EQ(log.find(std::string(60, '5')), std::string::npos) << "a number was logged";
    EXPECT_EQ(log.find(std::string(60, '0')), std::string::npos) << "a number was logged";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// The caller offers telephone events on a port of the test's own, where
// each digit arrives as an event of its own.
TEST_F(CallWindowProgram, PadKeysAndDigitsTypedInTheCallWindowReachTheCallerAsDtmf) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Dtmf-Pw7"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Dtmf-Pw7"));
    auto rtp = testsupport::RtpReader::start();
    ASSERT_TRUE(rtp) << rtp.error();
    ASSERT_NO_FATAL_FAILURE(startDriven(kCallDriverDtmf));
    ASSERT_TRUE(waitRegistered()) << kamailio->logTail(10);

    const auto log = home->path() / "caller.log";
    testsupport::Sipp::Options options;
    options.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uac_caller_dtmf.xml";
    options.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
    options.service = kUser;
    options.timeout = 120s;
    options.keys = {{"rtp_port", std::to_string((*rtp)->port())}};
    options.extraArgs = {"-trace_logs", "-log_file", log.string()};
    auto caller = testsupport::Sipp::start(options);
    ASSERT_TRUE(caller) << caller.error();
    ASSERT_TRUE(logged(log, "answered")) << (*caller)->log();
    ASSERT_TRUE(waitFlag("field")) << flag("step-1");
    EXPECT_EQ(flag("keypad-inside"), "yes");
    EXPECT_EQ(flag("field"), "") << "typed digits stay out of the number field for a new call";

    // RFC 2833 codes: "*" is 10, "#" is 11.
    const std::vector<int> expected{1, 11, 2, 10, 9};
    std::vector<int> codes;
    EXPECT_TRUE(waitFor([&] {
        codes.clear();
        for (const auto& event : (*rtp)->events(101)) codes.push_back(event.code);
        return codes.size() >= expected.size();
    }, 10s));
    EXPECT_EQ(codes, expected);

    order("do-hangup");
    ASSERT_TRUE(logged(log, "bye")) << (*caller)->log();
    EXPECT_EQ((*caller)->wait(30s), std::optional<int>(0)) << (*caller)->log();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// The caller holds the call: our Hold button stays dark and still holds it
// (a hold of our own), lights while we hold, and pressed again resumes while
// the caller keeps holding.
TEST_F(CallWindowProgram, HoldInTheCallWindowHoldsAndResumesACallTheCallerHolds) {
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Held-Pw7"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Held-Pw7"));
    ASSERT_NO_FATAL_FAILURE(startDriven(kCallDriverHeld));
    ASSERT_TRUE(waitRegistered()) << kamailio->logTail(10);

    const auto log = home->path() / "caller.log";
    auto caller = call("uac_caller_holds_then_held.xml", log);
    ASSERT_TRUE(caller);
    ASSERT_TRUE(logged(log, "holding")) << caller->log();
    order("caller-holds");
    ASSERT_TRUE(waitFlag("caller-held")) << flag("step-0");
    EXPECT_EQ(flag("caller-held"), "dark") << "the caller's hold is not ours";
    ASSERT_TRUE(logged(log, "held: a=")) << caller->log();
    EXPECT_NE(read(log).find("held: a=sendonly"), std::string::npos) << read(log);
    ASSERT_TRUE(waitFlag("we-hold"));
    EXPECT_EQ(flag("we-hold"), "lit");

    order("do-resume");
    ASSERT_TRUE(logged(log, "resumed: (")) << caller->log();
    EXPECT_NE(read(log).find("resumed: ()"), std::string::npos) << "both directions again\n" << read(log);
    ASSERT_TRUE(waitFlag("resumed"));
    EXPECT_EQ(flag("resumed"), "dark");

    order("do-hangup");
    ASSERT_TRUE(logged(log, "bye")) << caller->log();
    EXPECT_EQ(caller->wait(30s), std::optional<int>(0)) << caller->log();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

TEST_F(CallWindowProgram, ACallEndWithoutAnyPresenceNoteReloadsTheCallHistory) {
    constexpr const char* kDialUser = "12201";
    constexpr const char* kPassword = "Quiet-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kDialUser, kPassword));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/call-histories", 200, "[]"));
    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"202"}, 1, 60s));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kDialUser, kPassword, "12"));
    ASSERT_NO_FATAL_FAILURE(startDriven(kCallDriverDials));
    ASSERT_TRUE(waitRegistered(kDialUser)) << kamailio->logTail(10);
    // The loads of the start are over.
    std::this_thread::sleep_for(3s);
    const auto loadsBefore = apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size();

    order("go-dial");
    ASSERT_TRUE(waitFor([&] { return read(uasLog).find("INVITE for 202") != std::string::npos; }, 30s))
        << callee->log();
    EXPECT_EQ(callee->wait(20s), std::optional<int>(0)) << callee->log();
    EXPECT_TRUE(waitFor([&] {
        return apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size() > loadsBefore;
    }, 10s)) << "the end of the call reloads the call history";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

}  // namespace
