#include "framework/Views/BubbleCollectionViewCellAppearance.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <mutex>
#include <vector>

#include "framework/Avatar/AvatarConstants.h"
#include "uikit/ThemeConversion.h"

namespace framework {

namespace {

double& storedMaxViewWidth() {
    static double width = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->geometry().size() : QSize(800, 600);
        return BubbleCollectionViewCellAppearance::initialMaxViewWidth(std::min(size.width(), size.height()));
    }();
    return width;
}

const QFont& madeOnce(framework::TextStyle style, bool bold) {
    // One slot per style used here; made on first use.
    static std::mutex mutex;
    static std::vector<std::pair<std::pair<int, bool>, QFont*>> fonts;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [key, font] : fonts)
        if (key == std::make_pair(static_cast<int>(style), bold)) return *font;
    auto* font = new QFont(uikit::toQFont(Font{style, bold, false}));
    fonts.push_back({{static_cast<int>(style), bold}, font});
    return *font;
}

}  // namespace

double BubbleCollectionViewCellAppearance::initialMaxViewWidth(double shorterScreenSide) {
    const double avatarAllowance = AvatarConstants::styleExtraWidth() + (AvatarConstants::isMacIdiom() ? 28 : 40);
    return std::min(300.0, shorterScreenSide - avatarAllowance / 2);
}

double BubbleCollectionViewCellAppearance::maxViewWidth() { return storedMaxViewWidth(); }
void BubbleCollectionViewCellAppearance::setMaxViewWidth(double width) { storedMaxViewWidth() = width; }

const QFont& BubbleCollectionViewCellAppearance::dateLabelFont() { return madeOnce(TextStyle::caption1, false); }
const QFont& BubbleCollectionViewCellAppearance::titleLabelFont() { return madeOnce(TextStyle::title3, true); }
const QFont& BubbleCollectionViewCellAppearance::detailLabelFont() { return madeOnce(TextStyle::body, false); }
const QFont& BubbleCollectionViewCellAppearance::chatStateLabelFont() { return madeOnce(TextStyle::footnote, false); }

}  // namespace framework
