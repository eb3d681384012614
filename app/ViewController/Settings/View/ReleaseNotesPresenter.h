#pragma once
// How the update service shows release notes: a VersionInfoViewController
// in a navigation controller of its own, opened in a popover window
// (SceneCoordinator::openCustomPopOver, or the opener given). A screen made
// but never opened is deleted with its link. Main thread.

#include <functional>
#include <memory>

#include "app/Service/MacUpdateService.h"

class QWidget;

namespace app {

class ReleaseNotesPresenter final : public ReleaseNotesPresenterLink {
public:
    // Takes ownership of the window content; none: SceneCoordinator::openCustomPopOver.
    using Opener = std::function<void(QWidget* content)>;
    explicit ReleaseNotesPresenter(Opener opener = {});

    std::shared_ptr<VersionInfoViewControllerLink> makeVersionInfoViewController(bool insetGrouped) override;
    void openCustomPopOver(std::shared_ptr<VersionInfoViewControllerLink> screen) override;

private:
    Opener opener_;
};

// The program's update service, showing release notes through a
// ReleaseNotesPresenter. Made on first use; main thread.
const MacUpdateService& programUpdateService();

}  // namespace app
