#include "app/ViewController/Settings/View/FeedbackViewController.h"

#include "app/ViewController/Settings/View/FeedbackAnotateViewController.h"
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
    QPointer<FeedbackViewController> self(this);
    RowList rows;
    for (const framework::KnownProblem problem : framework::kKnownProblemAllCases) {
        rows.push_back(QVSimpleTableViewRow::make(std::string(framework::localizedDescription(problem)),
                                                  QVSimpleTableViewRowType::detail)
                           ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                           ->onSelect([self, problem](QWidget*) {
                               auto* stack = self ? uikit::NavigationStack::of(self) : nullptr;
                               if (!stack) return;
                               auto* page = new FeedbackAnotateViewController;
                               page->problem = problem;
                               stack->push(page);
                           }));
    }
    setSimpleSections({QVSimpleTableViewSection::make()
                           ->withTitle(L10n::reportProblemKindOfProblem())
                           ->withFooter(std::string())
                           ->withRows([&] { return std::move(rows); })});
}

}  // namespace app
