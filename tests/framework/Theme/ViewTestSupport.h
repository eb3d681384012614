#pragma once
// Shared set-up of the widget tests: the offscreen application, a manual
// main queue, the process's settings in a temporary app-group folder, a
// known colour catalogue, and the shared theme manager back on the default.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "GroupFolderEnvironment.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/NamedColors.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/OffscreenApp.h"

namespace viewtest {

inline const framework::Color kStatusGreen = framework::Color::rgb255(52, 199, 89);
inline const framework::Color kStatusRed = framework::Color::rgb255(255, 59, 48);
inline const framework::Color kStatusYellow = framework::Color::rgb255(255, 204, 0);
inline const framework::Color kStatusOrange = framework::Color::rgb255(255, 149, 0);

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::OffscreenApp::instance();
        drainer_ = std::make_unique<uikit::MainQueueDrainer>();
        framework::NamedColors::registerColor("StatusGreen", kStatusGreen);
        framework::NamedColors::registerColor("StatusRed", kStatusRed);
        framework::NamedColors::registerColor("StatusYellow", kStatusYellow);
        framework::NamedColors::registerColor("StatusOrange", kStatusOrange);
        framework::ThemeManager::shared().select(framework::DavirazizuThemes::buildTimeDefault());
    }
    void TearDown() override {
        framework::ThemeManager::shared().select(framework::DavirazizuThemes::buildTimeDefault());
        drainer_.reset();
    }
    uikit::MainQueueDrainer& queue() { return *drainer_; }
    static const framework::ThemeRef& otherTheme() { return framework::DavirazizuThemes::all()[3]; }

    std::unique_ptr<uikit::MainQueueDrainer> drainer_;
};

// The colour of one pixel of a widget picture, in logical coordinates.
inline QColor pixel(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A 20 x 20 PNG of one colour.
inline std::vector<std::uint8_t> png(const QColor& colour) {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

}  // namespace viewtest
