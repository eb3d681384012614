#pragma once
// The root of a main window: the window's content below an in-call status
// bar button, following the shared call-handling model.
// - When the model asks for the call view it opens the call window (after
//   closing a waiting overlay of an outgoing call first) and records it as
//   shown; when asked to hide it closes every call window and records that.
// - While an outgoing call is set up, the waiting overlay's line shows the
//   progress text (when the progress setting is on; else it is empty); the
//   overlay closes once the call is created.
// - An outgoing-call error is shown once in an alert (after the overlay
//   closed) and then cleared from the model, so a window made later does
//   not show it again.
// - The status bar button stays hidden at height 0: nothing here shows it
//   (showStatusBar does, at 80 points). Its title follows the duration;
//   a click asks for the call view again.
// Main thread.

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Cancellable.h"
#include "uikit/ViewController.h"

namespace app {

class CallHandlingViewModel;
class ModalActivityIndicatorViewController;

class CallPresenterViewController : public uikit::ViewController {
    Q_OBJECT
public:
    static constexpr int labelHeight = 30;
    static constexpr int statusBarHeight = 50;

    struct Services {
        std::shared_ptr<CallHandlingViewModel> model;  // none: the shared model
        std::function<void()> openCallScene;           // none: the scene coordinator's
        std::function<void()> closeCallScene;          // none: the scene coordinator's
        std::function<bool()> showCallProgress;        // none: the progress setting
    };

    // Takes ownership of `content`.
    explicit CallPresenterViewController(uikit::ViewController* content, Services services = {}, QWidget* parent = nullptr);
    ~CallPresenterViewController() override;

    uikit::ViewController* contentViewController() const { return content_; }
    QPushButton* statusBarViewButton() const { return statusBarViewButton_; }
    // The error alert on screen, or null.
    QMessageBox* errorAlert() const { return errorAlert_; }

    void presentCallViewController(std::function<void()> completion);
    void dismissCallView(std::function<void()> completion);
    void showErrorAlert(const std::string& message);
    void showStatusBar(bool show);
    void dismissStatusBarInCall();
    // The waiting overlay this presenter or a controller below it shows.
    ModalActivityIndicatorViewController* findActivityIndicator() const;

protected:
    void viewDidLoad() override;

private:
    void setupStatusBarObservations();
    void updateProgress();

    Services services_;
    QPointer<uikit::ViewController> content_;
    QPushButton* statusBarViewButton_;
    QPointer<QMessageBox> errorAlert_;
    std::vector<platform::Cancellable> themeObservationTokens_;
    std::vector<platform::Cancellable> tokens_;
};

}  // namespace app
