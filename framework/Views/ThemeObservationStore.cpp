/*
 * Keeps widgets styled as the theme changes. The bind methods subscribe to the theme publisher and
 * keep the returned tokens in the store, while the free functions do the styling and can also be
 * called directly. Callbacks hold QPointers, so a subscription neither owns its widget nor touches
 * one that has been destroyed.
 */
#include "framework/Views/ThemeObservationStore.h"

#include "QVLogging/LoggerProvider.h"
#include "uikit/Bars.h"
#include "uikit/ImageView.h"
#include "uikit/SearchField.h"
#include "uikit/ThemeConversion.h"

namespace framework {

void ThemeObservationStore::bindDefaultTheme(QWidget* controller) {
    QPointer<QWidget> weak(controller);
    auto token = themePublisher().subscribe([weak](const ThemeRef& theme) {
        if (weak && theme) applyDefaultTheme(weak.data(), *theme);
    });
    // The log shows the class without its namespace: in "framework::BadgeImageView" the last colon
    // is at index 10, so the text from index 11 is kept. A name without a colon is kept whole. The
    // count is taken before the new token is added, so the first binding on an empty store logs 0.
    const std::string className = controller ? controller->metaObject()->className() : "nil";
    qvlogging::LoggerProvider::shared()->info("-> " + std::to_string(themeObservationTokens.size()) + " tokens in " +
                                              className.substr(className.rfind(':') == std::string::npos
                                                                   ? 0
                                                                   : className.rfind(':') + 1));
    themeObservationTokens.push_back(std::move(token));
}

void ThemeObservationStore::bindSearchBarStyle(QWidget* controller, uikit::SearchField* searchField) {
    QPointer<QWidget> weak(controller);
    QPointer<uikit::SearchField> field(searchField);
    themeObservationTokens.push_back(themePublisher().subscribe([weak, field](const ThemeRef& theme) {
        // Only the controller is checked here; a destroyed field arrives as null, which
        // setSearchBarStyle accepts.
        if (weak && theme) setSearchBarStyle(field.data(), *theme);
    }));
}

void setSearchBarStyle(uikit::SearchField* searchField, const Theme&) {
    // The default font is a static setting, so it is applied before the early return and takes
    // effect even when there is no field or no left icon.
    uikit::SearchField::setDefaultFont(uikit::toQFont(Font::preferred(TextStyle::callout)));
    if (!searchField || !searchField->leftView()) return;
    auto* icon = searchField->leftView();
    auto image = icon->image();
    // Template mode lets the tint colour set below replace the icon's own colours. The change is
    // made on a copy, so it has to be handed back through setImage.
    image.mode = uikit::RenderingMode::alwaysTemplate;
    icon->setImage(std::move(image));
    icon->setTintColor(uikit::toQColor(SystemColors::lightGray()));
}

// The two lookups are independent: a controller inside both a navigation and a tab controller gets
// both bars styled, and one inside neither is left as it is. Both bars take their background from
// the same theme colour, which keeps them matching.
void applyDefaultTheme(QWidget* controller, const Theme& theme) {
    qvlogging::LoggerProvider::shared()->info(".");
    if (auto* navigation = uikit::enclosingNavigationController(controller))
        applyDefaultTheme(*navigation->navigationBar(), theme);
    if (auto* tabs = uikit::enclosingTabBarController(controller)) {
        tabs->tabBar()->setBarTintColor(uikit::toQColor(theme.darkNavigationBarColor()));
        tabs->tabBar()->setTintColor(uikit::toQColor(theme.tabBarTintColor()));
    }
}

void applyDefaultTheme(uikit::NavigationBar& bar, const Theme& theme) {
    bar.setBarStyle(theme.barstyle());
    bar.setTintColor(uikit::toQColor(theme.darkNavigationBarColorContrast()));
    bar.setBarTintColor(uikit::toQColor(theme.darkNavigationBarColor()));
}

}  // namespace framework
