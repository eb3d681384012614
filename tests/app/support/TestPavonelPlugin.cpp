// A desktop plug-in for tests, built in several broken variants. It reports
// every call through the program's logger delegate, so a test sees what the
// program handed it; device lists and the current devices come from
// environment variables the test sets.

#include <cstdlib>
#include <string>

#include "app/Service/PavonelPlugin.h"

namespace {

// A variable that is set but empty counts as set, so the fallback stands in only for a missing
// one. The pointer belongs to the environment or to the literal, and callers copy or parse it at
// once.
const char* testPluginEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// One object plays the principal and all five interfaces, so they share the logger and the stored
// device numbers. The interfaces are private bases: code outside the class reaches them only
// through the accessors below, where `this` converts.
class TestPavonel final : public app::PavonelPrincipal,
                          app::AppKitPlugin,
                          app::CoreDataPlugin,
                          app::LoggingPluginProtocol,
                          app::TelHandlProvider,
                          app::UpdatePlugin {
public:
    app::AppKitPlugin* appKitPlugin() override { return this; }
    app::CoreDataPlugin* coreDataPlugin() override { return this; }
    app::LoggingPluginProtocol* loggingPlugin() override { return this; }
#ifdef PAVONEL_TEST_MISSING_INTERFACE
    // In this variant one interface is null while the other four are still there, so a test sees
    // how the program takes an incomplete plug-in.
    app::TelHandlProvider* telHandlProvider() override { return nullptr; }
#else
    app::TelHandlProvider* telHandlProvider() override { return this; }
#endif
    app::UpdatePlugin* updatePlugin() override { return this; }

    // AppKitPlugin
    void moveCallWindow() override { say("moveCallWindow", __LINE__); }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool value) override {
        automatic_ = value;
        say(std::string("setAutomaticallyChecksForUpdates ") + (value ? "true" : "false"), __LINE__);
    }
    void _marzipan_setupWindow(const platform::Notification&) override { say("_marzipan_setupWindow", __LINE__); }
    void configurePreferencesWindowForSceneIdentifier(const std::string& identifier) override {
        // The identifier "levels" makes one call per log level, each with its own line number from
        // 101 to 106, so a test can tell which level arrived as which. It bypasses say(), which
        // knows only the info level. Other identifiers do nothing.
        if (identifier == "levels" && logger_) {
            logger_->error("level error", 101);
            logger_->info("level info", 102);
            logger_->warning("level warning", 103);
            logger_->debug("level debug", 104);
            logger_->verbose("level verbose", 105);
            logger_->severe("level severe", 106);
        }
    }
    void configureCallWindowForSceneIdentifier(const std::string& identifier) override {
        say("configureCallWindow " + identifier, __LINE__);
    }
    void configureMainWindowForSceneIdentifier(const std::string& identifier) override {
        say("configureMainWindow " + identifier, __LINE__);
    }

    // CoreDataPlugin
    std::string loadInputAudioDevicesString() override {
        return testPluginEnvironment("PAVONEL_TEST_INPUTS", "[]");
    }
    std::string loadOutputAudioDevicesString() override {
        return testPluginEnvironment("PAVONEL_TEST_OUTPUTS", "[]");
    }
    void setCurrentInputAudioDeviceWithDevice(std::uint32_t device) override {
        input_ = device;
        say("setCurrentInput " + std::to_string(device), __LINE__);
    }
    void setCurrentOutputAudioDeviceWithDevice(std::uint32_t device) override {
        output_ = device;
        say("setCurrentOutput " + std::to_string(device), __LINE__);
    }
    std::uint32_t getCurrentInputDevice() override {
        // Zero means that no device was set, and then the environment decides. With
        // PAVONEL_TEST_INPUT at "7" this returns 7, after setting 12 it returns 12, and after
        // setting 0 it returns 7 again. Text that is no number reads as 0.
        return input_ ? input_ : static_cast<std::uint32_t>(std::atoi(testPluginEnvironment("PAVONEL_TEST_INPUT", "0")));
    }
    std::uint32_t getCurrentOutputDevice() override {
        return output_ ? output_ : static_cast<std::uint32_t>(std::atoi(testPluginEnvironment("PAVONEL_TEST_OUTPUT", "0")));
    }

    // LoggingPluginProtocol
    app::UpdaterPluginLogger* loggerDelegate() const override { return logger_; }
    // The plug-in borrows the logger and never deletes it, so the logger must outlive its use
    // here. Null turns the reports off.
    void setLoggerDelegate(app::UpdaterPluginLogger* logger) override { logger_ = logger; }

    // TelHandlProvider
    std::string loadTelHandlesAsJSON() override { return testPluginEnvironment("PAVONEL_TEST_TEL_HANDLERS", "[]"); }
    void updateDefaultTelAppWithURL(const std::string& url) override { say("updateDefaultTelApp " + url, __LINE__); }

    // UpdatePlugin
    void startUpdater() override { say("startUpdater", __LINE__); }
    void checkForUpdates() override { say("checkForUpdates", __LINE__); }
    void setUpdateURLWithUrl(const std::string& url) override { say("setUpdateURLWithUrl " + url, __LINE__); }

private:
    // Calls made before a logger is set leave no report. Tests see the text with its prefix, for
    // example "plugin: setCurrentInput 12". The line is the caller's __LINE__, so it shifts when
    // code above it moves.
    void say(const std::string& text, int line) {
        if (logger_) logger_->info("plugin: " + text, line);
    }
    app::UpdaterPluginLogger* logger_ = nullptr;
    bool automatic_ = false;
    std::uint32_t input_ = 0;
    std::uint32_t output_ = 0;
};

}  // namespace

#ifndef PAVONEL_TEST_NO_ENTRY
namespace {

app::PavonelPrincipal* makeTestPavonel() { return new TestPavonel(); }

#ifdef PAVONEL_TEST_WRONG_VERSION
// One above the header's version, so a check for equality fails while the rest of the entry stays
// valid.
constexpr std::uint32_t kTestPluginVersion = app::kPavonelABIVersion + 1;
#else
constexpr std::uint32_t kTestPluginVersion = app::kPavonelABIVersion;
#endif

}  // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it even when the build
// hides symbols, so a lookup by name finds it. The entry is static because the caller keeps a
// pointer to it after the return.
extern "C" __attribute__((visibility("default"))) const PavonelPluginEntry* pavonelPluginEntry() {
    static const PavonelPluginEntry entry{kTestPluginVersion, &makeTestPavonel};
    return &entry;
}
#endif
