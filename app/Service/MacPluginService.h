#pragma once
// The desktop plug-in service: loads the plug-in "Pavonel.so" once from the
// program's own plug-in folder (beside the executable, "plugins"), keeps its
// principal object for the life of the process, hands it the logger and
// the update feed's address, and is the only way to it for everybody else.
// Without a plug-in (none ships) every caller does nothing further.
//
// The plug-in is code run from a file: it is loaded only from that folder,
// only when neither the folder nor the file may be written by anyone but
// its owner (the user running the program, or root), and its interface
// version is checked before any other call. A failed load leaves `plugin`
// empty and is tried again on the next call.
//
// Main thread only. The logger operations may come from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Service/MacUpdateService.h"
#include "app/Service/PavonelPlugin.h"
#include "platform/Cancellable.h"

namespace framework {
class SharedDefaults;
}
namespace platform {
class NotificationCenter;
}
namespace qvlogging {
class Logger;
enum class LogLevel : std::uint8_t;
}

namespace app {

// The loaded plug-in: its principal object with the five interfaces.
class MacPlugin {
public:
    AppKitPlugin& appKit() const { return *appKit_; }
    CoreDataPlugin& coreData() const { return *coreData_; }
    LoggingPluginProtocol& logging() const { return *logging_; }
    TelHandlProvider& telHandles() const { return *telHandles_; }
    UpdatePlugin& updater() const { return *updater_; }

private:
    friend class MacPluginService;
    std::unique_ptr<PavonelPrincipal> principal_;
    AppKitPlugin* appKit_ = nullptr;
    CoreDataPlugin* coreData_ = nullptr;
    LoggingPluginProtocol* logging_ = nullptr;
    TelHandlProvider* telHandles_ = nullptr;
    UpdatePlugin* updater_ = nullptr;
};

class MacPluginService final : public UpdaterPluginLogger {
public:
    static constexpr const char* kWindowNotification = "UISBHSDidCreateWindowForSceneNotification";
    static constexpr const char* kMissingAddress = "MISSING";

    struct Options {
        // Tests only: the folder to load from; none: the program's own.
        std::optional<std::filesystem::path> pluginFolder;
        // none: one made from the build's options.
        std::optional<MacUpdateService> updateService;
        // none: SharedDefaults::shared().
        std::shared_ptr<framework::SharedDefaults> sharedDefaults;
        // none: the process logger.
        std::shared_ptr<qvlogging::Logger> logger;
        // none: the default centre.
        platform::NotificationCenter* notificationCenter = nullptr;
    };

    // The process's service, made on first use.
    static MacPluginService& shared();
    explicit MacPluginService(Options options);
    ~MacPluginService();
    MacPluginService(const MacPluginService&) = delete;
    MacPluginService& operator=(const MacPluginService&) = delete;

    // The plug-in, loading it on the first successful call.
    MacPlugin* loadPlugin();
    // Loads the plug-in, hands it the feed address of the channel in use
    // now and lets it check. Without a plug-in: nothing.
    void checkForUpdates();
    // The plug-in if loaded; never loads.
    MacPlugin* plugin() const { return plugin_.get(); }

    // The program's own plug-in folder: "plugins" beside the executable.
    static std::optional<std::filesystem::path> programPluginFolder();

    // UpdaterPluginLogger: one line each, as from file "AppKitPlugin".
    void error(const std::string& message, std::int64_t lineNumber) override;
    void info(const std::string& message, std::int64_t lineNumber) override;
    void warning(const std::string& message, std::int64_t lineNumber) override;
    void debug(const std::string& message, std::int64_t lineNumber) override;
    void verbose(const std::string& message, std::int64_t lineNumber) override;
    void severe(const std::string& message, std::int64_t lineNumber) override;

private:
    struct Library;
    std::unique_ptr<MacPlugin> open();
    std::string feedAddress() const;
    void pluginLine(qvlogging::LogLevel level, const std::string& message, std::int64_t lineNumber);

    Options options_;
    std::unique_ptr<MacPlugin> plugin_;
    platform::Cancellable windowObserver_;
};

}  // namespace app
