#include "app/ViewController/Settings/View/SimpleGroupTableViewController.h"

#include <QPointer>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/WidgetLifetime.h"
#include "platform/MainQueue.h"

namespace app {

namespace {
qvlogging::Logger& groupFrameLog() { return *qvlogging::LoggerProvider::shared(); }
}  // namespace

SimpleGroupTableViewController::SimpleGroupTableViewController(std::unique_ptr<SimpleTableViewGroup> group,
                                                               QWidget* parent)
    : QVSimpleTableViewController(parent), group_(std::move(group)) {
    if (!group_) group_ = std::make_unique<SimpleTableViewGroup>();
}

SimpleGroupTableViewController::~SimpleGroupTableViewController() {
    reloadToken_.clear();
    groupFrameLog().verbose("SimpleGroupTableViewController");
}

void SimpleGroupTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    buildTable();
}

void SimpleGroupTableViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    buildTable();
}

void SimpleGroupTableViewController::buildTable() {
    platform::MainQueue::async(whileWidgetLives(this, [](SimpleGroupTableViewController& page) { page.rebuild(); }));
}

void SimpleGroupTableViewController::rebuild() {
    ++rebuilds_;
    setSimpleSections(group_->sections());
    std::vector<qvrsimpleui::QVSimpleTableViewRow::GroupReload> publishers;
    for (const auto& section : simpleSections())
        for (const auto& row : section->rows)
            if (row && row->groupReload()) publishers.push_back(*row->groupReload());
    reloadToken_.clear();
    auto rebuildPage = whileWidgetLives(this, [](SimpleGroupTableViewController& page) { page.rebuild(); });
    for (const auto& publisher : publishers) {
        // The first value is the current one: skipping it keeps a rebuild
        // from triggering itself.
        auto seen = std::make_shared<bool>(false);
        reloadToken_.push_back(publisher.sink([rebuildPage, seen](bool) {
            if (!*seen) {
                *seen = true;
                return;
            }
            groupFrameLog().info("Reload Group");
            // The value may arrive on any thread; only the main queue touches the page.
            platform::MainQueue::async(rebuildPage);
        }));
    }
}

}  // namespace app
