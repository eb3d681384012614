#pragma once
// The waiting overlay screens put up while a long operation runs: a
// spinning indicator on a rounded, light square (160 points) in the middle
// of the window, a line of text under it (empty until the caller sets
// one), the window visible around the square and unreachable for input
// until the overlay is dismissed. Present it with the over-full-screen
// style; it dismisses itself when it disappears. Main thread.

#include <QLabel>
#include <QPointer>
#include <functional>

#include "uikit/Spinner.h"
#include "uikit/ViewController.h"

namespace app {

class ModalActivityIndicatorViewController : public uikit::ViewController {
    Q_OBJECT
public:
    static constexpr int size = 160;
    static constexpr int labelSize = size - 10;
    static constexpr int labelHeight = 40;
    static constexpr int cornerRadius = 15;

    ModalActivityIndicatorViewController();

    // The text under the indicator.
    QLabel* label() const { return label_; }
    QWidget* blurView() const { return blurView_; }
    uikit::Spinner* indicator() const { return indicator_; }

    // Presents `indicator` from `presenter` over the whole window.
    static void present(uikit::ViewController& presenter, ModalActivityIndicatorViewController* indicator);
    // For the callers' safety timers: dismisses the indicator if it still exists.
    static std::function<void()> dismissIfAlive(ModalActivityIndicatorViewController* indicator);

protected:
    void viewDidLoad() override;
    void viewDidDisappear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeViews();

    QLabel* label_;
    QWidget* blurView_ = nullptr;
    uikit::Spinner* indicator_ = nullptr;
};

}  // namespace app
