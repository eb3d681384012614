/*
 * Supplies the theme a widget should use and offers modifiers that style widgets and navigation
 * bars. A lookup tries the value stored for the widget under one environment key, then falls back
 * to a process-wide default guarded by a mutex. ThemeModifier writes that same key, so it and
 * environmentTheme must agree on both key and value type. The navigation-bar modifier works in two
 * steps: its constructor sets shared bar appearances, and its body wraps the content in a new
 * widget.
 */
#include "framework/Views/ThemeEnvironment.h"

#include <QVBoxLayout>

#include <mutex>

#include "framework/Theme/ThemeManager.h"
#include "uikit/BarAppearance.h"
#include "uikit/EnvironmentContext.h"

namespace framework {

namespace {

constexpr const char* kThemeKey = "theme";

struct DefaultTheme {
    std::once_flag once;
    std::mutex mutex;
    ThemeRef theme;
};

// The default is read from ThemeManager on first access, not at program start. Both accessors come
// through here, so an explicit setDefaultValue runs after that read and cannot be overwritten by
// it. call_once also makes concurrent first callers wait until the theme is filled in, which is
// why the lambda needs no mutex.
DefaultTheme& defaultTheme() {
    static DefaultTheme value;
    std::call_once(value.once, [] { value.theme = ThemeManager::shared().current(); });
    return value;
}

}  // namespace

ThemeRef ThemeKey::defaultValue() {
    auto& d = defaultTheme();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.theme;
}

void ThemeKey::setDefaultValue(ThemeRef theme) {
    auto& d = defaultTheme();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.theme = std::move(theme);
}

ThemeRef environmentTheme(const QWidget* widget) {
    if (auto theme = uikit::EnvironmentContext::lookup<ThemeRef>(widget, kThemeKey)) return *theme;
    return ThemeKey::defaultValue();
}

QWidget* ThemeModifier::body(QWidget* content) const {
    uikit::EnvironmentContext::set<ThemeRef>(content, kThemeKey, theme);
    return content;
}

// Works on a copy and clears italic, so the two helpers do not combine: bold(italic(f)) is bold
// only, and italic(bold(f)) is italic only.
QFont bold(const QFont& font) {
    QFont result = font;
    result.setBold(true);
    result.setItalic(false);
    return result;
}

QFont italic(const QFont& font) {
    QFont result = font;
    result.setItalic(true);
    result.setBold(false);
    return result;
}

// Constructing the modifier already has an effect beyond the object: the three static setters
// receive the appearance before body() is called. A missing title colour becomes white for titles
// and buttons alike, while a missing background stays an empty optional for the appearance to
// interpret.
NavigationBarModifier::NavigationBarModifier(std::optional<QColor> backgroundColor, std::optional<QColor> titleColor)
    : backgroundColor_(std::move(backgroundColor)), titleColor_(std::move(titleColor)) {
    uikit::BarAppearance appearance;
    appearance.opaqueBackground = true;
    appearance.backgroundColor = backgroundColor_;
    const QColor text = titleColor_.value_or(QColor(Qt::white));
    appearance.titleColor = text;
    appearance.largeTitleColor = text;
    appearance.buttonTitleColor = text;
    appearance.backButtonTitleColor = text;
    appearance.doneButtonTitleColor = text;
    uikit::NavigationBarAppearance::setStandardAppearance(appearance);
    uikit::NavigationBarAppearance::setCompactAppearance(appearance);
    uikit::NavigationBarAppearance::setScrollEdgeAppearance(appearance);
}

// Returns a new parentless widget that the caller must place or delete. Adding content to the
// layout makes it a child of that widget, so deleting the wrapper deletes the content too.
QWidget* NavigationBarModifier::body(QWidget* content) const {
    auto* stack = new QWidget();
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The strip under the status-bar area: the safe-area inset is 0 on the
    // desktop, so it takes no height.
    auto* strip = new QWidget(stack);
    strip->setObjectName("navigationBarColorStrip");
    strip->setFixedHeight(0);
    // Without this a plain child widget would not paint the palette's Window colour set below.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, backgroundColor_.value_or(QColor(Qt::transparent)));
    strip->setPalette(palette);
    layout->addWidget(strip);
    // Stretch 1 hands the remaining height to the content.
    layout->addWidget(content, 1);
    return stack;
}

QWidget* navigationBarColor(QWidget* content, std::optional<QColor> backgroundColor, std::optional<QColor> titleColor) {
    return NavigationBarModifier(std::move(backgroundColor), std::move(titleColor)).body(content);
}

}  // namespace framework
