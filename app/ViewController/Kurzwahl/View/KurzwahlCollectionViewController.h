#pragma once
// The speed-dial tab: the user's keys as a grid of one or two columns (a
// list view in icon mode over KurzwahlItemModel), each with its caption,
// avatar with the live phone state and its user's presence text.
//
// - A click on a key dials it (after the double-click time, so a double
//   click opens the key's history instead); the Enter key dials at once.
//   A ringing colleague's key with pick-up on asks to pick up; a key with
//   dial-now (or always-call-direct on) calls; any other key goes into the
//   dial pad and the dial-pad tab is shown. A key without a number dials
//   nothing.
// - The key's menu (right click): call the stored number, show in dial
//   pad, show history, show history in a new window.
// - Search field with scope buttons above the grid; Escape cancels both.
// - Drag and drop reorders while every key is shown (scope all, no search);
//   only a single key dragged from this grid is taken.
// - The edit button opens the list editor; its menu switches the columns.
// - The reload command (Ctrl+R) asks the server and re-checks presence
//   3.5 s later.
// Main thread.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QVRTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlListViewModel.h"

class QButtonGroup;
class QLabel;
class QListView;
class QMenu;
class QTimer;
class QToolButton;
class QHBoxLayout;

namespace uikit {
class SearchField;
}

namespace app {

class KurzwahlCellDelegate;
class KurzwahlGridView;
class KurzwahlItemModel;

class KurzwahlCollectionViewController : public QVRCollectionViewController {
    Q_OBJECT
public:
    struct Services {
        // OutgingCallUIHelper::dial, started on a background queue.
        std::function<void(const std::string& target, const std::optional<std::string>& internal, bool forceAsk,
                           bool ringing, uikit::ViewController* from)>
            dial;
        std::function<bool()> callPickup;
        std::function<bool()> alwaysCallDirect;
        std::function<bool()> isChatDisabled;
        // Puts a number into the dial pad's model.
        std::function<void(const std::string& number)> fillKeypad;
        // Opens a key's history (in a new window when asked).
        std::function<void(const framework::Kurzwahl::Ptr& key, bool newWindow, uikit::ViewController* from)>
            openTimeline;
        // The presence re-check of every user (after a reload command).
        std::function<void()> recheckPresence;
        // The list editor's screen for the keys.
        std::function<QWidget*()> makeListEditor;
        static Services program();
    };

    KurzwahlCollectionViewController(std::shared_ptr<KurzwahlListViewModel> viewModel,
                                     Services services = Services::program(), QWidget* parent = nullptr);
    ~KurzwahlCollectionViewController() override;

    KurzwahlListViewModel& viewModel() { return *viewModel_; }
    QListView* collectionView() const;
    KurzwahlItemModel* itemModel() const { return items_; }
    uikit::SearchField* searchField() const { return searchField_; }
    QButtonGroup* scopeButtons() const { return scopes_; }
    QToolButton* editButton() const { return editButton_; }
    int numberOfKurzwahlenPerLine() const { return numberOfKurzwahlenPerLine_; }

    // Dials the shown key at `row` as a click does (after the wait).
    void dialKey(int row);
    void showInKeypad(int row);
    void callStoredNumber(int row);
    void openTimeline(int row, bool newWindow);
    // The menu of the key at `row` (none: no key there); the caller owns it.
    QMenu* makeContextMenu(int row);
    void editButtonPressed();
    void cancelSearch();
    void selectScope(int index);
    void reloadCommand();
    // Whether the grid takes a dragged key now.
    bool dragEnabled() const;
    // A drop of the key from `source` at `destination` (shown rows).
    void performDrop(int source, int destination);

    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observerViewModel();
    void reloadColletionView();
    void calculateSize();
    void setAllowEditKurzwahlen();
    void rebuildScopeButtons();
    void rebuildColumnMenu();
    void applyTheme();

    std::shared_ptr<KurzwahlListViewModel> viewModel_;
    Services services_;
    KurzwahlGridView* grid_;
    KurzwahlItemModel* items_;
    KurzwahlCellDelegate* delegate_;
    uikit::SearchField* searchField_;
    QWidget* scopeBar_;
    QHBoxLayout* scopeLayout_;
    QButtonGroup* scopes_;
    QLabel* loadFailedLabel_;
    QToolButton* editButton_ = nullptr;
    QMenu* columnMenu_ = nullptr;
    QTimer* singleClick_;
    int pendingRow_ = -1;
    int numberOfKurzwahlenPerLine_ = 2;
    std::vector<platform::Cancellable> combineToken_;
};

}  // namespace app
