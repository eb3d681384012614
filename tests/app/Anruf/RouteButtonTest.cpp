// The call window's audio-route button and its device list on the offscreen
// Qt platform, with the test plug-in as the source of devices.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

#include "QVLogging/Destination.h"
#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Service/MacPluginService.h"
#include "app/ViewController/Anruf/QtView/Mac/MacRouteButton.h"
#include "app/ViewController/Anruf/QtView/Mac/MacRoutSeletionView.h"
#include "framework/Edition/CalvoriaConfig.h"
#include "framework/L10n/L10n.h"
#include "framework/Views/Asset.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"
#include "uikit/OffscreenApp.h"

namespace {

using app::MacRouteButton;

// Collects the bare text of log messages so that a test can count exact lines. The verbose level
// set in the constructor keeps the threshold from dropping low-level messages before they reach
// the list.
class RouteLines final : public qvlogging::Destination {
public:
    RouteLines() : Destination("route-lines") { setOutputLevel(qvlogging::LogLevel::verbose); }
    // Compares whole messages and adds each result as 0 or 1, so "plugin: setCurrentOutput 12"
    // would not count as a hit for "plugin: setCurrentOutput 1".
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines) n += line == text;
        return n;
    }
    std::vector<std::string> lines;

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override { lines.push_back(details.message); }
};

// Gives each test its own folder, plug-in service and window. Device data travels from the
// PAVONEL_TEST_* variables into the test plug-in, through the service and the source() callback,
// and ends in the rows behind the button.
class RouteButton : public ::testing::Test {
protected:
    // The application object has to exist before a QWidget is made. A failed ASSERT leaves this
    // method early and the test body is skipped, but TearDown still runs, possibly with no window;
    // resetting an empty pointer does no harm there.
    void SetUp() override {
        uikit::OffscreenApp::instance();
        logger->add(lines);
        auto made = testsupport::TempDir::create("route");
        ASSERT_TRUE(made);
        folder = std::make_unique<testsupport::TempDir>(std::move(*made));
        const auto plugins = folder->path() / "plugins";
        // copy_file creates no parent folders, so this comes first. The modes are then set
        // explicitly on the folder and on the copy because the umask would otherwise have a say in
        // them.
        std::filesystem::create_directories(plugins);
        ::chmod(plugins.c_str(), 0755);
        // The plug-in is copied under the file name that the service's own constant gives. The
        // variables set next describe three devices: 1 and 2 as outputs, 2 and 3 as inputs, with 2
        // the current output and 3 the current input.
        std::filesystem::copy_file(testsupport::buildPath(PAVONEL_TEST_PLUGIN_GOOD), plugins / app::kPavonelFileName);
        ::chmod((plugins / app::kPavonelFileName).c_str(), 0755);
        ::setenv("PAVONEL_TEST_OUTPUTS",
                 R"([{"id":1,"name":"Speakers","channels":2,"transport":1},{"id":2,"name":"Headset","channels":1,"transport":5}])",
                 1);
        ::setenv("PAVONEL_TEST_INPUTS",
                 R"([{"id":2,"name":"Headset","channels":1,"transport":5},{"id":3,"name":"Microphone","channels":1,"transport":0}])",
                 1);
        ::setenv("PAVONEL_TEST_OUTPUT", "2", 1);
        ::setenv("PAVONEL_TEST_INPUT", "3", 1);

        // The settings live in a file inside the temporary folder, and the update service and
        // plug-in service share this one object.
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(folder->path() / "shared.json"), std::nullopt));
        app::MacUpdateService::Options update;
        update.sharedDefaults = settings;
        update.edition = &edition;
        update.isTestAccount = [] { return false; };
        update.logger = logger;
        app::MacPluginService::Options options;
        options.pluginFolder = plugins;
        options.updateService.emplace(update);
        options.sharedDefaults = settings;
        options.logger = logger;
        options.notificationCenter = &center;
        service = std::make_unique<app::MacPluginService>(std::move(options));
        ASSERT_TRUE(service->loadPlugin());

        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        // The window is the button's parent and deletes it, so the fixture keeps a plain pointer
        // that dangles once the window is reset.
        button = new MacRouteButton(source(), window.get());
        button->setGeometry(10, 10, 44, 44);
        window->show();
        // The tests click and map global positions, which needs a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window goes first, while the service its button asks for the plug-in is still there.
    // Then the queued main-queue work runs, and the last call carries out pending deleteLater()
    // requests, which no running event loop would do here.
    void TearDown() override {
        window.reset();
        drainer.drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Asks the service at each call instead of capturing a plug-in pointer now. The callback holds
    // this fixture, so it must not be called after the fixture is gone.
    app::MacAudioSelectViewController::PluginSource source() {
        return [this] { return service->plugin(); };
    }

    // Flushes deferred deletions first, so a pop-over that is closed but not yet deleted cannot
    // blur the answer. Checks of isPresented() stand before this call in the tests, since they
    // must hold without that flush.
    bool popoverShown() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return button->popover() && button->popover()->isVisible();
    }

    uikit::MainQueueDrainer drainer;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("route-test");
    std::shared_ptr<RouteLines> lines = std::make_shared<RouteLines>();
    std::unique_ptr<testsupport::TempDir> folder;
    std::shared_ptr<framework::SharedDefaults> settings;
    // The update options and the plug-in service are given plain pointers to this object and to
    // the notification center. Both are declared before the service, so they are destroyed after
    // it.
    framework::CalvoriaConfig edition{framework::EditionValues{}};
    platform::NotificationCenter center;
    std::unique_ptr<app::MacPluginService> service;
    std::unique_ptr<QWidget> window;
    MacRouteButton* button = nullptr;
};

TEST_F(RouteButton, ClicksFlipThePopoverAndAnOutsideClickCloses) {
    EXPECT_FALSE(button->isPresented());
    EXPECT_FALSE(popoverShown());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isPresented());
    EXPECT_TRUE(popoverShown());
    // Under the button: the arrow edge is the pop-over's top.
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    // The button is 44 high with rows 0 to 43, so the mapped point (0, 44) is the first row
    // beneath it, and the pop-over may start there or lower.
    EXPECT_GE(button->popover()->y(), below.y());
    EXPECT_LE(std::abs(button->popover()->x() - below.x()), 4);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isPresented());
    EXPECT_FALSE(popoverShown());

    // Opened again, then closed by a click outside it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(popoverShown());
    QWindow* popupWindow = button->popover()->windowHandle();
    ASSERT_TRUE(popupWindow);
    // The position is relative to the pop-over's window, so (-50, -50) lies above and to the left
    // of it.
    QTest::mouseClick(popupWindow, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_FALSE(button->isPresented());  // before the pop-over is even deleted
    EXPECT_FALSE(popoverShown());

    // One click reopens.
    QTest::mouseClick(button, Qt::LeftButton);
    // If the outside click had left the button thinking it was still open, this click would close
    // instead of open.
    EXPECT_TRUE(button->isPresented());
    EXPECT_TRUE(popoverShown());

    // A click on the button as the platform delivers it while the pop-over
    // is open (the pop-over sees it first) closes it and does not reopen it.
    const QPoint onButton = button->mapToGlobal(button->rect().center()) - button->popover()->mapToGlobal(QPoint(0, 0));
    // The button's centre is (21, 21) in its own coordinates. With the pop-over at least 44 below
    // the button's top, the converted y is -23 or less, outside the pop-over though the event goes
    // to its window.
    QTest::mouseClick(button->popover()->windowHandle(), Qt::LeftButton, {}, onButton);
    EXPECT_FALSE(button->isPresented());
    EXPECT_FALSE(popoverShown());
}

TEST_F(RouteButton, PopoverIs320WideForAnyButtonSize) {
    for (const QSize size : {QSize(16, 16), QSize(44, 44), QSize(200, 60)}) {
        SCOPED_TRACE(size.width());
        button->resize(size);
        // Clicks come in pairs, one to open and one to close at the end of the pass, so each size
        // starts from a closed pop-over.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(popoverShown());
        EXPECT_EQ(button->popover()->width(), MacRouteButton::kPopoverWidth);
        // Checked besides the pop-over itself, so margins or a scroll bar that narrowed the list
        // would show up.
        EXPECT_EQ(button->selectionView()->width(), MacRouteButton::kPopoverWidth);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_FALSE(popoverShown());
    }
}

TEST_F(RouteButton, IconTakesThePaletteColourUndistorted) {
    const QImage artwork = framework::Asset::vlHeadset44h.image();
    ASSERT_FALSE(artwork.isNull());
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    button->setPalette(palette);
    for (const QSize size : {QSize(44, 44), QSize(120, 40)}) {
        SCOPED_TRACE(size.width());
        button->resize(size);
        const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QRect drawn;
        int foreign = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Greys and blended edge pixels fall out here. Half-transparent red over white
                // gives about (255, 128, 128) with a saturation near 127, while the pure tint has
                // 255 for both values.
                const bool saturated = c.saturation() > 200 && c.value() > 200;
                if (!saturated) continue;
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    drawn |= QRect(x, y, 1, 1);
                } else {
                    ++foreign;  // a strong colour other than the tint
                }
            }
        }
        EXPECT_EQ(foreign, 0);
        // Also keeps the height used as a divisor below from being zero.
        ASSERT_FALSE(drawn.isEmpty());
        // Fitted into the button with the artwork's own aspect ratio.
        const QSize expected = artwork.size().scaled(button->contentsRect().size(), Qt::KeepAspectRatio);
        EXPECT_LE(drawn.width(), expected.width() + 1);
        EXPECT_LE(drawn.height(), expected.height() + 1);
        // The lower bound catches an icon drawn far too small: for an expected 40 by 40, width and
        // height must add up to at least 40.
        EXPECT_GE(drawn.width() + drawn.height(), (expected.width() + expected.height()) / 2);
        const double drawnRatio = double(drawn.width()) / drawn.height();
        const double bound = double(artwork.width()) / artwork.height();
        // The tolerance is wide because the box spans only strongly tinted pixels, not the
        // artwork's empty margins. Stretching would still fail: square artwork filling a 120 by 40
        // area has a ratio of 3 where 1 is the bound.
        EXPECT_LT(std::abs(drawnRatio - bound), 0.35 * bound);
    }
}

TEST_F(RouteButton, DeviceListShowsMarksAndSwitchesThroughThePlugin) {
    qvlogging::LoggerProvider::shared()->add(lines);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(popoverShown());
    auto* list = button->selectionView()->controller();
    drainer.drain();
    const auto& sections = list->simpleSections();
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[0]->rows.size(), 2u);
    ASSERT_EQ(sections[1]->rows.size(), 1u);  // the headset is an output only
    // A title is the device name plus its transport in brackets. Transport 1 reads BuiltIn and 5
    // reads USB, while 0 falls back to the localized word for unknown, hence the lookup for the
    // microphone.
    EXPECT_EQ(sections[0]->rows[0]->title(), "Speakers (BuiltIn)");
    EXPECT_FALSE(sections[0]->rows[0]->isOn());
    EXPECT_EQ(sections[0]->rows[1]->title(), "Headset (USB)");
    EXPECT_TRUE(sections[0]->rows[1]->isOn());
    EXPECT_EQ(sections[1]->rows[0]->title(), "Microphone (" + framework::L10n::unknown() + ")");
    EXPECT_TRUE(sections[1]->rows[0]->isOn());
    EXPECT_GE(lines->count("MacRoutSeletionView"), 3);

    // Section 0, row 0 is the speakers with id 1. The exact count proves that one tap makes one
    // call into the plug-in, and the mark must move from row 1 to row 0.
    list->didSelectRowAt({0, 0});
    drainer.drain();
    EXPECT_EQ(lines->count("plugin: setCurrentOutput 1"), 1);
    EXPECT_EQ(list->currentOutput(), 1u);
    EXPECT_TRUE(list->simpleSections()[0]->rows[0]->isOn());
    EXPECT_FALSE(list->simpleSections()[0]->rows[1]->isOn());

    ::setenv("PAVONEL_TEST_OUTPUTS", "{not json", 1);
    // Unreadable output JSON empties the rows but keeps the section. Inputs 2 and 3 lost device 2
    // while it was among the outputs; with no outputs left, both appear. SetUp writes the variable
    // again for the next test.
    button->selectionView()->refresh();
    drainer.drain();
    EXPECT_TRUE(list->simpleSections()[0]->rows.empty());
    EXPECT_EQ(list->simpleSections()[1]->rows.size(), 2u);  // nothing to filter against now
    qvlogging::LoggerProvider::shared()->remove(lines);
}

TEST_F(RouteButton, WithoutAPluginTheListStaysEmpty) {
    // The cast gives the lambda the return type MacPlugin* instead of nullptr_t. Without a plug-in
    // there are no sections at all, unlike the failed output list, which leaves two sections with
    // one empty.
    app::MacRoutSeletionView view([] { return static_cast<app::MacPlugin*>(nullptr); });
    drainer.drain();
    EXPECT_TRUE(view.controller()->simpleSections().empty());
}

}  // namespace
