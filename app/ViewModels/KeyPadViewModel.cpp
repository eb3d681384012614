/*
 * Holds the text of the number field and turns it into dial requests, clipboard writes and a
 * recall from the call history. The outside world is reached through the environment, whose empty
 * entries are filled at construction, so the methods below call them without a test. Work that
 * ends later returns through the main queue behind a lifetime guard, because the model may be gone
 * by then.
 */
#include "app/ViewModels/KeyPadViewModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/OutgoingCallManager.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

constexpr qvlogging::LogSource kForwardSource{"forwardAttemptInProgress", "ViewController/KeypadViewController", 0};

// An entry the caller supplied stays as it is. The shared call-handling model is asked for only
// when no publisher was given, so a caller with its own publisher does not bring it into being.
KeyPadViewModel::Environment withDefaults(KeyPadViewModel::Environment env) {
    if (!env.primaryCallId) env.primaryCallId = CallHandlingViewModel::shared()->primaryCallId.publisher();
    if (!env.dial)
        env.dial = [](const std::string& number, bool forceAsk, uikit::ViewController* from,
                      std::function<void()> done) {
            auto control = ProgramCallControl::shared();
            auto helper = control ? control->outgingCallUIHelper() : nullptr;
            // Leaving here means `done` never runs, so the number stays in the field.
            if (!helper) return;
            platform::GlobalQueue::async([helper, number, forceAsk, from, done] {
                helper->dial(number, std::nullopt, forceAsk, false, from,
                             [done](OutgingCallUIHelper::Result) { done(); });
            });
        };
    if (!env.callHistory)
        env.callHistory = [] {
            // Without a service manager the history reads as empty, the same as having no calls.
            auto manager = QVServiceManager::sharedInstance();
            return manager ? manager->timelines().timelineCache().calls() : std::vector<CallItem::Ptr>{};
        };
    if (!env.setPasteboard)
        env.setPasteboard = [](const std::string& text) {
            // The clipboard needs a GUI application object. With none, or only a core application,
            // the cast yields null and the text is dropped.
            if (auto* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                      ? QGuiApplication::clipboard()
                                      : nullptr)
                clipboard->setText(QString::fromStdString(text));
        };
    if (!env.logger) env.logger = qvlogging::LoggerProvider::shared();
    return env;
}

}  // namespace

KeyPadViewModel& KeyPadViewModel::shared() {
    static KeyPadViewModel* model = new KeyPadViewModel;  // lives to the end of the process
    return *model;
}

KeyPadViewModel::KeyPadViewModel(Environment environment) : env_(withDefaults(std::move(environment))) {
    // A forward attempt belongs to the call it was started on.
    auto last = std::make_shared<std::optional<std::optional<sip::UUID>>>();
    auto endAttempt = lifetime_.guard([this] { setForwardAttemptInProgress(false); });
    token_.push_back(env_.primaryCallId->subscribe([last, endAttempt](const std::optional<sip::UUID>& id) {
        // The outer optional says whether an id was seen yet, the inner one whether there is a
        // call. A first "no call" therefore passes, a second one in a row stops here, and a
        // following call id passes again.
        if (*last && **last == id) return;
        *last = id;
        platform::MainQueue::async(endAttempt);
    }));
}

// Ends the guard before any member is destroyed, so a callback still waiting in the main queue
// does not reach a dead model.
KeyPadViewModel::~KeyPadViewModel() { lifetime_.end(); }

qvlogging::Logger& KeyPadViewModel::log() const { return *env_.logger; }

void KeyPadViewModel::setKeyPadContent(const std::string& text) {
    if (text != keyPadContent_.value()) keyPadContent_.send(text);
}

void KeyPadViewModel::setForwardAttemptInProgress(bool value) {
    // Unlike the number, an unchanged value is sent again too.
    forwardAttemptInProgress_.send(value);
    log().info(value ? "true" : "false", kForwardSource);
}

bool KeyPadViewModel::deleteLastCharacter() {
    const QString text = QString::fromStdString(keyPadContent());
    if (text.isEmpty()) return false;
    // Cuts at a grapheme boundary, not at a code unit: "12e" plus a combining accent is four units
    // long, the previous boundary is 2, and "12" remains.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    // The finder reports -1 when there is no boundary, and `left` with a negative length would
    // return the whole text, hence the floor of 0.
    setKeyPadContent(text.left(std::max<qsizetype>(start, 0)).toStdString());
    return true;
}

void KeyPadViewModel::copyToPasteboard() {
    const auto text = keyPadContent();
    // An empty field leaves the clipboard's present content alone.
    if (!text.empty()) env_.setPasteboard(text);
}

void KeyPadViewModel::cutToPasteboard() {
    const auto text = keyPadContent();
    if (text.empty()) return;
    env_.setPasteboard(text);
    setKeyPadContent("");
}

void KeyPadViewModel::dial(uikit::ViewController* from) {
    // The presenter is settled before the number is looked at, so the recall for an empty field
    // needs one as well.
    auto* presenter = from ? from : mac_vc();
    if (!presenter) return;
    if (keyPadContent().empty()) {
        platform::MainQueue::async(lifetime_.guard([this] { recallLastNumber(); }));
        return;
    }
    startDial(presenter, false);
}

void KeyPadViewModel::dialWithChoice(uikit::ViewController* from) { startDial(from, true); }

void KeyPadViewModel::startDial(uikit::ViewController* presenter, bool forceAsk) {
    const auto number = keyPadContent();
    // A number too long to dial is refused with a message and stays in the
    // field to be corrected.
    const bool dialable = OutgoingCallManager::fitsDialLimit(number);
    auto clearDialled = lifetime_.guard([this, number] {
        // Digits typed while the request ran are a new number: keep them.
        if (keyPadContent() == number) setKeyPadContent("");
    });
    // The request goes out even for a number over the limit; only the clearing depends on
    // `dialable`. The callback holds no bare pointer to the model, just the guarded closure, so it
    // may arrive late.
    env_.dial(number, forceAsk, presenter, [clearDialled, dialable] {
        if (dialable) platform::MainQueue::async(clearDialled);
    });
}

void KeyPadViewModel::recallLastNumber() {
    auto calls = env_.callHistory();
    // Sorts a copy, oldest first. The sort is stable, so among calls with the same latest date the
    // one listed last wins: dates 5, 9, 9 give the third call.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const CallItem::Ptr& a, const CallItem::Ptr& b) { return a->callDate < b->callDate; });
    // With an empty history this empties the field.
    setKeyPadContent(calls.empty() ? std::string() : calls.back()->displayNumber);
}

bool KeyPadViewModel::holdsControlCharacters(const std::string& text) {
    const QString string = QString::fromStdString(text);
    for (auto it = string.cbegin(); it != string.cend(); ++it) {
        char32_t code = it->unicode();
        // Characters beyond the 16-bit range come as two units and must be joined before their
        // category is asked. U+E0001, a format character, is stored as DB40 DC01, and neither half
        // alone would be recognised. The end test comes first so that nothing past the text is
        // read.
        if (it->isHighSurrogate() && it + 1 != string.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        const auto category = QChar::category(code);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    // Bytes that are no UTF-8 come back as replacement characters.
    return string.contains(QChar::ReplacementCharacter);
}

std::optional<std::string> KeyPadViewModel::pastedNumber(const std::string& pasted) {
    if (holdsControlCharacters(pasted)) return std::nullopt;
    const auto cleaned = OutgoingCallManager::cleanedNumber(pasted);
    // Counts code points, not UTF-8 bytes, so an accented letter stored in two bytes counts once.
    // The limits apply after cleaning: 1 is refused, 2 and 49 pass, 50 is refused.
    const auto characters = QString::fromStdString(cleaned).toUcs4().size();
    if (characters < 2 || characters > 49) return std::nullopt;
    return cleaned;
}

}  // namespace app
