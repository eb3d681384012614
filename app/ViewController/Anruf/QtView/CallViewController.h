#pragma once
// The full-window call screen of the touch-style layout (the desktop
// program opens the call window instead): the caller's name and the
// duration, a 3 × 3 grid of titled action buttons (hold, mute, speaker /
// add call, keypad, volume / conference, switch, forward), a bottom bar of
// up to three call buttons sharing its width without gaps (finish,
// answer-and-hold, answer-and-decline) and a dismiss strip on top.
//
// A thin view over the call-handling model: it draws the model's display
// record on every change (hold and mute highlighted while on, the speaker
// button highlighted while the speaker is not in use), sends every button
// to a model action or a call operation, and asks the model for its
// fastest refresh while it is on screen.
// - Switch with exactly one other call switches at once; otherwise, and
//   always for forward and conference, a choose-call sheet opens. Forward
//   and conference act on the call that was primary when the sheet opened,
//   and only while it still is and differs from the chosen call.
// - The keypad button lays the in-call number pad over the screen (its four
//   neighbours hidden meanwhile): twelve keys, each sending its digit as
//   DTMF on the primary call (none without one), and a close button. The
//   pad takes the theme's colours when it opens.
// - Speaker opens the audio device list, volume the level sliders, both as
//   pop-overs at their button.
// - On the desktop the add-call button and the dismiss strip are hidden
//   and the desktop metrics apply at any width; otherwise a window at most
//   320 wide takes the narrow ones.
// Main thread.

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"
#include "platform/Cancellable.h"

class QLabel;
class QToolButton;

namespace sip {
class AudioSessionManager;
class Call;
}

namespace app {

class CallHandlingViewModel;

struct CallViewControllerServices {
    bool desktop = false;
    // Runs the transfer request off the main thread; none: the global queue.
    std::function<void(std::function<void()>)> background;
    // The speaker button's device list; none: the program's source.
    MacAudioSelectViewController::PluginSource audioDevices;
    // The volume sliders' levels; none: the SIP layer's manager.
    std::shared_ptr<sip::AudioSessionManager> audio;
};

class CallViewController : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int bottomCallHeight, padding, callPadding, bigPadding, actionButtonWidth, actionButtonHeight, nameLabelHeight,
            edgePadding;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };
    // The number pad's sizes; the close button's corner radius is half its size.
    struct PadMetrics {
        int bigPadding, buttonPadding, buttonSize, removeSize;
        friend bool operator==(const PadMetrics&, const PadMetrics&) = default;
    };
    static Metrics metrics(int rootWidth, bool desktop);
    static PadMetrics padMetrics(int rootWidth, bool desktop);

    using Services = CallViewControllerServices;

    explicit CallViewController(std::shared_ptr<CallHandlingViewModel> model, Services services = {},
                                QWidget* parent = nullptr);
    ~CallViewController() override;

    // The buttons by their names ("holdButton", "finishCallButton", ...).
    QToolButton* button(const char* name) const;
    // Whether an action button has the highlighted (active) look.
    static bool isHighlighted(const QToolButton* button);

    // The keypad button's action; the pad opens at the next main-queue turn.
    void numberFieldButtonClicked();
    // The open number pad's panel and close button, or null.
    QWidget* numberPad() const { return pad_.data(); }
    QWidget* removeButton() const { return removeButton_.data(); }
    void removeNumberPad();

    // The list-choosing buttons' sheets; each open one is returned until it closes.
    QMenu* switchAndHoldCurrentCall();
    QMenu* switchAndFinishCurrentCall();
    QMenu* addCallToConference();
    QMenu* sheet() const { return sheet_.data(); }
    // The open pop-over (audio devices or volume), or null.
    QWidget* popover() const { return popover_.data(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* makeCallButton(const char* name, const QImage& image);
    QToolButton* makeActionButton(const char* name, const std::string& title, const QImage& image);
    void setImage(QToolButton* button, const QImage& image);
    void styleActionButton(QToolButton* button, bool plain);
    void applyMetrics();
    void apply();
    void updateAnswerButtons(bool answerAndHold, bool answerAndDecline);
    void dismissCallViewController();
    void presentPopover(QWidget* content, QToolButton* anchor);
    QMenu* openSheet(const std::vector<std::shared_ptr<sip::Call>>& calls,
                     std::function<void(std::shared_ptr<sip::Call>)> choose, QToolButton* anchor);
    void showNumberPad();
    void layoutNumberPad();
    void numberFieldButtonPressed(const QString& digit);

    std::shared_ptr<CallHandlingViewModel> model_;
    Services services_;
    QWidget* grid_;
    QWidget* bar_;
    QLabel* nameLabel_;
    QLabel* durationLabel_;
    QPointer<QWidget> pad_;
    QPointer<QWidget> removeButton_;
    QPointer<QMenu> sheet_;
    QPointer<QWidget> popover_;
    std::vector<platform::Cancellable> tokens_;
};

}  // namespace app
