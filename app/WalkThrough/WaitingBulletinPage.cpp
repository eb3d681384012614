/*
 * Puts a large, already running spinner in the theme's background text colour into a group stack,
 * and keeps guarded pointers to both, which turn null once the widgets are deleted.
 */
#include "app/WalkThrough/WaitingBulletinPage.h"

#include <QLayout>

#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

std::vector<QWidget*> WaitingBulletinPage::makeViewsUnderDescription(const uikit::CardInterfaceBuilder& builder) {
    QWidget* group = builder.makeGroupStack(10);
    auto* indicator = new uikit::Spinner(uikit::Spinner::Style::large);
    QPalette palette = indicator->palette();
    palette.setColor(QPalette::WindowText,
                     uikit::toQColor(framework::ThemeManager::shared().current()->defaultBackgroundTextColor()));
    indicator->setPalette(palette);
    indicator->startAnimating();
    // The spinner is created without a parent; adding it to the layout makes the group its owner.
    group->layout()->addWidget(indicator);
    group->layout()->setAlignment(indicator, Qt::AlignHCenter);
    activityIndicatorView = indicator;
    stack = group;
    return {group};
}

}  // namespace app
