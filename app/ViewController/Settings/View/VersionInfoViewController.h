#pragma once
// The release notes of one or more versions from the update feed: one
// section per version in feed order, titled with its version and build, one
// wrapping row per line of its notes with the line's issue key in front
// (ReleaseNotesText). The content is fixed when the page loads; without
// update information the page is empty. As the only screen of its
// navigation stack (its own window) it shows a Done button that closes it.
// The lines are feed text and are shown as plain text, markup and all.
// Main thread.

#include <optional>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Service/MacUpdateService.h"

namespace app {

class VersionInfoViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    // At most this many sections and rows in all: the feed is outside input.
    static constexpr std::size_t kMaxShownEntries = 2000;

    explicit VersionInfoViewController(QWidget* parent = nullptr);

    std::optional<std::vector<XMLUpdateInfo>> updateInfo;

    static qvrsimpleui::SectionList sections(const std::vector<XMLUpdateInfo>& items);
    static qvrsimpleui::RowList rows(const std::string& releaseNotes);

protected:
    void viewDidLoad() override;
    QWidget* cellForRow(uikit::TableView& table, uikit::TableIndex index) override;
};

}  // namespace app
