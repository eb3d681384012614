#pragma once
// Following the current theme. An adopter keeps its theme subscriptions in
// `themeObservationTokens`; each bind adds one token, and a binding lasts as
// long as its token stays in the set (it ends with the adopter). Every
// binding gets the current theme during the bind call, then each selected
// theme synchronously on the selecting thread. Main thread only.
//
// A bound widget is watched, not owned (Qt widgets belong to their
// parents): a binding skips a widget that has been deleted.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "framework/Theme/Theme.h"
#include "framework/Theme/ThemeManager.h"
#include "platform/Cancellable.h"
#include "uikit/ThemeConversion.h"

namespace uikit {
class NavigationBar;
class SearchField;
}  // namespace uikit

namespace framework {

class ThemeObservationStore {
public:
    virtual ~ThemeObservationStore() = default;

    std::vector<platform::Cancellable> themeObservationTokens;

    // Sets a property of `view` from each theme: `apply(view, value)` with
    // `value(theme)`. No comparison with the previous value.
    template <class View, class Value>
    void bind(View* view, std::function<void(View&, const Value&)> apply, std::function<Value(const Theme&)> value) {
        QPointer<View> target(view);
        themeObservationTokens.push_back(
            themePublisher().subscribe([target, apply = std::move(apply), value = std::move(value)](const ThemeRef& t) {
                if (target && t) apply(*target, value(*t));
            }));
    }
    // The common case: a colour of the theme into a colour setter.
    template <class View>
    void bindColor(View* view, std::function<void(View&, const QColor&)> apply, ThemeColorKey key) {
        bind<View, QColor>(view, std::move(apply), [key](const Theme& t) { return uikit::toQColor((t.*key)()); });
    }

    // Applies the default look to `controller`'s navigation and tab bar on
    // every theme; holds the controller weakly. Logs the token set.
    void bindDefaultTheme(QWidget* controller);
    // Styles `controller`'s search field on every theme; holds it weakly.
    void bindSearchBarStyle(QWidget* controller, uikit::SearchField* searchField);

protected:
    // The publisher bindings subscribe to; the shared manager's by default.
    virtual platform::Publisher<ThemeRef> themePublisher() const {
        return ThemeManager::shared().currentPublisher();
    }
};

// The fixed search-field look: callout font for search fields made from
// now on, and a light grey template magnifier. The theme is not consulted.
void setSearchBarStyle(uikit::SearchField* searchField, const Theme& theme);
// Themes the navigation bar and tab bar of the controllers `controller`
// sits in; a controller in neither is left as it is.
void applyDefaultTheme(QWidget* controller, const Theme& theme);
// Bar style, tint and bar tint, in that order.
void applyDefaultTheme(uikit::NavigationBar& bar, const Theme& theme);

}  // namespace framework
