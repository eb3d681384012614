/*
 * Lets the user type a phone number or pick it from the speed dial keys, and hands each change to
 * the delegate. telefonnummer is the one state both ways write to; the table is built from it, and
 * report passes it on. Typing stores and reports without a rebuild, whereas picking a key also
 * rebuilds the table.
 */
#include "app/ViewController/Kontakte/NummerEingabeTableViewController.h"

#include "app/ViewController/Settings/SettingsLinks.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"

namespace app {

using framework::L10n;
using namespace qvrsimpleui;

NummerEingabeTableViewController::NummerEingabeTableViewController(QWidget* parent)
    : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("NummerEingabeTableViewController"));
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
    // Without a delegate the number is still kept in telefonnummer, only nobody is told.
    if (auto* target = delegate()) target->nummerEingabeTableViewController(*this, telefonnummer);
}

void NummerEingabeTableViewController::buildTable() {
    // The row handlers are stored in the table and run later, so they hold a guarded pointer and
    // check it instead of relying on this.
    QPointer<NummerEingabeTableViewController> self(this);
    SectionList sections;
    sections.push_back(QVSimpleTableViewSection::make()->withRows([&] {
        return RowList{QVSimpleTableViewRow::make(L10n::number(), QVSimpleTableViewRowType::textView)
                           ->withCurrentEditTextFieldValue(telefonnummer)
                           ->onDidChangeTextBlock([self](const std::string& text) {
                               if (!self) return;
                               self->telefonnummer = text;
                               self->report();
                           })};
    }));
    if (showKurzwahl) {
        // The key source is itself optional; without one the list is empty, and the section is
        // added below without title or rows.
        const auto keys = SettingsLinks::current().speedDialKeys ? SettingsLinks::current().speedDialKeys()
                                                                 : std::vector<framework::Kurzwahl::Ptr>{};
        auto section = QVSimpleTableViewSection::make();
        if (!keys.empty()) section->withTitle(L10n::kurzwahlen());
        section->withRows([&] {
            RowList rows;
            for (const auto& key : keys) {
                if (!key) continue;
                rows.push_back(QVSimpleTableViewRow::make(key->name(), key->number, QVSimpleTableViewRowType::detail)
                                   ->onSelect([self, number = key->number](QWidget*) {
                                       // Rebuilding replaces the rows, including the one whose
                                       // handler is running, so the work is queued on the main
                                       // queue. The screen may be gone by then, hence the check
                                       // inside. The number is set before buildTable, which copies
                                       // it into the text row.
                                       platform::MainQueue::async([self, number] {
                                           if (!self) return;
                                           self->telefonnummer = number;
                                           self->buildTable();
                                           self->report();
                                       });
                                   }));
            }
            return rows;
        });
        sections.push_back(section);
    }
    setSimpleSections(std::move(sections));
}

}  // namespace app
