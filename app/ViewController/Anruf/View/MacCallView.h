#pragma once
// The call bar across the top of the desktop main window, 70 points high:
// the own presence control, the number field with its call button, and at
// the right either the current call in a bubble with one bubble per other
// call below it (in a scroll area), or the application icon when there is
// no call and the call view is not kept on screen.
//
// - The current-call bubble is `bubleWidth` wide and holds the compact
//   current-call view; the other calls' bubbles are 20 points narrower each,
//   never narrower than kMinimumBubbleWidth; a click on one switches to
//   that call.
// - The call button dials the field's number through the keypad model (or
//   recalls the last number when the field is empty).
// `ExpandedOwnStatusView` is the own presence control: avatar, the stored
// display name (read at every drawing) and the own presence text in its
// colour; a click opens the presence screen in a popover 320 wide, a second
// click closes it.
// Main thread only.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DazErerKit/PEPState.h"
#include "framework/UserDefaults/AvatarStyle.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"

class QScrollArea;
namespace sip {
class Call;
}
class QVBoxLayout;

namespace uikit {
class ViewController;
}

namespace app {

class CallHandlingViewModel;
class ChatBubbleView;
class KeyPadViewModel;
class MacCurrentCallView;
class OwnAvatarView;
class TextFieldWrapperView;

class ExpandedOwnStatusView : public QPushButton {
    Q_OBJECT
public:
    struct Services {
        // The stored display name; none: the keychain's authentication info.
        std::function<std::optional<std::string>()> displayName;
        // The own presence; none: the process's presence manager.
        std::optional<platform::Publisher<dazererkit::PEPState>> ownPepState;
        // The avatar style setting; none: the shared settings'.
        std::optional<platform::Publisher<framework::AvatarStyle>> avatarStyle;
        // Makes the presence screen shown in the popover; none: the program's.
        std::function<uikit::ViewController*()> makePepInfoView;
    };
    static constexpr int kPopoverWidth = 320;

    explicit ExpandedOwnStatusView(Services services = {}, QWidget* parent = nullptr);
    ~ExpandedOwnStatusView() override;

    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* presenceLabel() const { return presenceLabel_; }
    OwnAvatarView* avatar() const { return avatar_; }
    // The open presence popover's screen, or nullptr.
    uikit::ViewController* presented() const { return presented_; }
    // Reads the display name again (each drawing does).
    void reloadDisplayName();
    // The size of the avatar, name and presence it holds: a push button's
    // own hint knows only its text and icon, which this one has not.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void togglePopover();
    void makeAvatar();
    void applyColors();

    Services services_;
    dazererkit::PEPState ownPepState_{};
    framework::AvatarStyle avatarStyle_;
    QWidget* avatarSlot_;
    OwnAvatarView* avatar_ = nullptr;
    QLabel* nameLabel_;
    QLabel* presenceLabel_;
    QLabel* chevron_;
    QPointer<uikit::ViewController> presented_;
    QElapsedTimer closedByClick_;
    std::vector<platform::Cancellable> tokens_;
};

class MacCallView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 70;
    static constexpr double kMinimumBubbleWidth = 40;

    struct Services {
        ExpandedOwnStatusView::Services ownStatus;
        // The current-call view's services (tests).
        std::function<MacCurrentCallView*(QWidget* parent)> makeCurrentCallView;
    };

    MacCallView(double bubleWidth, KeyPadViewModel& keypadViewModel, std::shared_ptr<CallHandlingViewModel> callviewModel,
                double buttonSize, Services services = {}, QWidget* parent = nullptr);
    ~MacCallView() override;

    // The width of other-call bubble `index` (from 0).
    static double otherBubbleWidth(double bubleWidth, std::size_t index);
    // Has the bar's application icon decoded and scaled on a pool thread;
    // the next bar made draws that picture (waiting for it if need be), any
    // later one makes its own. Main thread.
    static void prepareIcon();

    TextFieldWrapperView* numberField() const { return numberField_; }
    QAbstractButton* callButton() const { return callButton_; }
    ExpandedOwnStatusView* ownStatus() const { return ownStatus_; }
    QScrollArea* callArea() const { return scroll_; }
    // The application icon (shown without calls), the current-call bubble
    // and the other calls' bubbles with the line in each that switches.
    QLabel* iconView() const { return icon_; }
    ChatBubbleView* currentCallBubble() const { return currentBubble_; }
    MacCurrentCallView* currentCallView() const { return currentCallView_; }
    const std::vector<QPointer<ChatBubbleView>>& otherCallBubbleViews() const { return otherBubbleViews_; }
    const std::vector<QPointer<QPushButton>>& otherCallBubbles() const { return otherBubbles_; }
    // Draws the call area again from the model.
    void refresh();

protected:
    bool event(QEvent* event) override;

private:
    void applyBackground();

    double bubleWidth_;
    KeyPadViewModel& keypadViewModel_;
    std::shared_ptr<CallHandlingViewModel> callviewModel_;
    double buttonSize_;
    Services services_;
    ExpandedOwnStatusView* ownStatus_;
    TextFieldWrapperView* numberField_;
    QPushButton* callButton_;
    QScrollArea* scroll_;
    QWidget* area_;
    QVBoxLayout* areaLayout_;
    QLabel* icon_;
    ChatBubbleView* currentBubble_ = nullptr;
    MacCurrentCallView* currentCallView_ = nullptr;
    std::vector<QPointer<ChatBubbleView>> otherBubbleViews_;
    std::vector<QPointer<QPushButton>> otherBubbles_;
    std::vector<std::pair<const sip::Call*, std::string>> shownOthers_;
    bool refreshQueued_ = false;
    std::vector<platform::Cancellable> tokens_;
};

}  // namespace app
