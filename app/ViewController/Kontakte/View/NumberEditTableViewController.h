#pragma once
// The page that edits one number of a favourite for the contact editor: the
// number, whether it is the favourite's default number, and its label. It
// changes nothing itself: Save hands the values to its delegate (the
// editor), which checks and applies them and takes the page away; Cancel
// takes the page away. A number that is empty after trimming is refused
// with the empty-number alert, when adding and when changing. Main thread.

#include <QPointer>
#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "framework/Contacts/PhoneNumber.h"

class QToolButton;

namespace app {

class NumberEditTableViewController;

class NumberEditTableViewControllerDelegate {
public:
    virtual ~NumberEditTableViewControllerDelegate() = default;
    // A number changed: `newNumber` absent when its text was not touched.
    virtual void numberEditTableViewController(NumberEditTableViewController& page,
                                               const framework::PhoneNumber::Ptr& didEditNumber,
                                               const std::optional<std::string>& newNumber,
                                               const framework::VelistoHandleLabel& type, bool isDefault) = 0;
    // A new number (never empty).
    virtual void numberEditTableViewController(NumberEditTableViewController& page, const std::string& didAddNumber,
                                               const framework::VelistoHandleLabel& type, bool isDefault) = 0;
};

class NumberEditTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit NumberEditTableViewController(QWidget* parent = nullptr);

    // Held weakly: `lifetime` is the delegate's widget.
    void setDelegate(NumberEditTableViewControllerDelegate* delegate, QObject* lifetime);
    NumberEditTableViewControllerDelegate* delegate() const { return lifetime_ ? delegate_ : nullptr; }

    // The number being changed; absent when adding. Set before the page loads.
    framework::PhoneNumber::Ptr phonenumber;
    std::optional<std::string> newNumber;
    framework::VelistoHandleLabel newType = framework::VelistoHandleLabel::simple(framework::RawLabel::standard);
    bool isDefault = false;

    void saveNumber();
    void cancelChanges();
    QToolButton* saveButton() const { return saveButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }

protected:
    void viewDidLoad() override;

private:
    void buildSections();

    NumberEditTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> lifetime_;
    QToolButton* saveButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
};

}  // namespace app
