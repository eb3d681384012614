#pragma once
// A settings page declared by a group: the group lists the page's sections
// (reading the settings afresh each time it is asked) and one generic
// screen shows any group. The screen rebuilds the whole table on every real
// change of a setting one of its rows is bound to, whoever made the change
// (this page, another window, the server synchronisation, another process),
// and each time it appears. Equal values rebuild nothing; once the screen
// is gone nothing runs. buildTable() may be called from any thread; the
// table work runs on the main queue.

#include <memory>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "platform/Cancellable.h"

namespace app {

class SimpleTableViewGroup {
public:
    virtual ~SimpleTableViewGroup() = default;
    // The page's sections in order; none by default.
    virtual qvrsimpleui::SectionList sections() { return {}; }
};

class SimpleGroupTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit SimpleGroupTableViewController(std::unique_ptr<SimpleTableViewGroup> group, QWidget* parent = nullptr);
    ~SimpleGroupTableViewController() override;

    SimpleTableViewGroup& group() const { return *group_; }
    // Schedules one rebuild on the main queue and returns at once.
    void buildTable();
    // Rebuilds done so far (for the page's observers and tests).
    int rebuildCount() const { return rebuilds_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void rebuild();

    std::unique_ptr<SimpleTableViewGroup> group_;
    std::vector<platform::Cancellable> reloadToken_;
    int rebuilds_ = 0;
};

}  // namespace app
