/*
 * Builds the page on which a user describes a problem, and answers its Send button with an alert.
 * viewDidLoad fills and lays out the widgets made by the constructor and adds the button to the
 * navigation item; a click then runs send().
 */
#include "app/ViewController/Settings/View/FeedbackAnotateViewController.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "framework/L10n/L10n.h"

namespace app {

using framework::L10n;

// The text view and label exist from construction on, while sendButton() stays null until
// viewDidLoad has run.
FeedbackAnotateViewController::FeedbackAnotateViewController(QWidget* parent)
    : uikit::ViewController(parent), textview(new QPlainTextEdit(this)), label(new QLabel(this)) {
    setObjectName(QStringLiteral("FeedbackAnotateViewController"));
}

void FeedbackAnotateViewController::viewDidLoad() {
    label->setText(QString::fromStdString(L10n::reportProblemDescribeTheProblem()));
    label->setWordWrap(true);
    // White and black whatever the theme.
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: white; color: black; }"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(label);
    // The stretch of 1 gives the text view the height the label does not need.
    stack->addWidget(textview, 1);

    sendButton_ = makeBarButton(L10n::sendLogs(), "send", this);
    connect(sendButton_, &QToolButton::clicked, this, &FeedbackAnotateViewController::send);
    navigationItem().rightBarButtonItems = {QPointer<QWidget>(sendButton_)};
    // Comes after the assignment, so that the button is already in the item when the change is
    // announced.
    uikit::navigationItemDidChange(this);
}

void FeedbackAnotateViewController::send() {
    presentAlert(*this, AlertModel{L10n::featureNotSupported(), std::string(), {}}, "FeedbackAlert");
}

}  // namespace app
