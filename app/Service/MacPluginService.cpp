/*
 * Loads one native plug-in, by default from a folder beside the executable, and connects it to the
 * logger, the update feed and window notifications. open() checks folder and file, maps the file
 * through the descriptor it checked, and returns a MacPlugin only when the entry point, version
 * and all five interfaces are there. loadPlugin() stores that result and wires it up once;
 * checkForUpdates() goes through it and refreshes the feed address first. Log lines from the
 * plug-in come back through pluginLine().
 */
#include "app/Service/MacPluginService.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/NotificationCenter.h"

namespace app {
namespace {

constexpr const char* kPluginLogFile = "AppKitPlugin";

// Writable only by its owner, and owned by us or root.
bool pluginPathIsSafe(const struct stat& status) {
    const bool owner = status.st_uid == ::geteuid() || status.st_uid == 0;
    // Either write bit for group or others refuses the path: mode 0755 passes, 0775 fails on the
    // group bit.
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// An opened plug-in file and its loaded image. A plug-in in use stays
// loaded for the life of the process (release() keeps both), as its code
// may still be referenced; a refused one is closed again. The image is
// known to the loader by the descriptor's path, so while an image stays
// mapped (the loader may keep one) its descriptor stays open: a later
// plug-in file must never get the same path and be taken for it.
struct MacPluginService::Library {
    int fd = -1;
    void* handle = nullptr;
    std::string path;
    // Runs on each early return of open(), so a refused plug-in needs no cleanup of its own there.
    ~Library() {
        if (handle) {
            ::dlclose(handle);
            // RTLD_NOLOAD maps nothing; it returns a handle only if the image is still resident.
            // That handle adds a reference, which is given back at once, and fd = -1 then skips
            // the close below.
            if (void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
                ::dlclose(still);
                fd = -1;
            }
        }
        if (fd >= 0) ::close(fd);
    }
    // Clears both fields without closing anything, which leaves the destructor with nothing to do.
    void release() {
        handle = nullptr;
        fd = -1;
    }
};

MacPluginService& MacPluginService::shared() {
    // Allocated and never deleted, so no destructor runs at process exit while plug-in code could
    // still be using the service.
    static MacPluginService* service = new MacPluginService(Options{});
    return *service;
}

MacPluginService::MacPluginService(Options options) : options_(std::move(options)) {
    // The pointer has an empty owner: it refers to the shared object but never deletes it.
    if (!options_.sharedDefaults)
        options_.sharedDefaults = std::shared_ptr<framework::SharedDefaults>(std::shared_ptr<void>(),
                                                                             &framework::SharedDefaults::shared());
    if (!options_.logger) options_.logger = qvlogging::LoggerProvider::shared();
    if (!options_.notificationCenter) options_.notificationCenter = &platform::NotificationCenter::defaultCenter();
    if (!options_.updateService) {
        // Must come after the defaults above are filled in, so that the update service reads and
        // writes the same settings and logs to the same logger.
        auto update = MacUpdateService::buildOptions();
        update.sharedDefaults = options_.sharedDefaults;
        update.logger = options_.logger;
        options_.updateService.emplace(std::move(update));
    }
}

MacPluginService::~MacPluginService() {
    // The observer holds a raw pointer into the plug-in, so it is cancelled while plugin_ still
    // exists.
    windowObserver_.cancel();
}

std::optional<std::filesystem::path> MacPluginService::programPluginFolder() {
    std::error_code error;
    // The error_code overload reports an unreadable link as an empty result instead of throwing.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable.parent_path() / "plugins";
}

std::unique_ptr<MacPlugin> MacPluginService::open() {
    auto& logger = *options_.logger;
    const auto folder = options_.pluginFolder ? options_.pluginFolder : programPluginFolder();
    struct stat folderStatus {};
    if (!folder || ::stat(folder->c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        logger.error("error Loading Bundle URL");
        return nullptr;
    }
    if (!pluginPathIsSafe(folderStatus)) {
        logger.error("The plug-in folder may be written by others than its owner; nothing is loaded from it");
        logger.error("error Loading Bundle URL");
        return nullptr;
    }

    // The file is checked and loaded through one descriptor, so what was
    // checked is what is loaded.
    Library library;
    const auto file = *folder / kPavonelFileName;
    // O_NOFOLLOW makes a symbolic link in place of the file fail here; O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    library.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat fileStatus {};
    if (library.fd < 0 || ::fstat(library.fd, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
        logger.error("error Loading Bundle");
        return nullptr;
    }
    if (!pluginPathIsSafe(fileStatus)) {
        logger.error("The plug-in file may be written by others than its owner; it is not loaded");
        logger.error("error Loading Bundle");
        return nullptr;
    }
    library.path = "/proc/self/fd/" + std::to_string(library.fd);
    // RTLD_NOW resolves all undefined symbols here, so a missing one fails the load rather than a
    // later call. RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries
    // loaded afterwards.
    library.handle = ::dlopen(library.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        logger.error("error Loading Bundle");
        return nullptr;
    }

    const auto entryFunction = reinterpret_cast<PavonelPluginEntryFunction>(::dlsym(library.handle, kPavonelEntrySymbol));
    if (!entryFunction) {
        logger.error("error Loading Plugin Class unsafe");
        return nullptr;
    }
    const PavonelPluginEntry* entry = entryFunction();
    // The version is compared before `make` is read, since the rest of the entry has a known
    // layout only when the versions match.
    if (!entry || entry->abiVersion != kPavonelABIVersion || !entry->make) {
        logger.error("error Loading Plugin Class");
        return nullptr;
    }
    auto plugin = std::make_unique<MacPlugin>();
    // The principal is owned here; the five interface pointers are borrowed from it and are never
    // deleted separately.
    plugin->principal_.reset(entry->make());
    if (plugin->principal_) {
        plugin->appKit_ = plugin->principal_->appKitPlugin();
        plugin->coreData_ = plugin->principal_->coreDataPlugin();
        plugin->logging_ = plugin->principal_->loggingPlugin();
        plugin->telHandles_ = plugin->principal_->telHandlProvider();
        plugin->updater_ = plugin->principal_->updatePlugin();
    }
    // All five are required because the MacPlugin accessors dereference them without a check.
    if (!plugin->appKit_ || !plugin->coreData_ || !plugin->logging_ || !plugin->telHandles_ || !plugin->updater_) {
        plugin.reset();  // before its code is unloaded
        logger.error("error Loading Plugin Class");
        return nullptr;
    }
    // Has to happen before the return: otherwise the destructor would unload the code behind the
    // objects just handed out.
    library.release();
    return plugin;
}

MacPlugin* MacPluginService::loadPlugin() {
    if (plugin_) {
        options_.logger->info("Update Plugin already loaded");
        return plugin_.get();
    }
    auto plugin = open();
    if (!plugin) return nullptr;
    plugin_ = std::move(plugin);
    MacPlugin& p = *plugin_;
    // The log delegate and the feed address are set before startUpdater(), so the updater has both
    // when it starts.
    p.logging().setLoggerDelegate(this);
    p.updater().setUpdateURLWithUrl(feedAddress());
    p.updater().startUpdater();
    p.appKit().setAutomaticallyChecksForUpdates(options_.sharedDefaults->macEnableAutoUpdateCheck.wrappedValue());
    options_.logger->info(std::string("Auto Update enabled: ") +
                          (p.appKit().automaticallyChecksForUpdates() ? "true" : "false"));
    AppKitPlugin* appKit = &p.appKit();
    windowObserver_ = options_.notificationCenter->addObserver(
        kWindowNotification, [appKit](const platform::Notification& notification) { appKit->_marzipan_setupWindow(notification); });
    return plugin_.get();
}

void MacPluginService::checkForUpdates() {
    MacPlugin* plugin = loadPlugin();
    if (!plugin) return;
    // Computed again on each check, because the channel can change after loading, for instance
    // when the beta setting is switched.
    plugin->updater().setUpdateURLWithUrl(feedAddress());
    plugin->updater().checkForUpdates();
}

// Asking for the channel can itself switch the beta setting on, see appCastInfo(). The plug-in is
// given kMissingAddress when there is no channel, silently, or no valid address, with an error
// line.
std::string MacPluginService::feedAddress() const {
    const auto channel = options_.updateService->appCastInfo();
    if (!channel) return kMissingAddress;
    auto address = options_.updateService->feedAddress(*channel);
    if (!address) {
        options_.logger->error("The update feed has no valid https address");
        return kMissingAddress;
    }
    return *address;
}

void MacPluginService::pluginLine(qvlogging::LogLevel level, const std::string& message, std::int64_t lineNumber) {
    // Touches only the logger, which is set in the constructor and not replaced later; the line
    // number is the plug-in's own.
    options_.logger->log(level, message, qvlogging::LogSource("?", kPluginLogFile, lineNumber));
}

void MacPluginService::error(const std::string& m, std::int64_t n) { pluginLine(qvlogging::LogLevel::error, m, n); }
void MacPluginService::info(const std::string& m, std::int64_t n) { pluginLine(qvlogging::LogLevel::info, m, n); }
void MacPluginService::warning(const std::string& m, std::int64_t n) { pluginLine(qvlogging::LogLevel::warning, m, n); }
void MacPluginService::debug(const std::string& m, std::int64_t n) { pluginLine(qvlogging::LogLevel::debug, m, n); }
void MacPluginService::verbose(const std::string& m, std::int64_t n) { pluginLine(qvlogging::LogLevel::verbose, m, n); }
void MacPluginService::severe(const std::string& m, std::int64_t n) { pluginLine(qvlogging::LogLevel::severe, m, n); }

}  // namespace app
