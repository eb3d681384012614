#pragma once
// The problem report's description page: a label over a text view filling
// the page, and a Send button. The program has no problem reports to send
// to, so Send tells the user the feature is not supported; the kind and the
// text live only as long as the page. Main thread.

#include <QLabel>
#include <QPlainTextEdit>
#include <optional>

#include "framework/EventTracker/KnownProblem.h"
#include "uikit/ViewController.h"

class QToolButton;

namespace app {

class FeedbackAnotateViewController : public uikit::ViewController {
    Q_OBJECT
public:
    explicit FeedbackAnotateViewController(QWidget* parent = nullptr);

    std::optional<framework::KnownProblem> problem;
    QPlainTextEdit* textview;
    QLabel* label;

    void send();
    QToolButton* sendButton() const { return sendButton_; }

protected:
    void viewDidLoad() override;

private:
    QToolButton* sendButton_ = nullptr;
};

}  // namespace app
