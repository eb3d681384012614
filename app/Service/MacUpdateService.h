#pragma once
// The desktop update feed: which channel (live, beta, internal) the program
// follows, reading that channel's appcast from the distribution service,
// and showing the installed version's release notes once after an update
// (or on request).
//
// The feed is outside input. Its address must be https (the distribution
// service's base address is a setting of the build); the body is bounded
// in size; the XML is read from memory without network access, a document
// type declaration refuses the document (so no entity is ever declared or
// expanded) and errors never quote the document. A bad feed completes with
// an error and stores nothing. Updates themselves come with the system's
// package: nothing downloaded is ever run.
//
// Threads: the channel choice runs on the caller's thread; the feed's
// completion runs on the HTTP client's thread; the release notes are opened
// and the shown build stored on the main queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Service/AppCastInfo.h"
#include "app/Service/SimpleError.h"

namespace framework {
class DavirazizuConfig;
class SharedDefaults;
}  // namespace framework
namespace platform {
class HttpClient;
}
namespace qvlogging {
class Logger;
}

namespace app {

// One entry of the feed.
struct XMLUpdateInfo {
    std::string releaseNotes;
    std::string version;  // the version shown to users
    std::int64_t build = 0;
    bool operator==(const XMLUpdateInfo&) const = default;
};

// The version and release-notes screen of the update settings.
class VersionInfoViewControllerLink {
public:
    virtual ~VersionInfoViewControllerLink() = default;
    virtual void setUpdateInfo(std::vector<XMLUpdateInfo> updateInfo) = 0;
    virtual void setTitle(const std::string& title) = 0;
};

// The shell's pop-over windows and the screen shown in one. Main queue.
class ReleaseNotesPresenterLink {
public:
    virtual ~ReleaseNotesPresenterLink() = default;
    // A new version screen in the inset grouped (desktop) or grouped style.
    virtual std::shared_ptr<VersionInfoViewControllerLink> makeVersionInfoViewController(bool insetGrouped) = 0;
    // Opens the screen in a pop-over window of its own; returns at once.
    virtual void openCustomPopOver(std::shared_ptr<VersionInfoViewControllerLink> screen) = 0;
};

class MacUpdateService {
public:
    static constexpr const char* kFeedPath = "/v0.1/public/sparkle/apps/";
    static constexpr std::size_t kMaxFeedBytes = 1u << 20;

    struct Options {
        // The distribution service, "https://host[:port]"; none: no feed.
        std::optional<std::string> baseAddress;
        // none: a client of its own, made at the first feed request.
        std::shared_ptr<platform::HttpClient> http;
        // none: SharedDefaults::shared().
        std::shared_ptr<framework::SharedDefaults> sharedDefaults;
        // none: Davirazizu::config().
        const framework::DavirazizuConfig* edition = nullptr;
        // Whether the logged-in account is one of the maker's test accounts;
        // none: QZKeychain::shared().isQuorvinTestAccount().
        std::function<bool()> isTestAccount;
        // none: the process logger.
        std::shared_ptr<qvlogging::Logger> logger;
        // The installed build number ("CFBundleVersion").
        std::string installedBuild;
        // none: release notes are logged as not shown.
        std::shared_ptr<ReleaseNotesPresenterLink> presenter;
        // Idle time-out of the feed request.
        std::chrono::milliseconds timeout{60000};
        std::size_t maxFeedBytes = kMaxFeedBytes;
    };

    // Nothing to show (an outcome, not an error).
    struct NothingToShow {
        bool operator==(const NothingToShow&) const = default;
    };
    using AvailableVersion = std::variant<std::vector<XMLUpdateInfo>, NothingToShow, SimpleError>;
    // The installed build is the newest of the feed (an outcome, not an error).
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    // The feed's newest entry when it is newer than the installed build.
    using UpdateCheck = std::variant<XMLUpdateInfo, UpToDate, SimpleError>;

    // Options with the build's distribution address and build number.
    static Options buildOptions();
    explicit MacUpdateService(Options options);

    // The channel asked for, or (none) the channel this user follows; the
    // fallback from live to a pre-release channel switches includeBeta on.
    std::optional<AppCastInfo> appCastInfo(std::optional<AppCastInfo::Version> forced = std::nullopt) const;
    // base address + kFeedPath + token, when that is a valid https address.
    std::optional<std::string> feedAddress(const AppCastInfo& info) const;

    void checkForReleaseNotes(const AppCastInfo& appCastInfo, bool forceDisplay) const;
    void loadAvailableVersion(const AppCastInfo& appCastInfo, bool forceDisplay,
                              std::function<void(AvailableVersion)> completion) const;
    // Reads the channel's feed and compares its newest build with the
    // installed one; the completion runs once, on the HTTP client's thread.
    void checkForUpdate(const AppCastInfo& appCastInfo, std::function<void(UpdateCheck)> completion) const;
    // Entries of the appcast in document order; none: an empty list.
    platform::Result<std::vector<XMLUpdateInfo>> parseXML(const std::optional<std::string>& xml) const;

    // What the log says of an error.
    static std::string describe(const SimpleError& error);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace app
