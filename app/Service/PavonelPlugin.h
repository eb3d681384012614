#pragma once
// The desktop plug-in's interface: what a plug-in shared object "Pavonel.so"
// exports and the five interfaces its principal object answers. The plug-in
// is built against this header with the same compiler and standard
// library; kPavonelABIVersion changes whenever anything here changes.
//
// The plug-in exports one C function, kPavonelEntrySymbol, returning a
// PavonelPluginEntry. The program reads `abiVersion` before anything else
// and calls nothing more of a plug-in of another version. `make` returns a
// new principal object (owned by the caller, deleted through its virtual
// destructor) whose five accessors give the interfaces it adopts, or null
// for one it does not. All calls come on the main thread.

#include <cstdint>
#include <string>

namespace platform {
struct Notification;
}

namespace app {

// The program's logger, as the plug-in sees it.
class UpdaterPluginLogger {
public:
    virtual void error(const std::string& message, std::int64_t lineNumber) = 0;
    virtual void info(const std::string& message, std::int64_t lineNumber) = 0;
    virtual void warning(const std::string& message, std::int64_t lineNumber) = 0;
    virtual void debug(const std::string& message, std::int64_t lineNumber) = 0;
    virtual void verbose(const std::string& message, std::int64_t lineNumber) = 0;
    virtual void severe(const std::string& message, std::int64_t lineNumber) = 0;

protected:
    ~UpdaterPluginLogger() = default;
};

class AppKitPlugin {
public:
    virtual void moveCallWindow() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual void _marzipan_setupWindow(const platform::Notification& notification) = 0;
    virtual void configurePreferencesWindowForSceneIdentifier(const std::string& identifier) = 0;
    virtual void configureCallWindowForSceneIdentifier(const std::string& identifier) = 0;
    virtual void configureMainWindowForSceneIdentifier(const std::string& identifier) = 0;

protected:
    ~AppKitPlugin() = default;
};

class CoreDataPlugin {
public:
    // JSON arrays of devices: "id", "name", "channels", "transport".
    virtual std::string loadInputAudioDevicesString() = 0;
    virtual std::string loadOutputAudioDevicesString() = 0;
    virtual void setCurrentInputAudioDeviceWithDevice(std::uint32_t device) = 0;
    virtual void setCurrentOutputAudioDeviceWithDevice(std::uint32_t device) = 0;
    virtual std::uint32_t getCurrentInputDevice() = 0;
    virtual std::uint32_t getCurrentOutputDevice() = 0;

protected:
    ~CoreDataPlugin() = default;
};

class LoggingPluginProtocol {
public:
    // The logger outlives the principal object.
    virtual UpdaterPluginLogger* loggerDelegate() const = 0;
    virtual void setLoggerDelegate(UpdaterPluginLogger* logger) = 0;

protected:
    ~LoggingPluginProtocol() = default;
};

class TelHandlProvider {
public:
    // A JSON array of handlers: "name", "url", "isDefault", "imageData".
    virtual std::string loadTelHandlesAsJSON() = 0;
    virtual void updateDefaultTelAppWithURL(const std::string& url) = 0;

protected:
    ~TelHandlProvider() = default;
};

class UpdatePlugin {
public:
    virtual void startUpdater() = 0;
    virtual void checkForUpdates() = 0;
    virtual void setUpdateURLWithUrl(const std::string& url) = 0;

protected:
    ~UpdatePlugin() = default;
};

class PavonelPrincipal {
public:
    virtual ~PavonelPrincipal() = default;
    virtual AppKitPlugin* appKitPlugin() = 0;
    virtual CoreDataPlugin* coreDataPlugin() = 0;
    virtual LoggingPluginProtocol* loggingPlugin() = 0;
    virtual TelHandlProvider* telHandlProvider() = 0;
    virtual UpdatePlugin* updatePlugin() = 0;
};

inline constexpr std::uint32_t kPavonelABIVersion = 1;
inline constexpr const char* kPavonelEntrySymbol = "pavonelPluginEntry";
inline constexpr const char* kPavonelFileName = "Pavonel.so";

}  // namespace app

extern "C" {
struct PavonelPluginEntry {
    std::uint32_t abiVersion;
    app::PavonelPrincipal* (*make)();
};
using PavonelPluginEntryFunction = const PavonelPluginEntry* (*)();
}
