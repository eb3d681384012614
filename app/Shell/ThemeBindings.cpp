#include "app/Shell/ThemeBindings.h"

#include <QObject>

#include "QVRSimpleUI/Appearance.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/ViewController/VelistoCoordinator.h"
#include "framework/Theme/NamedColors.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// A table screen's theme tokens, released with the screen.
class ScreenThemeTokens final : public QObject, public framework::ThemeObservationStore {
public:
    ScreenThemeTokens(QWidget* screen, framework::ThemeManager& themes) : QObject(screen), themes_(themes) {}

protected:
    platform::Publisher<framework::ThemeRef> themePublisher() const override { return themes_.currentPublisher(); }

private:
    framework::ThemeManager& themes_;
};

}  // namespace

void ThemeBindings::registerColorAssets() {
    using framework::Color;
    using framework::NamedColors;
    NamedColors::registerColor("cellBackgroundColor",
                               Color::dynamic(Color::rgb255(255, 255, 255), Color::rgb255(44, 44, 46)));
    NamedColors::registerColor("StatusGreen", Color::rgb255(52, 199, 89));
    NamedColors::registerColor("StatusRed", Color::rgb255(255, 59, 48));
    NamedColors::registerColor("StatusOrange", Color::rgb255(255, 149, 0));
    NamedColors::registerColor("StatusYellow", Color::rgb255(255, 204, 0));
    NamedColors::registerColor("callHoverColor", Color::dynamic(Color::rgb255(209, 225, 242), Color::rgb255(58, 74, 94)));
}

std::vector<platform::Cancellable> ThemeBindings::apply(framework::ThemeManager* given) {
    using qvrsimpleui::Appearance;
    registerColorAssets();
    auto& themes = given ? *given : framework::ThemeManager::shared();
    std::vector<platform::Cancellable> tokens;
    Appearance::applyThemeToViewController() = [&themes](qvrsimpleui::QVSimpleTableViewController& screen) {
        (new ScreenThemeTokens(&screen, themes))->bindDefaultTheme(&screen);
    };
    tokens.push_back(themes.currentPublisher().subscribe([](const framework::ThemeRef& theme) {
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
        Appearance::didChangePublisher().send(true);
    }));
    VelistoCoordinator::install();
    return tokens;
}

}  // namespace app
