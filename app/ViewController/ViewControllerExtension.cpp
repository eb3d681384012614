#include "app/ViewController/ViewControllerExtension.h"

#include <QPointer>
#include <QToolButton>

#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/QVNavigationController.h"
#include "uikit/WindowScene.h"

namespace app {

namespace {

bool windowBelongsToAScene(const QWidget* view) {
    const QWidget* window = view->window();
    for (const auto& session : uikit::SceneApplication::shared().openSessions())
        if (session->scene() && session->scene()->window() == window) return true;
    return false;
}

}  // namespace

QVNavigationController* navigationControllerOf(const uikit::ViewController& controller) {
    for (QObject* p = controller.parent(); p; p = p->parent())
        if (auto* navigation = qobject_cast<QVNavigationController*>(p)) return navigation;
    return nullptr;
}

void cancelScene(uikit::ViewController& controller) { SceneCoordinator::closeWindowScene(&controller); }

void addCancelSceneButton(uikit::ViewController& controller) {
    auto* navigation = navigationControllerOf(controller);
    if (!navigation || !windowBelongsToAScene(navigation)) return;
    auto* done = new QToolButton(navigation->navigationBar());
    done->setObjectName(QStringLiteral("cancelScene"));
    done->setText(QObject::tr("Done"));
    QPointer<uikit::ViewController> target(&controller);
    QObject::connect(done, &QToolButton::clicked, done, [target] {
        if (target) cancelScene(*target);
    });
    auto& items = controller.navigationItem().leftBarButtonItems;
    if (items) items->insert(items->begin(), QPointer<QWidget>(done));
}

}  // namespace app
