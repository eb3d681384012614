/*
 * Builds a message box from an alert model and shows it without blocking. showAlertOnMain queues a
 * call to presentAlert, which has makeAlertBox build the box on the widget's top-level window,
 * then names and opens it. The box deletes itself on closing, so a returned pointer must not be
 * used after that.
 */
#include "app/ViewController/AlertPresentation.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"

namespace app {

QMessageBox* makeAlertBox(QWidget* parent, const AlertModel& alert) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(QString::fromStdString(alert.title));
    if (!alert.message.empty()) box->setInformativeText(QString::fromStdString(alert.message));
    auto actions = alert.actions;
    if (actions.empty()) actions.push_back(AlertAction{framework::L10n::ok(), AlertAction::Style::defaultStyle, nullptr});
    for (const auto& action : actions) {
        const auto role = action.style == AlertAction::Style::cancel        ? QMessageBox::RejectRole
                          : action.style == AlertAction::Style::destructive ? QMessageBox::DestructiveRole
                                                                            : QMessageBox::AcceptRole;
        auto* button = box->addButton(QString::fromStdString(action.title), role);
        // The Escape key then presses this button and so runs the cancel handler; with several
        // cancel actions the last one added counts.
        if (action.style == AlertAction::Style::cancel) box->setEscapeButton(button);
        // The action is captured by copy, because the click can come when the caller's alert model
        // is already gone.
        QObject::connect(button, &QPushButton::clicked, box, [action] {
            if (action.handler) action.handler(action);
        });
    }
    return box;
}

QMessageBox* presentAlert(QWidget& from, const AlertModel& alert, const char* objectName) {
    auto* box = makeAlertBox(from.window(), alert);
    box->setObjectName(QString::fromLatin1(objectName));
    box->open();
    return box;
}

void showAlertOnMain(QWidget& from, const std::string& title, const std::string& message) {
    QPointer<QWidget> target(&from);
    platform::MainQueue::async([target, title, message] {
        if (target) presentAlert(*target, AlertModel{title, message, {}});
    });
}

}  // namespace app
