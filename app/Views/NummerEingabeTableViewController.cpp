#include "app/Views/NummerEingabeTableViewController.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/Views/KurzwahlKeyListModel.h"
#include "app/Views/KurzwahlKeyListView.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"

namespace app {

using framework::L10n;
using namespace qvrsimpleui;

namespace {

// The field's table is as high as its rows: its cells come with the table's
// queued reload, so the height follows each layout of the rows.
void fitToRows(QScrollArea& table) {
    auto* rows = table.widget();
    if (!rows) return;
    const int height = rows->sizeHint().height() + 2 * table.frameWidth();
    if (table.height() != height || table.minimumHeight() != height) table.setFixedHeight(height);
}

class FitToRows : public QObject {
public:
    explicit FitToRows(QScrollArea* table) : QObject(table), table_(table) {
        if (table->widget()) table->widget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildAdded) fitToRows(*table_);
        return false;
    }

private:
    QScrollArea* table_;
};

}  // namespace

NummerEingabeTableViewController::NummerEingabeTableViewController(QWidget* parent)
    : QVSimpleTableViewController(parent), keys_(new KurzwahlKeyListModel(this)),
      keyList_(new KurzwahlKeyListView(keys_, this)), keysTitle_(new QLabel(this)) {
    setObjectName(QStringLiteral("NummerEingabeTableViewController"));
    keyList_->setObjectName(QStringLiteral("kurzwahlKeyList"));
    keysTitle_->setObjectName(QStringLiteral("kurzwahlKeysTitle"));
    keysTitle_->setTextFormat(Qt::PlainText);
    keysTitle_->setContentsMargins(16, 8, 16, 4);
    keysTitle_->hide();
    // The field keeps the height of its rows; the keys take the rest.
    tableView()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    new FitToRows(tableView());
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) {
        column->addWidget(keysTitle_);
        column->addWidget(keyList_, 1);
    }
    keyList_->onSelect = whileWidgetLives(this, [](NummerEingabeTableViewController& entry, int row) { entry.takeKey(row); });
}

void NummerEingabeTableViewController::setDelegate(NummerEingabeTableViewControllerDelegate* delegate,
                                                   QObject* lifetime) {
    delegate_ = delegate;
    lifetime_ = lifetime;
}

void NummerEingabeTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    navigationItem().title = QString::fromStdString(L10n::number());
    uikit::navigationItemDidChange(this);
    buildTable();
}

void NummerEingabeTableViewController::report() {
    if (auto* target = delegate()) target->nummerEingabeTableViewController(*this, telefonnummer);
}

void NummerEingabeTableViewController::buildTable() {
    SectionList sections;
    sections.push_back(QVSimpleTableViewSection::make()->withRows([&] {
        return RowList{QVSimpleTableViewRow::make(L10n::number(), QVSimpleTableViewRowType::textView)
                           ->withCurrentEditTextFieldValue(telefonnummer)
                           ->onDidChangeTextBlock(whileWidgetLives(this, [](NummerEingabeTableViewController& entry, const std::string& text) {
                               entry.telefonnummer = text;
                               entry.report();
                           }))};
    }));
    setSimpleSections(std::move(sections));
    fitFieldTable();

    KurzwahlKeyListModel::Keys keys;
    if (showKurzwahl && SettingsLinks::current().speedDialKeys)
        for (auto& key : SettingsLinks::current().speedDialKeys())
            if (key) keys.push_back(std::move(key));
    keysTitle_->setText(QString::fromStdString(L10n::kurzwahlen()));
    willDisplayHeaderFooter(*tableView(), *keysTitle_);
    keysTitle_->setVisible(!keys.empty());
    keyList_->setVisible(showKurzwahl);
    keys_->setKeys(std::move(keys));
}

void NummerEingabeTableViewController::takeKey(int row) {
    const auto& keys = keys_->keys();
    if (row < 0 || row >= static_cast<int>(keys.size())) return;
    platform::MainQueue::async(
        whileWidgetLives(this, [number = keys[static_cast<std::size_t>(row)]->number()](NummerEingabeTableViewController& entry) {
            entry.telefonnummer = number;
            entry.buildTable();
            entry.report();
        }));
}

// After the table's queued reload has built the field's row.
void NummerEingabeTableViewController::fitFieldTable() {
    platform::MainQueue::async(whileWidgetLives(this, [](NummerEingabeTableViewController& entry) { fitToRows(*entry.tableView()); }));
}

}  // namespace app
