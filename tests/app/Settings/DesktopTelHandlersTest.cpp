// The general page's "tel:" handler choice against the desktop's own MIME
// associations: a private data and config folder (set by the test's
// environment) holding two handler applications, read and written by GIO,
// checked with the desktop's `gio mime` tool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTest>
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
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace app {
namespace {

std::filesystem::path envPath(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

void writeHandler(const std::string& id, const std::string& name) {
    auto folder = envPath("XDG_DATA_HOME") / "applications";
    std::filesystem::create_directories(folder);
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

class DesktopTelHandlers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(envPath("XDG_DATA_HOME").empty());
        std::filesystem::remove_all(envPath("XDG_DATA_HOME"));
        std::filesystem::remove_all(envPath("XDG_CONFIG_HOME"));
        std::filesystem::create_directories(envPath("XDG_CONFIG_HOME"));
        writeHandler("calvoria-test-dialer.desktop", "Test Dialer");
        writeHandler("calvoria-test-phone.desktop", "Test Phone");
        std::ofstream(envPath("XDG_CONFIG_HOME") / "mimeapps.list")
            << "[Added Associations]\nx-scheme-handler/tel=calvoria-test-dialer.desktop;calvoria-test-phone.desktop;\n"
            << "[Default Applications]\nx-scheme-handler/tel=calvoria-test-phone.desktop\n";
    }
};

TEST_F(DesktopTelHandlers, GeneralPageListsTheDesktopHandlersAndMakesTheChoiceTheDefault) {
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
TEST_F(DesktopTelHandlers, TheRowShowsTheDefaultOrUnknownAndLocksAnEmptyList) {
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
