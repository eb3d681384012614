#pragma once
// The main window's layout container. StackViewController is a themed
// controller around a horizontal stack; SideMenuViewController lays out up
// to three children in it: a top bar across the whole width (70 points
// while it holds a child), a left side pane (defaultLeftWidth while it
// holds a child) and the main pane, which takes the rest. Children are
// swapped by assigning the left and top child; assigning the child already
// there changes nothing. Children given before the view loads are installed
// when it loads. Main thread only.

#include <QPointer>
#include <vector>

#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"
#include "platform/Cancellable.h"
#include "uikit/ViewController.h"

class QHBoxLayout;

namespace app {

class StackViewController : public uikit::ViewController {
    Q_OBJECT
public:
    explicit StackViewController(QWidget* parent = nullptr);
    QWidget* stackView() const { return stackView_; }
    std::vector<platform::Cancellable> themeObservationTokens;

protected:
    void viewDidLoad() override;

private:
    QWidget* stackView_;
    QHBoxLayout* stackLayout_;
};

class SideMenuViewController : public StackViewController {
    Q_OBJECT
public:
    SideMenuViewController(uikit::ViewController* mainViewController, uikit::ViewController* topChildViewController,
                           QWidget* parent = nullptr);

    uikit::ViewController* mainViewController() const { return mainViewController_; }
    uikit::ViewController* leftChildViewController() const { return leftChild_; }
    uikit::ViewController* topChildViewController() const { return topChild_; }
    void setLeftChildViewController(uikit::ViewController* controller);
    void setTopChildViewController(uikit::ViewController* controller);

    // The side pane's width for a speed-dial column setting.
    void setLeftWidth(framework::KurzwahlColumnSetting setting);
    int defaultLeftWidth() const { return defaultLeftWidth_; }
    int defaultTopHeight() const { return defaultTopHeight_; }
    // The current sizes of the side pane and the top bar (0 when empty).
    int leftWidth() const { return leftWidth_; }
    int topHeight() const { return topHeight_; }
    QWidget* mainView() const { return mainView_; }
    QWidget* leftView() const { return leftView_; }
    QWidget* topView() const { return topView_; }

protected:
    void viewDidLoad() override;

private:
    void swapChild(QPointer<uikit::ViewController>& slot, uikit::ViewController* controller, QWidget* pane,
                   const char* name);
    void applyLeftWidth(int width);
    void applyTopHeight(int height);

    int defaultLeftWidth_ = 300;
    int defaultTopHeight_ = 70;
    QWidget* mainView_;
    QWidget* leftView_;
    QWidget* topView_;
    QWidget* shelf_;
    bool constraintsMade_ = false;
    int leftWidth_ = 0;
    int topHeight_ = 0;
    uikit::ViewController* mainViewController_;
    QPointer<uikit::ViewController> leftChild_;
    QPointer<uikit::ViewController> topChild_;
};

}  // namespace app
