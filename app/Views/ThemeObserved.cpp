/*
 * Wraps a content widget, gives it a starting theme and then each non-null theme a publisher
 * delivers. Both go through setTheme(), which applies the theme before it sends the change event
 * directly to the content and its descendants, so their handlers already find the new theme.
 */
#include "app/Views/ThemeObserved.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "app/Views/WidgetLifetime.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/ThemeEnvironment.h"

namespace app {

ThemeObserved::ThemeObserved(QWidget* content, framework::ThemeRef theme, QWidget* parent)
    : ThemeObserved(content, std::move(theme), framework::ThemeManager::shared().currentPublisher(), parent) {}

ThemeObserved::ThemeObserved(QWidget* content, framework::ThemeRef theme,
                             platform::Publisher<framework::ThemeRef> themes, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setTheme(std::move(theme));
    subscription_ = themes.subscribe(whileWidgetLives(this, [](ThemeObserved& observed, const framework::ThemeRef& next) {
        if (next) observed.setTheme(next);
    }));
}

QEvent::Type ThemeObserved::themeChangeEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void ThemeObserved::setTheme(framework::ThemeRef theme) {
    // The guarded pointer turns null when the content is deleted elsewhere; later themes are then
    // ignored.
    if (!content_) return;
    const bool changed = theme != theme_;
    theme_ = std::move(theme);
    framework::ThemeModifier{theme_}.body(content_);
    // An equal theme is still applied to the content, but no widget gets an event for it.
    if (!changed) return;
    QEvent event(themeChangeEvent());
    QCoreApplication::sendEvent(content_, &event);
    for (auto* widget : content_->findChildren<QWidget*>()) {
        QEvent each(themeChangeEvent());
        QCoreApplication::sendEvent(widget, &each);
    }
}

}  // namespace app
