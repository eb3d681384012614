/*
 * Edits a working list of Kurzwahl keys that starts as a copy of the list the store last cached.
 * Adding and changing go through a modal form that reports back to kurzwahlDetailansichtDidSave();
 * deleting and dragging act on the row directly. Each of these builds a complete new list and ends
 * in save(), which shows it at once and hands it to the store. The answer then replaces it, with
 * the stored list on success or the cached one after an error alert. Rows know their key by
 * position only, so the sections are rebuilt whenever the list changes.
 */
#include "app/ViewController/Kurzwahl/KurzwahlEditTableViewController.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>

#include "QVLogging/LoggerProvider.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/QVAlertViewControllerProvider.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/TableCell.h"

namespace app {

namespace {

using framework::Kurzwahl;
using framework::L10n;
using qvrsimpleui::QVSimpleTableViewRow;
using qvrsimpleui::QVSimpleTableViewRowType;
using qvrsimpleui::QVSimpleTableViewSection;

constexpr const char* kRowMimeType = "application/x-calvoria-kurzwahl-row";

// A key row: Delete removes it; it can be dragged onto another key row of
// the same editor.
class KeyRowCell : public uikit::TableCell {
public:
    // The owner serves only as an identity to compare in fromSibling(). The row is the position at
    // build time and stays right because the cells are built anew after each change of the list.
    KeyRowCell(QObject* owner, int row, std::function<void()> onDelete, std::function<void(int)> onDropFrom)
        : uikit::TableCell(Style::value1), owner_(owner), row_(row), onDelete_(std::move(onDelete)),
          onDropFrom_(std::move(onDropFrom)) {
        setObjectName(QStringLiteral("kurzwahlRow%1").arg(row));
        // Without a focus policy the row would get no key events, and Delete could not reach
        // keyPressEvent().
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }
    QObject* owner() const { return owner_; }
    int row() const { return row_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Returns at once, because deleteKey() rebuilds the rows and this cell should not be used
        // afterwards.
        if (event->key() == Qt::Key_Delete && onDelete_) return onDelete_();
        uikit::TableCell::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        pressAt_ = event->position().toPoint();
        uikit::TableCell::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // The way from the press point is measured as across plus down. With a start distance of
        // 10, a move of 6 and 5 makes 11 and starts the drag, while 5 and 4 makes 9 and does not.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return uikit::TableCell::mouseMoveEvent(event);
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        // The drop asks the source cell for its row, not this number; the format is what
        // fromSibling() looks for.
        mime->setData(QString::fromLatin1(kRowMimeType), QByteArray::number(row_));
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }
    // Only a key row of this same editor is taken.
    bool fromSibling(const QDropEvent& event) const {
        // The source is null for a drag from another application, and the cast gives null for a
        // widget of another type; both are refused.
        auto* source = dynamic_cast<KeyRowCell*>(event.source());
        return source && source->owner() == owner_ && event.mimeData()->hasFormat(QString::fromLatin1(kRowMimeType));
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (fromSibling(*event)) event->acceptProposedAction();
        else event->ignore();
    }
    // Qt asks again on each move, so the same test as on entry has to be answered here too.
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (fromSibling(*event)) event->acceptProposedAction();
        else event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        if (!fromSibling(*event)) return event->ignore();
        event->acceptProposedAction();
        // The static cast holds because fromSibling() has just checked the type. The row is read
        // before the callback, since moveKey() rebuilds the cells.
        const int source = static_cast<KeyRowCell*>(event->source())->row();
        if (onDropFrom_) onDropFrom_(source);
    }

private:
    QObject* owner_;
    int row_;
    std::function<void()> onDelete_;
    std::function<void(int)> onDropFrom_;
    QPoint pressAt_;
};

}  // namespace

// Makes new key objects from the serialised form, so that changes to the copies do not reach the
// originals. Null entries are dropped, and the result is in buttonID order whatever the order of
// the input.
std::vector<Kurzwahl::Ptr> copiedKurzwahlen(const std::vector<Kurzwahl::Ptr>& keys) {
    std::vector<Kurzwahl::Ptr> copies;
    copies.reserve(keys.size());
    for (const auto& key : keys)
        if (key) copies.push_back(Kurzwahl::make(key->localSerializationModel()));
    return framework::sortedByButtonID(copies);
}

KurzwahlEditTableViewController::Store KurzwahlEditTableViewController::Store::program(
    std::shared_ptr<QVServiceManager> manager) {
    // The manager is looked up on each call and kept alive by the capture; without one the shared
    // KurzwahlManager is used.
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
    : QVSimpleTableViewController(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("KurzwahlEditTableViewController"));
    navigationItem().title = QString::fromStdString(L10n::kurzwahlen());
    // The list is filled at construction already; viewDidLoad() only turns it into rows.
    restoreFromServerList();
}

void KurzwahlEditTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    buildSections();
}

void KurzwahlEditTableViewController::restoreFromServerList() {
    // A store without this callback and a store that has nothing cached both give an empty list.
    auto published = store_.lastCachedKurzwahl ? store_.lastCachedKurzwahl() : std::nullopt;
    kurzwahlen_ = copiedKurzwahlen(published.value_or(Keys{}));
}

void KurzwahlEditTableViewController::buildSections() {
    // The row callbacks are stored in the sections and check this weak pointer before they touch
    // the page.
    QPointer<KurzwahlEditTableViewController> self(this);
    auto keys = QVSimpleTableViewSection::make()->withTitle(L10n::kurzwahlen());
    keys->editable = true;
    for (std::size_t i = 0; i < kurzwahlen_.size(); ++i) {
        const int row = static_cast<int>(i);
        // The texts are taken by value, so the builder does not have to look into kurzwahlen_ when
        // it runs.
        const std::string title = kurzwahlen_[i]->name();
        const std::string detail = kurzwahlen_[i]->number;
        keys->rows.push_back(
            QVSimpleTableViewRow::make(title, detail, QVSimpleTableViewRowType::customBuilder)
                ->withCustumBuilder([self, title, detail, row](QWidget*, qvrsimpleui::IndexPath) -> QWidget* {
                    auto* cell = new KeyRowCell(
                        self.data(), row,
                        [self, row] {
                            if (self) self->deleteKey(row);
                        },
                        [self, row](int source) {
                            if (self) self->moveKey(source, row);
                        });
                    // Captions come from the server: one line, plain text.
                    cell->textLabel()->setTextFormat(Qt::PlainText);
                    cell->textLabel()->setText(QString::fromStdString(title));
                    cell->detailTextLabel()->setTextFormat(Qt::PlainText);
                    cell->detailTextLabel()->setText(QString::fromStdString(detail));
                    // A narrow pane clips the texts instead of widening the table.
                    cell->textLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                    cell->detailTextLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                    return cell;
                })
                ->withMenu([self, row](QMenu& menu) {
                    QObject::connect(menu.addAction(QString::fromStdString(L10n::delete_())), &QAction::triggered,
                                     [self, row] {
                                         if (self) self->deleteKey(row);
                                     });
                })
                ->onSelect([self, row](QWidget*) {
                    if (self) self->openKeyEditor(row);
                }));
    }
    auto create = QVSimpleTableViewSection::make();
    create->rows = {QVSimpleTableViewRow::make(L10n::createKurzwahl(), QVSimpleTableViewRowType::centeredTitle)
                        ->onSelect([self](QWidget*) {
                            if (self) self->openKeyEditor(-1);
                        })};
    setSimpleSections({keys, create});
}

// A row outside the list means a new key; the create row passes -1 for this.
KurzwahlDetailansichtViewController* KurzwahlEditTableViewController::openKeyEditor(int row) {
    Kurzwahl::Ptr key;
    if (row >= 0 && row < static_cast<int>(kurzwahlen_.size())) {
        // The form works on a copy, so leaving it without saving does not change the shown list.
        key = Kurzwahl::make(kurzwahlen_[static_cast<std::size_t>(row)]->localSerializationModel());
    } else {
        key = Kurzwahl::make();
        // The id is set before the form opens, because kurzwahlDetailansichtDidSave() finds the
        // key to replace by its buttonID.
        key->buttonID = framework::generateNewButtonId(kurzwahlen_);
    }
    auto* form = new KurzwahlDetailansichtViewController;
    form->kurzwahl = key;
    form->setDelegate(this, this);
    uikit::Presentation::present(this, new QVNavigationController(form), uikit::Presentation::Style::modal);
    return form;
}

void KurzwahlEditTableViewController::kurzwahlDetailansichtDidSave(const Kurzwahl::Ptr& kurzwahl) {
    if (!kurzwahl) return;
    // Replaces or adds by buttonID. With keys 1, 2, 3 and a saved key 2 the loop keeps 1 and 3,
    // and the new 2 is sorted in between; a saved key 4 is simply added.
    Keys list;
    for (const auto& key : kurzwahlen_)
        if (key->buttonID != kurzwahl->buttonID) list.push_back(key);
    list.push_back(kurzwahl);
    save(framework::sortedByButtonID(list));
}

void KurzwahlEditTableViewController::deleteKey(int row) {
    if (row < 0 || row >= static_cast<int>(kurzwahlen_.size())) return;
    // The row fits the copies as well, because both lists are in buttonID order. The key is marked
    // and not taken out, so the list given to the store still contains it. Marking a copy leaves
    // the current key objects unchanged.
    Keys list = copiedKurzwahlen(kurzwahlen_);
    list[static_cast<std::size_t>(row)]->markAsRemoved();
    save(std::move(list));
}

void KurzwahlEditTableViewController::moveKey(int source, int destination) {
    const int count = static_cast<int>(kurzwahlen_.size());
    // An empty list has to leave here: the clamp below would get an upper bound of -1, under its
    // lower bound of 0, which is undefined.
    if (source < 0 || source >= count || count == 0) return;
    // With 3 keys a destination of 7 becomes 2, so moving row 2 there changes nothing and is not
    // saved.
    destination = std::clamp(destination, 0, count - 1);
    if (source == destination) return;
    // The result is sorted by buttonID once more, so the move shows only through the ids that the
    // keys have after reorder().
    save(framework::sortedByButtonID(framework::reorder(copiedKurzwahlen(kurzwahlen_),
                                                        static_cast<std::size_t>(source),
                                                        static_cast<std::size_t>(destination))));
}

// Common end of all changes. Without a save callback nothing happens and the shown list stays.
// Otherwise the new list is taken over before the store answers, and the page and the store hold
// the same key objects until then.
void KurzwahlEditTableViewController::save(Keys keys) {
    if (!store_.save) return;
    kurzwahlen_ = keys;
    saving_ = true;
    QPointer<KurzwahlEditTableViewController> self(this);
    store_.save(keys, [self](KurzwahlManager::SaveResult result) {
        // The answer is handled on the main queue whatever queue it arrives on. The page is
        // checked there and not earlier, since it may be closed while the answer waits.
        platform::MainQueue::async([self, result = std::move(result)] {
            if (!self) return;
            self->saving_ = false;
            if (!result) {
                presentAlert(*self,
                             AlertModel{L10n::error(),
                                        result.failure().localizedDescription(),
                                        {{L10n::cancel(), AlertAction::Style::cancel, nullptr}}},
                             "kurzwahlSaveError");
                // The rows address keys by position: show the server's list again.
                self->restoreFromServerList();
            } else {
                // The stored list replaces the one shown since the save, again as copies, so that
                // edits here do not reach the store's objects.
                self->kurzwahlen_ = copiedKurzwahlen(result.value());
            }
            self->buildSections();
        });
    });
    // Shows the pending list without waiting for the store.
    buildSections();
}

}  // namespace app
