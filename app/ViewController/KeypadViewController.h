#pragma once
// The keypad tab: a large number field, a 4 x 3 grid of keys and a bottom
// row with paste, call and delete. The screen keeps no number of its own:
// every edit goes to the shared keypad model and the field mirrors it, so
// the call bar's field shows the same number.
//
// - Delete: a tap deletes one character; holding repeats every 0.5 s on the
//   main queue's clock until nothing is left; a release inside deletes one
//   more, a release outside nothing more. The key shows only with a number.
// - Call: a tap dials (the stored call type); a long press dials once,
//   always offering the call type, and its release dials nothing more.
// - Paste, copy and cut work on the whole number (Ctrl+V/C/X and the paste
//   key); pasted text follows the model's paste rule or changes nothing.
// - Return in the field dials.
// Main thread only.

#include <QPointer>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/ViewModels/KeyPadViewModel.h"
#include "app/ViewController/QVRViewController.h"
#include "platform/Cancellable.h"

class QLineEdit;
class QPushButton;

namespace app {

// The screen's sizes, computed once from the width the view has when it loads
// (a view loaded before its first layout: the width of that layout).
struct KeypadMetrics {
    double buttonWidth, buttonHeight, buttonSpace, topLabelHeight, minUISize, bviewWidth, bviewHeight,
        bottomButtonSpace, buttomSpace, padding;
    static KeypadMetrics forWidth(double width);
};

class KeypadViewController : public QVRViewController {
    Q_OBJECT
public:
    // How long the call key must be held to offer the call type.
    static constexpr std::chrono::milliseconds kLongPress{500};
    static constexpr std::chrono::milliseconds kDeleteRepeat{500};

    explicit KeypadViewController(KeyPadViewModel& viewModel = KeyPadViewModel::shared(), QWidget* parent = nullptr);
    ~KeypadViewController() override;

    const KeypadMetrics& metrics() const { return metrics_; }
    QLineEdit* textView() const { return textView_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* pasteButton() const { return pasteButton_; }
    QPushButton* callButton() const { return callButton_; }
    QWidget* buttons() const { return buttons_; }
    // The key with `tag` (1 ... 12), or nullptr.
    QPushButton* key(int tag) const;
    static const std::map<int, std::string>& tagDictionary();

    // The actions.
    void click(int tag);
    void callButtonClicked();
    void longPressGestureForCallButtonFired();
    void pasteButtonPressed();
    void deleteClickedDown();
    void deleteClicked();
    void deleteClickedOutside();
    void paste();
    void copy();
    void cut();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* makeKeyButton(const QString& title, QWidget* superview, const char* name);
    void fixMetrics(double width);
    void layoutScreen();
    void updateBackButton(const std::string& text);
    void applyTheme();
    void pasteText(const std::string& text);

    KeyPadViewModel& viewModel_;
    KeypadMetrics metrics_{};
    bool metricsFixed_ = false;
    QLineEdit* textView_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* pasteButton_ = nullptr;
    QPushButton* callButton_ = nullptr;
    QWidget* buttons_ = nullptr;
    std::map<int, QPushButton*> keys_;
    platform::Cancellable stringObservationToken_;
    platform::Cancellable deleteTimer_;
    // Counts call-key presses, so a long-press check of an earlier press does nothing.
    unsigned callPress_ = 0;
    bool longPressFired_ = false;
};

}  // namespace app
