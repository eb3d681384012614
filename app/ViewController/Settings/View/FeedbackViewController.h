#pragma once
// The problem report's first page: one row per known problem kind, in
// order; a row pushes the description page for its kind onto the page's
// navigation stack (nothing without one). No screen of the program opens
// it yet. Main thread.

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

class FeedbackViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit FeedbackViewController(QWidget* parent = nullptr);

protected:
    void viewDidLoad() override;
};

}  // namespace app
