/*
 * Carries the current theme into the table library's global appearance values and gives each table
 * screen its own theme binding. apply() installs the hook for screens, subscribes to theme changes
 * and installs the coordinator, then hands the subscription's token to the caller.
 */
#include "app/Shell/ThemeBindings.h"

#include <QObject>

#include "QVRSimpleUI/Appearance.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/ViewController/VelistoCoordinator.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// A table screen's theme tokens, released with the screen.
class ScreenThemeTokens final : public QObject, public framework::ThemeObservationStore {
public:
    // The screen becomes the QObject parent and deletes this object with itself, so nobody else
    // needs to keep or free it.
    ScreenThemeTokens(QWidget* screen, framework::ThemeManager& themes) : QObject(screen), themes_(themes) {}

protected:
    platform::Publisher<framework::ThemeRef> themePublisher() const override { return themes_.currentPublisher(); }

private:
    framework::ThemeManager& themes_;
};

}  // namespace

std::vector<platform::Cancellable> ThemeBindings::apply(framework::ThemeManager* given) {
    using qvrsimpleui::Appearance;
    // Kept by reference in the hook and in each screen's tokens, so a manager passed in must
    // outlive them; null selects the shared one.
    auto& themes = given ? *given : framework::ThemeManager::shared();
    std::vector<platform::Cancellable> tokens;
    // The hook is a single global function, so a later apply() replaces it.
    Appearance::applyThemeToViewController() = [&themes](qvrsimpleui::QVSimpleTableViewController& screen) {
        (new ScreenThemeTokens(&screen, themes))->bindDefaultTheme(&screen);
    };
    tokens.push_back(themes.currentPublisher().subscribe([](const framework::ThemeRef& theme) {
        // Without a theme the previous colours stay and no change is announced.
        if (!theme) return;
        Appearance::tintColor() = uikit::toQColor(theme->defaultTintColor());
        Appearance::tabbarTintColor() = uikit::toQColor(theme->tabBarTintColor());
        Appearance::cellBackgroundColor() = uikit::toQColor(theme->cellBackgroundColor());
        Appearance::cellHintColor() = uikit::toQColor(theme->cellHintColor());
        Appearance::cellTextColor() = uikit::toQColor(theme->cellTextColor());
        Appearance::defaultBackgroundColor() = uikit::toQColor(theme->defaultBackgroundColor());
        Appearance::defaultBackgroundTextColor() = uikit::toQColor(theme->defaultBackgroundTextColor());
        Appearance::checkMarkFull() = framework::Asset::vlCheckmarkFull25h.image();
        Appearance::checkMarkEmpty() = framework::Asset::vlCheckmarkEmpty25h.image();
        // Sent after all values are set, so a listener that reads them at once finds no mix of old
        // and new theme.
        Appearance::didChangePublisher().send(true);
    }));
    VelistoCoordinator::install();
    return tokens;
}

}  // namespace app
