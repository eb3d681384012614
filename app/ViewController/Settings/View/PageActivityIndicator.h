#pragma once
// The waiting overlay a settings page puts up while a long operation runs,
// with its safety timer. The timer and the operation's completion both call
// finish(); only the first call takes the overlay down and answers true, so
// a late completion never dismisses whatever the page shows by then.
// Main thread.

#include <QPointer>
#include <chrono>
#include <memory>
#include <string>

#include "app/ViewController/ModalActivityIndicatorViewController.h"

class QWidget;
class QMessageBox;

namespace app {

class PageActivityIndicator : public std::enable_shared_from_this<PageActivityIndicator> {
public:
    // Shows the overlay over `page` and starts the safety timer (main queue clock).
    static std::shared_ptr<PageActivityIndicator> show(QWidget* page, std::chrono::seconds safety);
    // Takes the overlay down; true only for the first call.
    bool finish();
    bool finished() const { return finished_; }
    ModalActivityIndicatorViewController* indicator() const { return indicator_.data(); }

private:
    QPointer<ModalActivityIndicatorViewController> indicator_;
    bool finished_ = false;
};

// An alert with a title, a message and one OK button over the page's
// window; it goes when answered.
QMessageBox* showSettingsAlert(QWidget* page, const std::string& title, const std::string& message = {});

}  // namespace app
