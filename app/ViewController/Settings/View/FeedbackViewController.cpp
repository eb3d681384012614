/*
 * Turns the known problem kinds into a table of one section, in which selecting a row opens a new
 * description page. The rows are built once in viewDidLoad, and each handler carries its own
 * problem kind by value.
 */
#include "app/ViewController/Settings/View/FeedbackViewController.h"

#include "app/ViewController/Settings/View/FeedbackAnotateViewController.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/EventTracker/KnownProblem.h"
#include "framework/L10n/L10n.h"
#include "uikit/NavigationStack.h"

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

FeedbackViewController::FeedbackViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("FeedbackViewController"));
}

void FeedbackViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    RowList rows;
    for (const framework::KnownProblem problem : framework::kKnownProblemAllCases) {
        rows.push_back(QVSimpleTableViewRow::make(std::string(framework::localizedDescription(problem)),
                                                  QVSimpleTableViewRowType::detail)
                           ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                           ->onSelect(whileWidgetLives(this, [problem](FeedbackViewController& list, QWidget*) {
                               // The navigation stack is looked up at the selection, so the stack
                               // that holds the list at that moment is used.
                               auto* stack = uikit::NavigationStack::of(&list);
                               if (!stack) return;
                               auto* page = new FeedbackAnotateViewController;
                               // Set before the push, so the page knows its kind by the time it is
                               // on the stack.
                               page->problem = problem;
                               stack->push(page);
                           })));
    }
    // The row builder refers to the local list and moves it out, so it must run before this method
    // returns and yields the rows only once.
    setSimpleSections({QVSimpleTableViewSection::make()
                           ->withTitle(L10n::reportProblemKindOfProblem())
                           ->withFooter(std::string())
                           ->withRows([&] { return std::move(rows); })});
}

}  // namespace app
