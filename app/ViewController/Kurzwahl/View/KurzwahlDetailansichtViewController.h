#pragma once
// The form for one speed-dial key: caption, number, chat address and the
// intern and dial-now switches. It edits the key it is given (the list
// editor hands it a copy), talks to no server, and on Save with a caption
// and a number closes and tells its delegate; otherwise it alerts and stays.
// Main thread.

#include <QPointer>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "framework/Contacts/Kurzwahl.h"

class QToolButton;

namespace app {

class KurzwahlDetailansichtViewControllerDelegate {
public:
    virtual ~KurzwahlDetailansichtViewControllerDelegate() = default;
    virtual void kurzwahlDetailansichtDidSave(const framework::Kurzwahl::Ptr& kurzwahl) = 0;
};

class KurzwahlDetailansichtViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit KurzwahlDetailansichtViewController(QWidget* parent = nullptr);

    framework::Kurzwahl::Ptr kurzwahl;
    // Held weakly: `lifetime` is the delegate's widget.
    void setDelegate(KurzwahlDetailansichtViewControllerDelegate* delegate, QObject* lifetime);

    void saveKurzwahl();
    void dismissSelf();
    void buildTable();
    QToolButton* saveButton() const { return saveButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    // Its window takes the size of the form's rows (up to a screenful),
    // not that of the list it was opened from.
    QSize sizeHint() const override;
    static constexpr int kMinimumWidth = 420;
    static constexpr int kMaximumHeight = 600;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    KurzwahlDetailansichtViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateLifetime_;
    QToolButton* saveButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
};

}  // namespace app
