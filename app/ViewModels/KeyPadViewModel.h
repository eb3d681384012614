#pragma once
// The number the user is about to dial, shared by the keypad tab, the call
// bar's number field and the current-call view's forward button, and the
// flag that a forward of the primary call is being prepared (the dial
// requests read it: while it is set, a dial transfers the primary call).
//
// - The flag drops back to false whenever the primary call changes (to
//   another call or to none); every assignment is logged.
// - `dial` hands the number on unchanged; a dial whose request completes
//   clears the number only while it still reads what was dialled, so digits
//   typed meanwhile survive. With an empty number it recalls the number of
//   the most recent call instead (it fills, it does not dial).
// - `pastedNumber` is the one rule for pasted text: text holding a control
//   or format character is refused whole; otherwise blanks, dashes and
//   brackets go and 2 to 49 characters remain, or it is refused.
// Main thread only; the dial request's completion may come on any thread
// and hops to the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/CallItem.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Lifetime.h"
#include "platform/Publisher.h"
#include "pjsipkit/UUID.h"

// No Qt header here: this header reaches code built without Qt's keywords.
template <typename T>
class QPointer;

namespace uikit {
class ViewController;
}

namespace app {

class KeyPadViewModel {
public:
    struct Environment {
        // The primary call of the call screens; none: the shared call-handling model's.
        std::optional<platform::Publisher<std::optional<sip::UUID>>> primaryCallId;
        // Asks for a call to `number` (`forceAsk`: always offer the call type)
        // presented from `from`; `done` runs once the request completed, on
        // any thread. None: the program's dial requests, from a background queue.
        std::function<void(const std::string& number, bool forceAsk, uikit::ViewController* from,
                           std::function<void()> done)>
            dial;
        // The call history; none: the service manager's timeline cache.
        std::function<std::vector<CallItem::Ptr>()> callHistory;
        // Puts a text on the clipboard; none: the desktop clipboard.
        std::function<void(const std::string&)> setPasteboard;
        std::shared_ptr<qvlogging::Logger> logger;  // none: the program's
    };

    static KeyPadViewModel& shared();
    explicit KeyPadViewModel(Environment environment = {});
    ~KeyPadViewModel();
    KeyPadViewModel(const KeyPadViewModel&) = delete;
    KeyPadViewModel& operator=(const KeyPadViewModel&) = delete;

    // The controller dialling presents from when the caller names none (the
    // call bar's); held weakly.
    template <class Controller>
    void setMac_vc(Controller* controller) {
        QPointer<Controller> weak(controller);
        macVc_ = [weak]() -> uikit::ViewController* { return weak.data(); };
    }
    uikit::ViewController* mac_vc() const { return macVc_ ? macVc_() : nullptr; }

    std::string keyPadContent() const { return keyPadContent_.value(); }
    // Writes the number; an equal text publishes nothing.
    void setKeyPadContent(const std::string& text);
    platform::Publisher<std::string> keyPadContentPublisher() const { return keyPadContent_.publisher(); }

    bool forwardAttemptInProgress() const { return forwardAttemptInProgress_.value(); }
    void setForwardAttemptInProgress(bool value);
    platform::CurrentValueSubject<bool> forwardAttemptInProgressPublisher() const { return forwardAttemptInProgress_; }

    // Removes the last user-perceived character; false when there is none.
    bool deleteLastCharacter();
    void copyToPasteboard();
    void cutToPasteboard();
    // Dials the number from `from` (none: mac_vc); without either nothing happens.
    void dial(uikit::ViewController* from = nullptr);
    // Dials the number offering the call type whatever is stored.
    void dialWithChoice(uikit::ViewController* from);
    void recallLastNumber();

    static std::optional<std::string> pastedNumber(const std::string& pasted);
    // True when `text` holds a control or format character (line breaks,
    // NUL, direction overrides, zero-width joiners...).
    static bool holdsControlCharacters(const std::string& text);

private:
    void startDial(uikit::ViewController* presenter, bool forceAsk);
    qvlogging::Logger& log() const;

    Environment env_;
    std::function<uikit::ViewController*()> macVc_;
    platform::CurrentValueSubject<std::string> keyPadContent_{std::string()};
    platform::CurrentValueSubject<bool> forwardAttemptInProgress_{false};
    platform::Lifetime lifetime_;
    std::vector<platform::Cancellable> token_;
};

}  // namespace app
