/*
 * Carries a release notes screen from its making, through the link's setters, into a window. The
 * link owns the screen until openCustomPopOver() wraps it and passes it to the opener; from then
 * on the setters do nothing and opening the same link again shows nothing. The program's one
 * update service is built here with this presenter plugged in.
 */
#include "app/ViewController/Settings/View/ReleaseNotesPresenter.h"

#include <QPointer>

#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/View/VersionInfoViewController.h"

namespace app {

namespace {

// The link the update service fills; owns the screen until it is opened.
class VersionInfoScreen final : public VersionInfoViewControllerLink {
public:
    VersionInfoScreen() : screen_(new VersionInfoViewController) {}
    ~VersionInfoScreen() override {
        // A parent deletes its children itself, so only a screen without one is deleted here; the
        // QPointer is null if it went earlier.
        if (screen_ && !screen_->parent()) delete screen_.data();
    }
    void setUpdateInfo(std::vector<XMLUpdateInfo> updateInfo) override {
        if (screen_) screen_->updateInfo = std::move(updateInfo);
    }
    void setTitle(const std::string& title) override {
        if (screen_) screen_->setWindowTitle(QString::fromStdString(title));
    }
    // The screen in a navigation controller, now owned by the caller.
    QWidget* takeWrapped() {
        if (!screen_) return nullptr;
        auto* wrapper = new QVNavigationController(screen_);
        wrapper->setWindowTitle(screen_->windowTitle());
        // Gives up ownership, so the destructor leaves the screen alone. The title has to be read
        // before this.
        screen_ = nullptr;
        return wrapper;
    }

private:
    QPointer<VersionInfoViewController> screen_;
};

}  // namespace

ReleaseNotesPresenter::ReleaseNotesPresenter(Opener opener) : opener_(std::move(opener)) {
    if (!opener_) opener_ = [](QWidget* content) { SceneCoordinator::openCustomPopOver(content); };
}

std::shared_ptr<VersionInfoViewControllerLink> ReleaseNotesPresenter::makeVersionInfoViewController(bool) {
    // The table kit draws the same grouped table in both styles.
    return std::make_shared<VersionInfoScreen>();
}

void ReleaseNotesPresenter::openCustomPopOver(std::shared_ptr<VersionInfoViewControllerLink> screen) {
    // A null pointer or a link of another class fails the cast, and nothing is opened.
    auto* own = dynamic_cast<VersionInfoScreen*>(screen.get());
    if (!own) return;
    if (QWidget* content = own->takeWrapped()) opener_(content);
}

const MacUpdateService& programUpdateService() {
    // The lambda runs once, on the first call; later calls return the same service.
    static const MacUpdateService service = [] {
        auto options = MacUpdateService::buildOptions();
        options.presenter = std::make_shared<ReleaseNotesPresenter>();
        return MacUpdateService(std::move(options));
    }();
    return service;
}

}  // namespace app
