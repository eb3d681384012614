#include "app/ViewController/Settings/View/VersionInfoViewController.h"

#include <QLabel>
#include <QToolButton>

#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/BarButton.h"
#include "app/ViewController/Settings/View/ReleaseNotesText.h"
#include "framework/L10n/L10n.h"
#include "uikit/NavigationStack.h"
#include "uikit/TableCell.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

VersionInfoViewController::VersionInfoViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("VersionInfoViewController"));
}

void VersionInfoViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    setSimpleSections(updateInfo ? sections(*updateInfo) : SectionList{});
    auto* stack = uikit::NavigationStack::of(this);
    if (!stack || stack->count() != 1) return;
    auto* done = makeBarButton(L10n::done(), "done", this);
    connect(done, &QToolButton::clicked, this, [this] {
        if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
        else SceneCoordinator::closeWindowScene(this);
    });
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{done};
    uikit::navigationItemDidChange(this);
}

QWidget* VersionInfoViewController::cellForRow(uikit::TableView& table, uikit::TableIndex index) {
    QWidget* cell = QVSimpleTableViewController::cellForRow(table, index);
    // Never rendered as rich text: a feed line could carry any markup.
    if (auto* shown = qobject_cast<uikit::TableCell*>(cell)) shown->textLabel()->setTextFormat(Qt::PlainText);
    return cell;
}

SectionList VersionInfoViewController::sections(const std::vector<XMLUpdateInfo>& items) {
    SectionList list;
    std::size_t budget = kMaxShownEntries;
    for (const auto& item : items) {
        if (budget == 0) break;
        --budget;
        RowList notes = rows(item.releaseNotes);
        if (notes.size() > budget) notes.resize(budget);
        budget -= notes.size();
        list.push_back(QVSimpleTableViewSection::make()
                           ->withTitle(L10n::sectionTitleNewVersion(item.version, item.build))
                           ->withRows([&] { return std::move(notes); }));
    }
    return list;
}

RowList VersionInfoViewController::rows(const std::string& releaseNotes) {
    RowList list;
    for (const auto& line : ReleaseNotesText::parseReleaseNotes(releaseNotes))
        list.push_back(QVSimpleTableViewRow::make(line.ticket + line.info, QVSimpleTableViewRowType::detail)
                           ->withTextNumberOfLines(0));
    return list;
}

}  // namespace app
