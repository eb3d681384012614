// The desktop plug-in service with test plug-ins copied into a temporary
// plug-in folder: loading once, the logger delegate, the feed address and
// every way a plug-in is refused.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "ServiceTestSupport.h"
#include "app/Models/AudioDevice.h"
#include "framework/L10n/L10n.h"
#include "app/Models/TelHandler.h"
#include "app/Service/MacPluginService.h"
#include "framework/Edition/CalvoriaConfig.h"
#include "testsupport/TestPaths.h"

namespace {

using app::MacPluginService;

class PluginLines final : public qvlogging::Destination {
public:
    PluginLines() : Destination("plugin-lines") { setOutputLevel(qvlogging::LogLevel::verbose); }
    struct Line {
        qvlogging::LogLevel level;
        std::string message;
        std::string file;
        std::string function;
        std::int64_t line;
    };
    std::vector<Line> lines;
    std::vector<std::string> pluginCalls() const {
        std::vector<std::string> calls;
        for (const auto& l : lines)
            if (l.message.rfind("plugin: ", 0) == 0) calls.push_back(l.message.substr(8));
        return calls;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        lines.push_back({details.level, details.message, std::string(details.source.file),
                         std::string(details.source.function), details.source.line});
    }
};

framework::CalvoriaConfig pluginEdition(bool withTokens) {
    framework::EditionValues values;
    values.name = "Calvoria Test";
    if (withTokens) {
        values.appCenterIDMac = "live-token";
        values.appCenterIDMacBeta = "beta-token";
    }
    return framework::CalvoriaConfig(values);
}

class PluginService : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        logger->add(lines);
        plugins = folder->path() / "plugins";
        std::filesystem::create_directories(plugins);
        ::chmod(plugins.c_str(), 0755);
        ::unsetenv("PAVONEL_TEST_OUTPUTS");
    }

    void install(const char* built, mode_t mode = 0755) {
        const auto target = plugins / app::kPavonelFileName;
        std::filesystem::remove(target);
        std::filesystem::copy_file(testsupport::buildPath(built), target);
        ::chmod(target.c_str(), mode);
    }

    std::unique_ptr<MacPluginService> service(bool withTokens = true) {
        edition = std::make_unique<framework::CalvoriaConfig>(pluginEdition(withTokens));
        app::MacUpdateService::Options update;
        update.baseAddress = "https://dist.example";
        update.sharedDefaults = settings;
        update.edition = edition.get();
        update.isTestAccount = [] { return false; };
        update.logger = logger;
        update.http = nullptr;
        MacPluginService::Options options;
        options.pluginFolder = plugins;
        options.updateService.emplace(update);
        options.sharedDefaults = settings;
        options.logger = logger;
        options.notificationCenter = &center;
        return std::make_unique<MacPluginService>(std::move(options));
    }

    std::filesystem::path plugins;
    std::shared_ptr<PluginLines> lines = std::make_shared<PluginLines>();
    std::unique_ptr<framework::CalvoriaConfig> edition;
};

TEST_F(PluginService, LoadsOnceWithOneObserverAndHandsOverLoggerAndAddress) {
    install(PAVONEL_TEST_PLUGIN_GOOD);
    settings->macEnableAutoUpdateCheck.setWrappedValue(true);
    auto s = service();
    EXPECT_FALSE(s->plugin());
    app::MacPlugin* first = s->loadPlugin();
    ASSERT_TRUE(first);
    EXPECT_EQ(s->loadPlugin(), first);
    EXPECT_EQ(s->plugin(), first);
    EXPECT_EQ(capture->count("Update Plugin already loaded"), 1);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Auto Update enabled: true"));
    center.post(MacPluginService::kWindowNotification);
    const std::vector<std::string> calls{"setUpdateURLWithUrl https://dist.example/v0.1/public/sparkle/apps/live-token",
                                         "startUpdater", "setAutomaticallyChecksForUpdates true",
                                         "_marzipan_setupWindow"};
    EXPECT_EQ(lines->pluginCalls(), calls);

    // Each logger level arrives as a line of "AppKitPlugin" with its number.
    first->appKit().configurePreferencesWindowForSceneIdentifier("levels");
    using L = qvlogging::LogLevel;
    const std::vector<std::pair<L, std::string>> levels{{L::error, "level error"}, {L::info, "level info"},
                                                        {L::warning, "level warning"}, {L::debug, "level debug"},
                                                        {L::verbose, "level verbose"}, {L::severe, "level severe"}};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        bool found = false;
        for (const auto& line : lines->lines) {
            if (line.message != levels[i].second) continue;
            found = true;
            EXPECT_EQ(line.level, levels[i].first);
            EXPECT_EQ(line.file, "AppKitPlugin");
            EXPECT_EQ(line.function, "?");
            EXPECT_EQ(line.line, static_cast<std::int64_t>(101 + i));
        }
        EXPECT_TRUE(found) << levels[i].second;
    }
}

TEST_F(PluginService, WithoutAChannelThePluginGetsMissing) {
    install(PAVONEL_TEST_PLUGIN_GOOD);
    settings->macEnableAutoUpdateCheck.setWrappedValue(false);
    auto s = service(false);
    ASSERT_TRUE(s->loadPlugin());
    ASSERT_FALSE(lines->pluginCalls().empty());
    EXPECT_EQ(lines->pluginCalls().front(), "setUpdateURLWithUrl MISSING");
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Auto Update enabled: false"));
}

TEST_F(PluginService, SwitchingIncludeBetaHandsTheOtherAddressBeforeTheCheck) {
    install(PAVONEL_TEST_PLUGIN_GOOD);
    auto s = service();
    ASSERT_TRUE(s->loadPlugin());
    settings->includeBeta.setWrappedValue(true);
    lines->lines.clear();
    s->checkForUpdates();
    const std::vector<std::string> calls{"setUpdateURLWithUrl https://dist.example/v0.1/public/sparkle/apps/beta-token",
                                         "checkForUpdates"};
    EXPECT_EQ(lines->pluginCalls(), calls);
}

TEST_F(PluginService, BrokenPluginsGiveTheirLineLeaveNothingAndAreTriedAgain) {
    struct Row {
        const char* name;
        const char* built;  // none: no file
        mode_t fileMode;
        mode_t folderMode;
        const char* line;
    };
    const std::vector<Row> rows{
        {"no file", nullptr, 0755, 0755, "error Loading Bundle"},
        {"not a shared object", "", 0755, 0755, "error Loading Bundle"},
        {"no entry point", PAVONEL_TEST_PLUGIN_NO_ENTRY, 0755, 0755, "error Loading Plugin Class unsafe"},
        {"wrong version", PAVONEL_TEST_PLUGIN_WRONG_VERSION, 0755, 0755, "error Loading Plugin Class"},
        {"an interface missing", PAVONEL_TEST_PLUGIN_MISSING_INTERFACE, 0755, 0755, "error Loading Plugin Class"},
        {"group-writable file", PAVONEL_TEST_PLUGIN_GOOD, 0775, 0755, "error Loading Bundle"},
        {"world-writable folder", PAVONEL_TEST_PLUGIN_GOOD, 0755, 0777, "error Loading Bundle URL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(plugins / app::kPavonelFileName);
        if (row.built && *row.built) install(row.built, row.fileMode);
        if (row.built && !*row.built) {
            std::ofstream(plugins / app::kPavonelFileName) << "not an ELF file";
            ::chmod((plugins / app::kPavonelFileName).c_str(), row.fileMode);
        }
        ::chmod(plugins.c_str(), row.folderMode);
        auto s = service();
        const auto before = capture->lines().size();
        EXPECT_FALSE(s->loadPlugin());
        EXPECT_FALSE(s->plugin());
        const auto after = capture->lines();
        ASSERT_GT(after.size(), before);
        EXPECT_EQ(after.back(), std::make_pair(qvlogging::LogLevel::error, std::string(row.line)));
        EXPECT_TRUE(lines->pluginCalls().empty());

        // Mended, the next call loads.
        ::chmod(plugins.c_str(), 0755);
        install(PAVONEL_TEST_PLUGIN_GOOD);
        EXPECT_TRUE(s->loadPlugin());
        lines->lines.clear();
    }
}

TEST_F(PluginService, NoFolderGivesTheBundleURLLine) {
    std::filesystem::remove_all(plugins);
    auto s = service();
    EXPECT_FALSE(s->loadPlugin());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "error Loading Bundle URL"));
    EXPECT_EQ(MacPluginService::programPluginFolder()->filename(), "plugins");
}

// The settings' handler list and selection go through the loaded plug-in;
// without one the list is empty and a selection changes nothing.
TEST_F(PluginService, TelHandlersAreListedAndSelectedThroughThePlugin) {
    auto s = service();
    EXPECT_TRUE(app::loadTelHandlers(s->loadPlugin()).empty());
    app::selectTelHandler(s->plugin(), "file:///opt/a", *logger);
    EXPECT_EQ(capture->count("telHandleSelector"), 0);

    install(PAVONEL_TEST_PLUGIN_GOOD);
    ::setenv("PAVONEL_TEST_TEL_HANDLERS", R"([{"name":"A","url":"file:///opt/a","isDefault":true}])", 1);
    auto plugin = s->loadPlugin();
    ASSERT_TRUE(plugin);
    const auto handlers = app::loadTelHandlers(plugin);
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0].name, "A");
    app::selectTelHandler(plugin, handlers[0].url, *logger);
    EXPECT_EQ(capture->count("plugin: updateDefaultTelApp file:///opt/a"), 1);
    EXPECT_EQ(capture->count("telHandleSelector"), 1);
    ::setenv("PAVONEL_TEST_TEL_HANDLERS", R"([{"name":"A","url":"file:///opt/a"}])", 1);
    EXPECT_TRUE(app::loadTelHandlers(plugin).empty());
    ::unsetenv("PAVONEL_TEST_TEL_HANDLERS");
}

TEST(PluginJson, TelHandlersSurviveEncoding) {
    const std::vector<app::TelHandler> handlers{{"A", "file:///opt/a", true, std::vector<std::uint8_t>{1, 2, 255}},
                                                {"B \"quoted\"", "file:///opt/b", false, std::nullopt}};
    const auto text = app::TelHandler::encodeList(handlers);
    EXPECT_EQ(text.find("imageData", text.find("\"B")), std::string::npos);
    EXPECT_EQ(app::TelHandler::decodeListOrEmpty(text), handlers);
    auto differentIcon = handlers;
    differentIcon[1].imageData = std::vector<std::uint8_t>{};
    EXPECT_NE(differentIcon, handlers);
}

TEST(PluginJson, AudioDevicesAndTelHandlersDecodeStrictly) {
    const auto devices = app::AudioDevice::decodeList(
        R"([{"id":7,"name":"Headset","channels":1,"transport":7},{"id":4294967295,"name":"Max","channels":2,"transport":0}])");
    ASSERT_TRUE(devices.ok());
    ASSERT_EQ(devices.value().size(), 2u);
    EXPECT_EQ(devices.value()[0]->id(), 7u);
    EXPECT_EQ(devices.value()[0]->transport(), app::AudioDeviceTransportType::bluetooth);
    EXPECT_EQ(devices.value()[1]->id(), 4294967295u);
    EXPECT_EQ(app::displayName(app::AudioDeviceTransportType::usb), "USB");
    for (const char* bad : {R"([{"id":1,"name":"x","channels":1,"transport":14}])",
                            R"([{"id":1,"name":"x","transport":1}])", R"([{"id":-1,"name":"x","channels":1,"transport":1}])",
                            R"([{"id":4294967296,"name":"x","channels":1,"transport":1}])",
                            R"({"id":1})", "not json", "[[[[[[[[[[]]]]]]]]]]"}) {
        EXPECT_FALSE(app::AudioDevice::decodeList(bad).ok()) << bad;
        EXPECT_TRUE(app::AudioDevice::decodeListOrEmpty(bad).empty());
    }

    // The plug-in's device lists: all or nothing, in the text's order.
    const std::pair<const char*, std::vector<std::string>> lists[] = {
        {"[]", {}},
        {"not json", {}},
        {R"([{"id":1,"name":"Mic","channels":1,"transport":5},{"id":2,"channels":2,"transport":1}])", {}},
        {R"([{"id":9,"name":"B","channels":2,"transport":1},{"id":3,"name":"A","channels":1,"transport":5}])",
         {"B", "A"}},
    };
    for (const auto& [text, names] : lists) {
        std::vector<std::string> decoded;
        for (const auto& device : app::AudioDevice::decodeListOrEmpty(text)) decoded.push_back(device->name());
        EXPECT_EQ(decoded, names) << text;
    }

    const auto handlers = app::TelHandler::decodeList(
        R"([{"name":"A","url":"file:///opt/a","isDefault":true,"imageData":"AQI="},{"name":"B","url":"file:///opt/b","isDefault":false}])");
    ASSERT_TRUE(handlers.ok());
    ASSERT_EQ(handlers.value().size(), 2u);
    EXPECT_EQ(handlers.value()[0].imageData, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(handlers.value()[1].imageData);
    EXPECT_TRUE(app::TelHandler::decodeListOrEmpty(R"([{"name":"A","url":"file:///a"}])").empty());
    EXPECT_TRUE(app::TelHandler::decodeListOrEmpty(R"([{"name":"A","url":"relative","isDefault":true}])").empty());
}

TEST(PluginJson, TransportNamesAreFixedButUnknownIsTranslated) {
    const char* names[] = {nullptr, "BuiltIn", "Aggregate", "Virtual",     "PCI",     "USB", "FireWire",
                           "Bluetooth", "BluetoothLE", "HDMI", "DisplayPort", "AirPlay", "AVB", "Thunderbolt"};
    for (std::int64_t raw = 0; raw <= 13; ++raw) {
        const auto transport = app::audioDeviceTransportTypeFromRawValue(raw);
        ASSERT_TRUE(transport) << raw;
        EXPECT_EQ(app::displayName(*transport), names[raw] ? names[raw] : framework::L10n::unknown()) << raw;
    }
    EXPECT_FALSE(app::audioDeviceTransportTypeFromRawValue(14));
    EXPECT_FALSE(app::audioDeviceTransportTypeFromRawValue(-1));
}

}  // namespace
