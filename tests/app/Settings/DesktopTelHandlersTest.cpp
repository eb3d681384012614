// The general page's "tel:" handler choice against the desktop's own MIME
// associations: a private data and config folder holding two handler
// applications, read and written by GIO, checked with the desktop's
// `gio mime` tool. GIO reads the folders' names once per process and
// notices files written later only after a while, so the choice runs in a
// process of its own, started over the folders once they are written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/ViewController/Settings/View/DesktopTelHandlers.h"
#include "app/ViewController/Settings/View/SettingsGeneralGroup.h"
#include "app/Views/SettingsLinks.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/OwnProcessTest.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Set in the choice's own process, to the folder that holds its desktop.
constexpr const char* kDesktopFolderEnv = "CALVORIA_TEST_TEL_HANDLERS_DESKTOP";

void writeHandler(const fs::path& data, const std::string& id, const std::string& name) {
    const auto folder = data / "applications";
    fs::create_directories(folder);
    std::ofstream(folder / id) << "[Desktop Entry]\nType=Application\nName=" << name
                               << "\nExec=/bin/true %u\nMimeType=x-scheme-handler/tel;\n";
}

// In the untranslated UTF-8 locale, whatever the host's: a login without a
// locale has gio print its quotes as '?', and another language translates
// the line.
std::string gioDefault() {
    QProcess gio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    gio.setProcessEnvironment(environment);
    gio.start(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/tel")});
    gio.waitForFinished(10000);
    return gio.readAllStandardOutput().toStdString();
}

TEST(DesktopTelHandlers, GeneralPageListsTheDesktopHandlersAndMakesTheChoiceTheDefault) {
    auto desktop = testsupport::TempDir::create("telhandlers");
    ASSERT_TRUE(desktop);
    const auto data = desktop->path() / "data";
    const auto config = desktop->path() / "config";
    fs::create_directories(config);
    writeHandler(data, "calvoria-test-dialer.desktop", "Test Dialer");
    writeHandler(data, "calvoria-test-phone.desktop", "Test Phone");
    std::ofstream(config / "mimeapps.list")
        << "[Added Associations]\nx-scheme-handler/tel=calvoria-test-dialer.desktop;calvoria-test-phone.desktop;\n"
        << "[Default Applications]\nx-scheme-handler/tel=calvoria-test-phone.desktop\n";

    auto ran = testsupport::runTestInItsOwnProcess(
        "DesktopTelHandlersInItsProcess.DISABLED_GeneralPageListsTheDesktopHandlersAndMakesTheChoiceTheDefault",
        {{kDesktopFolderEnv, desktop->path().string()},
         {"XDG_DATA_HOME", data.string()},
         {"XDG_CONFIG_HOME", config.string()},
         {"XDG_DATA_DIRS", (desktop->path() / "none").string()}},
        std::chrono::seconds(50));
    ASSERT_TRUE(ran) << ran.error();
}

TEST(DesktopTelHandlersInItsProcess, DISABLED_GeneralPageListsTheDesktopHandlersAndMakesTheChoiceTheDefault) {
    if (!std::getenv(kDesktopFolderEnv)) GTEST_SKIP() << "the choice runs in a process of its own";
    auto handlers = desktopTelHandlers();
    ASSERT_EQ(handlers.size(), 2u);
    for (const auto& handler : handlers)
        EXPECT_EQ(handler.isDefault, handler.url == "calvoria-test-phone.desktop") << handler.url;

    uikit::OffscreenApp::instance();
    qvrsimpleui::KitPlatform::setDesktop(true);
    uikit::MainQueueDrainer main;
    auto dir = testsupport::TempDir::create("telhandlers");
    ASSERT_TRUE(dir.ok());
    framework::SharedDefaults store(std::make_shared<framework::SharedDefaultsAccess>(
        platform::DefaultsSuite::atPath(dir->path() / "Preferences" / "group.json"), dir->path()));
    const SettingsLinks saved = SettingsLinks::current();
    SettingsLinks::current().defaults = [&]() -> framework::SharedDefaults& { return store; };

    auto* page = new SettingsGeneralViewController;
    auto stack = std::make_unique<uikit::NavigationStack>(page);
    stack->resize(500, 900);
    stack->show();
    for (int i = 0; i < 3; ++i) {
        main.drain();
        QApplication::processEvents();
    }
    const int last = page->numberOfSections() - 1;
    auto* hosting = qobject_cast<qvrsimpleui::HostingCell*>(page->tableView()->cellAt({last, 0}));
    ASSERT_NE(hosting, nullptr);
    auto* view = qobject_cast<qvrsimpleui::NonGenericItemSelectorView*>(hosting->contentController());
    ASSERT_NE(view, nullptr);
    QComboBox* combo = view->picker();
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->currentText(), "Test Phone");
    const int dialer = combo->findText("Test Dialer");
    ASSERT_GE(dialer, 0);
    combo->setCurrentIndex(dialer);
    Q_EMIT combo->activated(dialer);
    main.drain();

    EXPECT_NE(gioDefault().find("Default application for “x-scheme-handler/tel”: calvoria-test-dialer.desktop"),
              std::string::npos)
        << gioDefault();
    stack.reset();
    main.drain();
    SettingsLinks::current() = saved;
}

// The row never reads blank: without a default (or without any handler)
// it shows "Unknown", and with nothing to choose it cannot be opened.
TEST(DesktopTelHandlers, TheRowShowsTheDefaultOrUnknownAndLocksAnEmptyList) {
    const TelHandler a{"A", "a.desktop", false, std::nullopt};
    const TelHandler b{"B", "b.desktop", false, std::nullopt};
    TelHandler bDefault = b;
    bDefault.isDefault = true;
    struct Case {
        const char* name;
        std::vector<TelHandler> handlers;
        std::vector<std::string> titles;
        std::string shown;
        bool readOnly;
    };
    const std::string unknown = framework::L10n::unknown();
    const std::vector<Case> cases{
        {"none", {}, {unknown}, unknown, true},
        {"no default", {a, b}, {unknown, "A", "B"}, unknown, false},
        {"a default", {a, bDefault}, {"A", "B"}, "B", false},
    };
    for (const auto& c : cases) {
        const auto choice = telHandlerChoice(c.handlers);
        std::vector<std::string> titles;
        for (const auto& item : choice.items) titles.push_back(item.name);
        EXPECT_EQ(titles, c.titles) << c.name;
        ASSERT_LT(choice.selected, choice.items.size()) << c.name;
        EXPECT_EQ(choice.items[choice.selected].name, c.shown) << c.name;
        EXPECT_EQ(choice.readOnly, c.readOnly) << c.name;
    }
}

}  // namespace
}  // namespace app
