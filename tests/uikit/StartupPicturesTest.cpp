// The pictures Qt makes while the first window is built: the menu bar's
// extension arrow under the application's style, and the image-format
// plugins opened on a pool thread.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>

#include <link.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "uikit/ImageFormatPlugins.h"
#include "uikit/LateExtensionIconStyle.h"
#include "uikit/OffscreenApp.h"

namespace {

using namespace std::chrono_literals;

int imageFormatPluginsOpen() {
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/imageformats/")) ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

QImage arrow(const QIcon& icon, qreal scale) { return icon.pixmap(QSize(16, 16), scale).toImage(); }

// One sequence in one process: whether a plugin is open is the process's
// state, and the steps show it before and after each of them.
TEST(StartupPictures, TheMenuBarsArrowWaitsUntilDrawnAndThePluginsOpenOnAPoolThread) {
    auto& application = uikit::OffscreenApp::instance();
    ASSERT_EQ(imageFormatPluginsOpen(), 0) << "the fixture itself opened a plugin";
    const QString baseName = QApplication::style()->name();
    uikit::installLateExtensionIconStyle();
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->baseStyle()->name(), baseName) << "the application keeps its look";

    auto window = std::make_unique<QMainWindow>();
    for (int i = 0; i < 12; ++i) window->menuBar()->addMenu(QStringLiteral("Menu number %1").arg(i));
    auto* extension = window->menuBar()->findChild<QToolButton*>();
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(imageFormatPluginsOpen(), 0) << "building the menu bar opened the image plugins";

    uikit::loadImageFormatPluginsSoon();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (imageFormatPluginsOpen() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    EXPECT_GT(imageFormatPluginsOpen(), 0) << "the pool thread opened no plugin";

    // Too narrow for its menus: the arrow is shown, drawn as the style's own.
    window->resize(200, 100);
    window->show();
    application.processEvents();
    EXPECT_TRUE(extension->isVisible());
    const std::unique_ptr<QStyle> base(QStyleFactory::create(baseName));
    ASSERT_NE(base, nullptr);
    const QIcon own = base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    for (qreal scale : {1.0, 2.0}) {
        const QImage shown = arrow(extension->icon(), scale);
        EXPECT_FALSE(shown.isNull()) << scale;
        EXPECT_EQ(shown, arrow(own, scale)) << "at scale " << scale;
    }
    EXPECT_EQ(extension->icon().availableSizes(), own.availableSizes());
    const QIcon vertical = QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    EXPECT_EQ(arrow(vertical, 1.0), arrow(base->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton), 1.0));
    EXPECT_EQ(arrow(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton), 1.0),
              arrow(base->standardIcon(QStyle::SP_DialogOkButton), 1.0))
        << "other icons are the style's as before";
}

}  // namespace
