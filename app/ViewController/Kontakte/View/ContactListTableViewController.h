#pragma once
// The contacts tab: the address-book and phone-book contacts in sections
// with a letter strip, a search field (the global phone book joins the
// local hits), the type filter (shown while the address book may be read),
// the add button that opens the contact editor, and the empty states. A
// selected contact opens its detail screen on this tab's stack. Its data
// and rules are ContactListModel's; the reload command (Ctrl+R,
// "refreshCommand:") reloads both sources. Main thread.

#include <QPointer>
#include <functional>
#include <memory>

#include "app/Models/PersonalTimeline.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kontakte/Model/ContactListModel.h"
#include "app/ViewController/QVRTableViewController.h"

class QListView;
class QToolButton;

namespace uikit {
class SearchField;
}

namespace app {

class ContactIndexBar;
class ContactListDelegate;
class ContactListItemModel;
class ContactTypeFilterControl;
class NavigationCoordinator;

class ContactListTableViewController : public QVRTableViewController, public ContactEditTableViewControllerDelegate {
    Q_OBJECT
public:
    struct Services {
        ContactListServices list;
        FavoritStore favorites;
        // The contact's timeline (the service object's lookup by default).
        std::function<PersonalTimeline::Ptr(const std::shared_ptr<framework::Contact>&)> personalTimeline;
        // The program's, over the shared service object.
        static Services program();
    };

    explicit ContactListTableViewController(std::shared_ptr<NavigationCoordinator> navigationCoordinator,
                                            Services services = Services::program(), QWidget* parent = nullptr);
    ~ContactListTableViewController() override;

    ContactListModel& model() { return *model_; }
    QListView* listView() const { return list_; }
    ContactListItemModel* itemModel() const { return items_; }
    ContactIndexBar* indexBar() const { return indexBar_; }
    uikit::SearchField* searchField() const { return searchField_; }
    ContactTypeFilterControl* segmentedControl() const { return segmentedControl_; }
    QToolButton* addButton() const { return addButton_; }
    bool typeFilterVisible() const;

    void reloadTable();
    void updateSearchResults();
    void cancelSearch();
    void createNewContact();
    void refreshCommand();
    // Opens the detail screen of the contact at a row of the list.
    void openContact(int row);
    // The letter strip: shows the section an index title leads to.
    void scrollToIndexTitle(const QString& title, int position);

    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;

    // ContactEditTableViewControllerDelegate
    void contactEditTableViewController(ContactEditTableViewController& editor,
                                        const framework::VelistoFavorit::Ptr& didSave) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTypeFilterVisible(bool visible);
    void applyTheme();
    void searchTextChanged(const QString& text);

    std::shared_ptr<NavigationCoordinator> navigationCoordinator_;
    Services services_;
    std::shared_ptr<ContactListModel> model_;
    QListView* list_;
    ContactListItemModel* items_;
    ContactListDelegate* delegate_;
    ContactIndexBar* indexBar_;
    uikit::SearchField* searchField_ = nullptr;
    ContactTypeFilterControl* segmentedControl_ = nullptr;
    QToolButton* addButton_ = nullptr;
    bool settingSearchText_ = false;
};

}  // namespace app
