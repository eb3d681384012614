#pragma once
// Shared pieces of the walkthrough's sources: the service object and its
// stores, the logger, the theme values the cards use, and the common card
// settings. Internal to the walkthrough.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <memory>
#include <string>

#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app::walkthrough {

inline std::shared_ptr<QVServiceManager> service() {
    const auto& env = WalkThroughManager::environment();
    return env.service ? env.service() : QVServiceManager::sharedInstance();
}
inline framework::QZKeychain& keychain() { return *service()->environment().keychain; }
inline framework::SharedDefaults& sharedDefaults() { return *service()->environment().sharedDefaults; }
inline qvlogging::Logger& log() { return *service()->environment().logger; }

inline void inBackground(std::function<void()> work) {
    const auto& env = WalkThroughManager::environment();
    if (env.background) env.background(std::move(work));
    else platform::GlobalQueue::async(std::move(work));
}

inline WalkThroughEnvironment::Clock::time_point wallNow() {
    const auto& env = WalkThroughManager::environment();
    return env.now ? env.now() : WalkThroughEnvironment::Clock::now();
}

inline framework::Date toDate(WalkThroughEnvironment::Clock::time_point time) {
    return framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(time.time_since_epoch()).count());
}

inline QColor tintColour() { return uikit::toQColor(framework::ThemeManager::shared().current()->defaultTintColor()); }
inline QColor statusRed() { return uikit::toQColor(framework::ThemeManager::shared().current()->quorvinRed()); }
// Card images are drawn in the system label colour, as the cards' texts are.
// The default theme's background text colour is white: it is meant for the
// tinted bars, and vanishes on the light card.
inline QColor labelColour() {
    return uikit::toQColor(framework::ThemeManager::shared().current()->plainTextColor());
}

// An image asset redrawn in one colour (its alpha kept).
inline QImage tintedAsset(const framework::ImageAsset& asset, const QColor& colour) {
    QImage image = asset.image();
    if (image.isNull()) return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

// Dismissable off, activity off, the theme's appearance, the tinted image.
inline void applyCommonSettings(uikit::CardPageItem& page, const framework::ImageAsset* asset) {
    page.setDismissable(false);
    page.shouldStartWithActivityIndicator = false;
    const QColor tint = tintColour();
    page.appearance = uikit::CardPageAppearance{tint, tint, tint};
    if (asset) page.image = tintedAsset(*asset, labelColour());
}

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// Runs `work` with the card's presenter, when it still has one.
inline void withPresenter(uikit::CardPageItem& page, const std::function<void(uikit::CardPagePresenter&)>& work) {
    if (auto* presenter = page.manager()) work(*presenter);
}

// A call (any thread) that moves the card's presenter on from this card to
// the next on the main queue, while the presenter lives and this card is
// still the one shown: a card whose action ran twice (a double click, or a
// second tap before a slow answer) would otherwise also move on from the
// card after it, skipping that question unanswered.
inline std::function<void()> nextCardOnMain(uikit::CardPageItem& page) {
    QPointer<uikit::CardPagePresenter> presenter = page.manager();
    const uikit::CardPageItem* asking = &page;  // compared, never read
    return [presenter, asking] {
        platform::MainQueue::async([presenter, asking] {
            if (presenter && presenter->currentItem().get() == asking) presenter->displayNextItem();
        });
    };
}

}  // namespace app::walkthrough
