#pragma once
// The desktop's compact panel for the primary call: a line with the
// caller's name and the duration ("-" without a call), a row of square
// buttons (hang up and accept when inline, else hold; mute, conference,
// forward, audio) and, when not inline, a row of two wide buttons (hang up,
// accept while a call rings). Everything shown comes from the model's
// display record and is redrawn on each of its changes; every button calls
// the model, the call or the keypad model.
// - Sizes and titles come from the environment of the widget tree (button
//   size, default 28 × 28; titles off unless the tree turns them on). The
//   titles are set in the footnote size; in the call window the button row
//   is at least as wide as all its titled buttons, shown or not, and the
//   name is cut with an ellipsis before the duration.
// - Forward with one call flips the keypad's forward attempt (the button
//   shows it as selected); with another call it opens the forward sheet.
// - The conference and forward sheets take the primary call when they are
//   built; a choice acts only while that call is still primary and differs
//   from the chosen one (a switch in between makes the choice do nothing).
//   The transfer goes out off the main thread; its outcome refreshes the
//   model.
// - The call window's panel (not inline) has a keypad button too: it opens
//   and closes the in-call number pad as a small window beside the call
//   window. Each key of the pad, and each digit key (0-9, *, #) typed while
//   the call window or the pad has the focus, sends its digit as DTMF on
//   the primary call with the key tone; the typed digits go nowhere else.
// Main thread.

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/ViewController/Anruf/QtView/Mac/CurrentPlainButtonStyle.h"
#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"
#include "platform/Cancellable.h"

class QAbstractButton;

namespace sip {
class Call;
}

namespace app {

class CallHandlingViewModel;
class KeyPadViewModel;
class MacRouteButton;

// Gives `view` the call-button look of `colors` (the default set when not
// given), selected or not.
QWidget* callButtonStyle(QWidget* view, bool isSelected, const CallButtonColors& colors = CallButtonColors::defaultColors());

class MacCurrentCallView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Runs the transfer request off the main thread; none: the global queue.
        std::function<void(std::function<void()>)> background;
        // The audio button's devices; none: the program's source.
        MacAudioSelectViewController::PluginSource audioDevices;
    };

    MacCurrentCallView(std::shared_ptr<CallHandlingViewModel> model, KeyPadViewModel& keypad,
                       bool inlineAnswerAndTextButtons, Services services = {}, QWidget* parent = nullptr);
    ~MacCurrentCallView() override;

    bool inlineAnswerAndTextButtons() const { return inline_; }
    // Draws the record again (also after the environment changed).
    void refresh();

    // The forward button's action.
    void forwardPressed();
    // The two sheets; each open one is returned until it closes.
    QMenu* showConferenceSheet();
    QMenu* showForwardSheet();
    QMenu* conferenceSheet() const { return conferenceSheet_; }
    QMenu* forwardSheet() const { return forwardSheet_; }
    // The keypad button's action: opens the number pad, or closes the open
    // one. The open pad's window, or null.
    void numberPadPressed();
    QWidget* numberPad() const { return numberPad_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* makeImageButton(const char* name, const QImage& image);
    QWidget* titled(QWidget* button, const std::string& title);
    void chooseForConference(const std::shared_ptr<sip::Call>& sheetPrimary, const std::shared_ptr<sip::Call>& chosen);
    void chooseForForward(const std::shared_ptr<sip::Call>& sheetPrimary, const std::shared_ptr<sip::Call>& chosen);
    void applySizes();
    void showNumberPad();

    std::shared_ptr<CallHandlingViewModel> model_;
    KeyPadViewModel& keypad_;
    bool inline_;
    Services services_;
    QLabel* nameLabel_;
    QLabel* durationLabel_;
    QWidget* nameRow_;
    QWidget* buttonRow_;
    QLabel* dashLabel_;
    QAbstractButton* hangUpButton_;
    QAbstractButton* acceptButton_;
    QAbstractButton* holdButton_;
    QAbstractButton* muteButton_;
    QAbstractButton* conferenceButton_;
    QAbstractButton* forwardButton_;
    MacRouteButton* audioButton_;
    QAbstractButton* keypadButton_ = nullptr;
    QWidget* keypadItem_ = nullptr;
    QPointer<QWidget> numberPad_;
    QWidget* holdItem_;
    QWidget* muteItem_;
    QWidget* conferenceItem_;
    QWidget* forwardItem_;
    QWidget* audioItem_;
    QWidget* wideRow_ = nullptr;
    QAbstractButton* wideHangUpButton_ = nullptr;
    QAbstractButton* wideAcceptButton_ = nullptr;
    QPointer<QMenu> conferenceSheet_;
    QPointer<QMenu> forwardSheet_;
    std::vector<platform::Cancellable> tokens_;
};

}  // namespace app
