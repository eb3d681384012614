#include "app/ViewController/QVNavigationController.h"

#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

void applyNavigationBarTheme(uikit::NavigationBar& bar, const framework::Theme& theme) {
    bar.setBarTintColor(uikit::toQColor(theme.darkNavigationBarColor()));
    bar.setTintColor(uikit::toQColor(theme.defaultBackgroundTextColor()));
}

QVNavigationController::QVNavigationController(QWidget* rootViewController, QWidget* parent)
    : uikit::ViewController(parent), navigation_(new uikit::NavigationController(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation_);
    stack_ = new uikit::NavigationStack(rootViewController);
    navigation_->navigationBar()->setBackTitle(QString::fromStdString(framework::L10n::back()));
    navigation_->setContent(stack_);
    if (auto* root = qobject_cast<uikit::ViewController*>(rootViewController)) addChild(root);
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](QVNavigationController& navigation, const framework::ThemeRef& theme) {
            if (!theme) return;
            applyNavigationBarTheme(*navigation.navigationBar(), *theme);
            if (auto* outer = uikit::enclosingNavigationController(&navigation))
                applyNavigationBarTheme(*outer->navigationBar(), *theme);
        })));
    qvlogging::LoggerProvider::shared()->info("scenewill delegate of navigation: ");
}

QVNavigationController* QVNavigationController::withRootMadeOnFirstShow(std::function<QWidget*()> makeRoot,
                                                                        QWidget* parent) {
    auto* navigation = new QVNavigationController(nullptr, parent);
    navigation->makeRoot_ = std::move(makeRoot);
    return navigation;
}

void QVNavigationController::viewDidLoad() {
    if (!makeRoot_) return;
    const auto makeRoot = std::move(makeRoot_);
    makeRoot_ = nullptr;
    if (auto* root = makeRoot()) pushViewController(root);
}

std::vector<uikit::ViewController*> QVNavigationController::viewControllers() const {
    std::vector<uikit::ViewController*> list;
    for (int i = 0; i < stack_->count(); ++i)
        if (auto* controller = qobject_cast<uikit::ViewController*>(stack_->screenAt(i))) list.push_back(controller);
    return list;
}

void QVNavigationController::pushViewController(QWidget* controller) {
    if (auto* screen = qobject_cast<uikit::ViewController*>(controller)) addChild(screen);
    stack_->push(controller);
}

void QVNavigationController::popViewController() { stack_->pop(); }

uikit::ViewController* QVNavigationController::topViewController() const {
    return qobject_cast<uikit::ViewController*>(stack_->top());
}

}  // namespace app
