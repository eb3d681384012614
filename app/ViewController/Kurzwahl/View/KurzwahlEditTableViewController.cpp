/*
 * Keeps a list model of key copies and turns each edit into a complete new key list for the store.
 * Deleting, moving and saving a form each build such a list from the model's keys and end in
 * save(), which alone talks to the store. The model is filled from the cached list at construction
 * and afterwards only from successful save results, so an edit becomes visible when its answer
 * arrives. Callbacks from the list, the button and the store are bound to the editor's lifetime.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlEditTableViewController.h"

#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/Views/WidgetLifetime.h"
#include "app/Models/QVAlertViewControllerProvider.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

namespace {

using framework::Kurzwahl;
using framework::L10n;
}  // namespace

// Null entries are dropped, so the result can be shorter than the input. Row numbers carry over
// from input to copy only for a list that is already sorted and free of nulls, as the model's keys
// are, because they pass through here first.
std::vector<Kurzwahl::Ptr> copiedKurzwahlen(const std::vector<Kurzwahl::Ptr>& keys) {
    std::vector<Kurzwahl::Ptr> copies;
    copies.reserve(keys.size());
    for (const auto& key : keys)
        if (key) copies.push_back(Kurzwahl::make(key->localSerializationModel()));
    return framework::sortedByButtonID(copies);
}

KurzwahlEditTableViewController::Store KurzwahlEditTableViewController::Store::program(
    std::shared_ptr<QVServiceManager> manager) {
    // The manager is looked up at each call, not once. The lambda holds the shared pointer, so a
    // store made with a manager keeps that manager alive.
    auto keys = [manager]() -> KurzwahlManager& {
        return manager ? manager->kurzwahlManager() : KurzwahlManager::shared();
    };
    Store store;
    store.lastCachedKurzwahl = [keys] { return keys().lastCachedKurzwahl(); };
    store.save = [keys](const Keys& list, std::function<void(KurzwahlManager::SaveResult)> done) {
        keys().saveKurwahlliste(list, std::move(done));
    };
    return store;
}

KurzwahlEditTableViewController::KurzwahlEditTableViewController(Store store, QWidget* parent)
    : QVSimpleTableViewController(parent), store_(std::move(store)), model_(new KurzwahlKeyListModel(this)),
      list_(new KurzwahlKeyListView(model_, this)),
      create_(new QPushButton(QString::fromStdString(L10n::createKurzwahl()), this)) {
    setObjectName(QStringLiteral("KurzwahlEditTableViewController"));
    navigationItem().title = QString::fromStdString(L10n::kurzwahlen());
    list_->setObjectName(QStringLiteral("kurzwahlKeyList"));
    create_->setObjectName(QStringLiteral("createKurzwahl"));
    // The keys and the create button replace the kit's table here.
    tableView()->hide();
    // The list takes the spare height through its stretch of 1, and the button stays below it at
    // its own height.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) {
        column->addWidget(list_, 1);
        column->addWidget(create_);
    }
    model_->setMovable(true);
    // The drop is still being handled when it reports: move after it.
    model_->onMove = [move = whileWidgetLives(this, [](KurzwahlEditTableViewController& editor, int source,
                                                       int destination) { editor.moveKey(source, destination); })](
                         int source, int destination) {
        platform::MainQueue::async([move, source, destination]() mutable { move(source, destination); });
    };
    list_->onSelect =
        whileWidgetLives(this, [](KurzwahlEditTableViewController& editor, int row) { editor.openKeyEditor(row); });
    list_->onDelete =
        whileWidgetLives(this, [](KurzwahlEditTableViewController& editor, int row) { editor.deleteKey(row); });
    // Row -1 lies outside the list, which openKeyEditor takes as a request for a new key.
    connect(create_, &QPushButton::clicked, this,
            whileWidgetLives(this, [](KurzwahlEditTableViewController& editor, bool) { editor.openKeyEditor(-1); }));
    restoreFromServerList();
}

void KurzwahlEditTableViewController::restoreFromServerList() {
    // A store without this function and a cache without a list both give an empty editor.
    auto published = store_.lastCachedKurzwahl ? store_.lastCachedKurzwahl() : std::nullopt;
    model_->setKeys(copiedKurzwahlen(published.value_or(Keys{})));
}

KurzwahlDetailansichtViewController* KurzwahlEditTableViewController::openKeyEditor(int row) {
    Kurzwahl::Ptr key;
    const Keys& keys = kurzwahlen();
    // A row past the end also opens a new key, not just a negative one.
    if (row >= 0 && row < static_cast<int>(keys.size())) {
        key = Kurzwahl::make(keys[static_cast<std::size_t>(row)]->localSerializationModel());
    } else {
        key = Kurzwahl::make();
        // The number is chosen against the keys now shown; the new key joins the model only after
        // a successful save.
        key->buttonID = framework::generateNewButtonId(keys);
    }
    auto* form = new KurzwahlDetailansichtViewController;
    form->kurzwahl = key;
    // The editor is both the delegate and the object whose lifetime guards it.
    form->setDelegate(this, this);
    auto* navigation = new QVNavigationController(form);
    auto* shown = uikit::Presentation::present(this, navigation, uikit::Presentation::Style::modal);
    // A modal sheet takes its presenter's window size; five fields need less.
    const QSize fits(form->sizeHint().width(), navigation->navigationBar()->sizeHint().height() + form->sizeHint().height());
    // With a form hint of 420 by 400 and a bar 44 high the sheet becomes 420 by 444; in a window
    // 1000 by 300 it is cut to 420 by 300.
    shown->resize(fits.boundedTo(window()->size()));
    return form;
}

void KurzwahlEditTableViewController::kurzwahlDetailansichtDidSave(const Kurzwahl::Ptr& kurzwahl) {
    if (!kurzwahl) return;
    Keys list;
    // The button number is the identity: saving key 2 of 1, 2, 3 leaves 1 and 3, appends the
    // edited 2 and sorts. A new number matches nothing and is simply added. The other keys go in
    // uncopied, since nothing here changes them.
    for (const auto& key : kurzwahlen())
        if (key->buttonID != kurzwahl->buttonID) list.push_back(key);
    list.push_back(kurzwahl);
    save(framework::sortedByButtonID(list));
}

void KurzwahlEditTableViewController::deleteKey(int row) {
    if (row < 0 || row >= static_cast<int>(kurzwahlen().size())) return;
    Keys list = copiedKurzwahlen(kurzwahlen());
    // The key is marked, not erased, so the list sent keeps its length and carries the removal.
    // Marking a copy leaves the shown key untouched if the save fails.
    list[static_cast<std::size_t>(row)]->markAsRemoved();
    save(std::move(list));
}

void KurzwahlEditTableViewController::moveKey(int source, int destination) {
    const int count = static_cast<int>(kurzwahlen().size());
    // The move runs later from the main queue, so the row is checked against the present keys. An
    // empty list must return before the clamp, whose upper bound would be -1.
    if (source < 0 || source >= count || count == 0) return;
    destination = std::clamp(destination, 0, count - 1);
    // Tested after the clamp: of five keys, dragging row 4 to 9 becomes 4 to 4 and sends nothing.
    if (source == destination) return;
    save(framework::sortedByButtonID(framework::reorder(copiedKurzwahlen(kurzwahlen()),
                                                        static_cast<std::size_t>(source),
                                                        static_cast<std::size_t>(destination))));
}

void KurzwahlEditTableViewController::save(Keys keys) {
    if (!store_.save) return;
    // The rows change only with the server's answer: a refused save leaves
    // them as they were.
    saving_ = true;
    auto saved =
        whileWidgetLives(this, [](KurzwahlEditTableViewController& editor, const KurzwahlManager::SaveResult& result) {
            // Cleared before the result is looked at, so success and failure both end the saving
            // state.
            editor.saving_ = false;
            if (!result) {
                qvlogging::LoggerProvider::shared()->error("The speed dial was not saved: " +
                                                           result.error().localizedDescription());
                presentAlert(editor,
                             AlertModel{L10n::error(),
                                        L10n::kurzwahlSaveFailed(),
                                        {{L10n::cancel(), AlertAction::Style::cancel, nullptr}}},
                             "kurzwahlSaveError");
            } else {
                // The result is copied again, so later edits work on the editor's own objects and
                // not on those the store handed back.
                editor.model_->setKeys(copiedKurzwahlen(result.value()));
            }
        });
    // The completion only queues the result; model and alert are touched on the main queue,
    // whichever thread the store answers on.
    store_.save(keys, [saved](KurzwahlManager::SaveResult result) {
        platform::MainQueue::async([saved, result = std::move(result)]() mutable { saved(result); });
    });
}

}  // namespace app
