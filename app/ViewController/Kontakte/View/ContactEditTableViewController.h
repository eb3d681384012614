#pragma once
// The contact editor: one favourite of the user's private phone book on the
// PBX, with its names, company, numbers (each edited on the number page),
// address, e-mail, chat address and notes. Save creates or updates the
// entry at the server, Remove deletes it after a confirmation.
//
// - It edits a copy: the favourite it was given (which lists and the
//   detail screen show) is never changed. After the server stored the copy,
//   the delegate receives the favourite as stored and the editor closes.
// - A failed save or remove shows the service's error and the editor
//   stays with the user's input.
// - A number's label may be used once per favourite; the number under edit
//   keeps its own label.
// Main thread.

#include <QPointer>
#include <functional>
#include <optional>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Service/QVServiceManager/QVServiceManagerCore.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "app/ViewController/Kontakte/View/NumberEditTableViewController.h"
#include "framework/Contacts/VelistoFavorit.h"

class QToolButton;

namespace app {

class ContactEditTableViewController;

class ContactEditTableViewControllerDelegate {
public:
    virtual ~ContactEditTableViewControllerDelegate() = default;
    virtual void contactEditTableViewController(ContactEditTableViewController& editor,
                                                const framework::VelistoFavorit::Ptr& didSave) = 0;
};

// The server side of the editor; the program's by default.
struct FavoritStore {
    std::function<void(const framework::VelistoFavorit&, ServiceContacts::FavoritCompletion)> save;
    std::function<void(const framework::VelistoFavorit&,
                       std::function<void(std::optional<framework::QVServiceManagerError>)>)>
        remove;
    // The shared service object (looked up at each use); `manager` when given.
    static FavoritStore program(std::shared_ptr<QVServiceManager> manager = nullptr);
};

// A copy of the favourite with numbers of its own.
framework::VelistoFavorit::Ptr editableCopy(const framework::VelistoFavorit& favorit);

class ContactEditTableViewController : public qvrsimpleui::QVSimpleTableViewController,
                                       public NumberEditTableViewControllerDelegate {
    Q_OBJECT
public:
    enum class FirstResponderCell { firstname, lastname, displayname, company, no };

    explicit ContactEditTableViewController(const framework::VelistoFavorit::Ptr& contact,
                                            FavoritStore store = FavoritStore::program(), QWidget* parent = nullptr);

    // Held weakly: `lifetime` is the delegate's widget.
    void setDelegate(ContactEditTableViewControllerDelegate* delegate, QObject* lifetime);
    // The copy being edited.
    const framework::VelistoFavorit::Ptr& contact() const { return contact_; }
    FirstResponderCell firstResponderCell() const { return firstResponderCell_; }

    // The display name Save would store: displayAs, else first and last name.
    std::string suggestedDisplayName() const;
    void buildTable();
    void saveChanges();
    void popToPreviousViewController();
    // Asks, then deletes the favourite at the server.
    void removeContact();
    void deleteNumber(int row);
    // Opens the number page for a number (none: a new number).
    void openNumberPage(const framework::PhoneNumber::Ptr& number);
    QToolButton* saveButton() const { return saveButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }

    // NumberEditTableViewControllerDelegate
    void numberEditTableViewController(NumberEditTableViewController& page,
                                       const framework::PhoneNumber::Ptr& didEditNumber,
                                       const std::optional<std::string>& newNumber,
                                       const framework::VelistoHandleLabel& type, bool isDefault) override;
    void numberEditTableViewController(NumberEditTableViewController& page, const std::string& didAddNumber,
                                       const framework::VelistoHandleLabel& type, bool isDefault) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    bool labelTaken(const framework::VelistoHandleLabel& label, const framework::PhoneNumber::Ptr& except) const;
    void showLabelAlert(NumberEditTableViewController& page, const framework::VelistoHandleLabel& label);
    void backFromNumberPage();
    void moveFocusLater(FirstResponderCell next);
    bool isPresentedModally() const;
    void close();
    void popToRoot();
    void showServiceError(const std::optional<framework::QVServiceManagerError>& error, bool removing);

    framework::VelistoFavorit::Ptr contact_;
    FavoritStore store_;
    FirstResponderCell firstResponderCell_;
    ContactEditTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateLifetime_;
    QToolButton* saveButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    bool busy_ = false;
};

}  // namespace app
