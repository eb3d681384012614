#pragma once
// The speed-dial list editor: the keys by button number in a list view
// (one model, no widget per key), a button to create a key, a key's form
// on selection, Delete (row menu or the Delete key) and drag and drop
// between the key rows. Every change sends the whole list to the server and
// shows the list the server returns; an answer that matches what was sent
// repaints nothing.
//
// - It works on copies of the published keys: the grid, the contact index
//   and the cache keep the server's list until the server answered, and a
//   cancelled form leaves nothing behind.
// - After a refused save the list last received from the server is shown
//   again, so rows and keys stay in step for the next delete or move.
// - A drop lands on a key row, clamped to the keys (the create row and
//   the space below count as the last key).
// Main thread; save completions hop to the main queue.

#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlDetailansichtViewController.h"
#include "app/Views/KurzwahlKeyListModel.h"
#include "app/Views/KurzwahlKeyListView.h"

namespace app {

class KurzwahlEditTableViewController : public qvrsimpleui::QVSimpleTableViewController,
                                        public KurzwahlDetailansichtViewControllerDelegate {
    Q_OBJECT
public:
    using Keys = std::vector<framework::Kurzwahl::Ptr>;

    struct Store {
        std::function<std::optional<Keys>()> lastCachedKurzwahl;
        std::function<void(const Keys&, std::function<void(KurzwahlManager::SaveResult)>)> save;
        static Store program(std::shared_ptr<QVServiceManager> manager = nullptr);
    };

    explicit KurzwahlEditTableViewController(Store store, QWidget* parent = nullptr);

    const Keys& kurzwahlen() const { return model_->keys(); }
    KurzwahlKeyListView* keyList() const { return list_; }
    KurzwahlKeyListModel* keyModel() const { return model_; }
    QPushButton* createButton() const { return create_; }
    // The form on a copy of the key at `row`, or on a new key (row < 0).
    KurzwahlDetailansichtViewController* openKeyEditor(int row);
    void deleteKey(int row);
    void moveKey(int source, int destination);
    // Whether a save is under way.
    bool saving() const { return saving_; }

    void kurzwahlDetailansichtDidSave(const framework::Kurzwahl::Ptr& kurzwahl) override;

private:
    void save(Keys keys);
    void restoreFromServerList();

    Store store_;
    KurzwahlKeyListModel* model_;
    KurzwahlKeyListView* list_;
    QPushButton* create_;
    bool saving_ = false;
};

// Copies of the keys (fields only), sorted by button number.
std::vector<framework::Kurzwahl::Ptr> copiedKurzwahlen(const std::vector<framework::Kurzwahl::Ptr>& keys);

}  // namespace app
