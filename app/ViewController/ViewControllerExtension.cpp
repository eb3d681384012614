/*
 * Finds the navigation controller around a screen by walking up the Qt parent chain and bases the
 * bar buttons and screen openings on that lookup. Outside regular width, updateLeftBarButtons
 * leads through a deferred step to addOwnAvatarBarButton, which replaces the screen's left items
 * and may add the done button. Buttons are owned by their Qt parent, while item lists and click
 * handlers hold only QPointers, so either side can go first. pushOrOpenInWindow falls back to a
 * popover window when the lookup finds nothing.
 */
#include "app/ViewController/ViewControllerExtension.h"

#include <QPointer>
#include <QToolButton>
#include <algorithm>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Views/OwnAvatarView.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"
#include "framework/Avatar/AvatarConstants.h"
#include "platform/MainQueue.h"
#include "uikit/WindowScene.h"

namespace app {

namespace {

// Compares top-level windows by pointer: the view counts only when its window is that of an open
// session's scene. A session without a scene is passed over.
bool windowBelongsToAScene(const QWidget* view) {
    const QWidget* window = view->window();
    for (const auto& session : uikit::SceneApplication::shared().openSessions())
        if (session->scene() && session->scene()->window() == window) return true;
    return false;
}

QPointer<QWidget> extensionBarParent(uikit::ViewController& controller) {
    if (auto* navigation = navigationControllerOf(controller)) return navigation->navigationBar();
    return &controller;
}

}  // namespace

QVNavigationController* navigationControllerOf(const QWidget& controller) {
    // The search starts at the parent, so a navigation controller passed in finds only one further
    // out. The nearest match wins.
    for (QObject* p = controller.parent(); p; p = p->parent())
        if (auto* navigation = qobject_cast<QVNavigationController*>(p)) return navigation;
    return nullptr;
}

void updateLeftBarButtons(uikit::ViewController& controller, const uikit::TraitCollection& traitCollection) {
    if (traitCollection.horizontalSizeClass != uikit::UserInterfaceSizeClass::regular) {
        updateUiAccordingToNetworkingState(controller);
        return;
    }
    if (auto* navigation = navigationControllerOf(controller))
        navigation->navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{};
}

void updateUiAccordingToNetworkingState(uikit::ViewController& controller) {
    QPointer<uikit::ViewController> weak(&controller);
    // The stack is counted when the queued step runs, not when it is asked for: a root screen
    // counts 1 and gets the avatar, a second pushed screen makes it 2 and gets none. The
    // controller may be destroyed in between, hence the weak pointer.
    platform::MainQueue::async([weak] {
        if (!weak) return;
        auto* navigation = navigationControllerOf(*weak);
        if (navigation && navigation->stack()->count() == 1) addOwnAvatarBarButton(*weak);
    });
}

void addOwnAvatarBarButton(uikit::ViewController& controller) {
    const auto size = framework::AvatarConstants::smallSize();
    auto* avatar = new OwnAvatarView(QRect(0, 0, int(size.width), int(size.height)), extensionBarParent(controller));
    QPointer<uikit::ViewController> weakController(&controller);
    QPointer<OwnAvatarView> weakAvatar(avatar);
    avatar->didSelect = [weakController, weakAvatar] {
        if (weakController && weakAvatar) presentPepState(*weakController, weakAvatar);
    };
    avatar->setObjectName(QStringLiteral("Avatar"));
    avatar->setAccessibleName(QStringLiteral("Avatar"));
    avatar->setFixedSize(int(size.width), int(size.height));
    avatar->move(8, 0);
    avatar->show();

    auto& items = controller.navigationItem().leftBarButtonItems;
    if (items) {
        // The old widgets keep their Qt parent, so dropping them from the list alone would leave
        // them on screen. Entries whose widget is gone are null.
        for (auto& item : *items) {
            if (!item) continue;
            if (item->objectName() == QStringLiteral("Avatar")) item->deleteLater();  // an earlier avatar
            else item->hide();
        }
        std::erase_if(*items, [](const QPointer<QWidget>& item) {
            return item && item->objectName() == QStringLiteral("pepStateView");
        });
    }
    // The list must exist before addCancelSceneButton, which inserts only into an existing one;
    // the order then becomes done, avatar. The change is announced once, after both.
    items = std::vector<QPointer<QWidget>>{QPointer<QWidget>(avatar)};
    if (controller.objectName() == QStringLiteral("PersonalTimelineViewController")) addCancelSceneButton(controller);
    uikit::navigationItemDidChange(&controller);
}

void presentPepState(uikit::ViewController& controller, QWidget* anchor) {
    auto* screen = new PEPAndConnectionStateInfoAndSetViewController;
    auto* wrapper = new QVNavigationController(screen);
    // The desktop build: a popover at the avatar (a form sheet on handhelds).
    controller.present(wrapper, uikit::Presentation::Style::popover, anchor);
}

void cancelScene(uikit::ViewController& controller) { SceneCoordinator::closeWindowScene(&controller); }

void addCancelSceneButton(uikit::ViewController& controller) {
    auto* navigation = navigationControllerOf(controller);
    if (!navigation || !windowBelongsToAScene(navigation)) return;
    auto* done = new QToolButton(navigation->navigationBar());
    done->setObjectName(QStringLiteral("cancelScene"));
    done->setText(QObject::tr("Done"));
    QPointer<uikit::ViewController> target(&controller);
    // The button belongs to the bar and can outlive the screen, so the click checks the weak
    // pointer.
    QObject::connect(done, &QToolButton::clicked, done, [target] {
        if (target) cancelScene(*target);
    });
    auto& items = controller.navigationItem().leftBarButtonItems;
    if (items) items->insert(items->begin(), QPointer<QWidget>(done));
}

void pushOrOpenInWindow(QWidget& origin, QWidget* screen) {
    if (!screen) return;
    if (auto* navigation = navigationControllerOf(origin)) {
        navigation->pushViewController(screen);
        return;
    }
    // Reached only without a navigation controller around the origin. A screen that is no
    // table-kit controller gives null here and opens unwrapped.
    auto* table = qobject_cast<qvrsimpleui::QVSimpleTableViewController*>(screen);
    if (table && table->wantsNavigationControllerOnPresentation) {
        SceneCoordinator::openCustomPopOver(new QVNavigationController(screen));
        return;
    }
    SceneCoordinator::openCustomPopOver(screen);
}

void pushOrPresent(uikit::ViewController& controller, QWidget* screen, QWidget* cell) {
    (void)cell;
    pushOrOpenInWindow(controller, screen);
}

void presentOrNewWindow(uikit::ViewController& controller, QWidget* screen, QWidget* cell) {
    (void)controller;
    (void)cell;
    if (screen) SceneCoordinator::openCustomPopOver(screen);
}

}  // namespace app
