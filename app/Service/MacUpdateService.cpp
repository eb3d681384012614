/*
 * Chooses an update channel, downloads its feed and decides whether an update or release notes are
 * reported. appCastInfo() yields the channel token, feedAddress() turns it into an address, and
 * loadAvailableVersion() fetches, checks and parses the feed. checkForUpdate() and
 * checkForReleaseNotes() both build on that download: one compares build numbers, the other shows
 * a screen and records it. Copies of the service share one Shared object, and the callbacks hold
 * such a copy, so a request may outlive the object that started it.
 */
#include "app/Service/MacUpdateService.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "AppCastXML.h"
#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Service/BuildSettings.h"
#include "app/Service/LogSendHelper.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/HttpClient.h"
#include "platform/MainQueue.h"

namespace app {

struct MacUpdateService::Shared {
    Options options;
    std::once_flag httpMade;
    // The HTTP client, made at the first feed request when none was given.
    platform::HttpClient& http() {
        // Copies share this object, so two first requests may arrive together; call_once lets one
        // of them make the client while the other waits.
        std::call_once(httpMade, [this] {
            if (!options.http) options.http = platform::HttpClient::create();
        });
        return *options.http;
    }
};

namespace {

constexpr const char* kFallbackToBetaLine = "No Beta infos angefordert aber kein live link vorhanden. gehe wieder auf beta";

// Strict check: refuses stray or missing continuation bytes, overlong forms, surrogates and values
// above 0x10FFFF. Empty text passes.
bool feedIsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes; 4 marks a byte that
        // cannot start a character. 0xC3 >> 5 is 6, so one byte follows.
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        // The second test catches a character cut off at the end, before the loop below would read
        // past the text.
        if (extra == 4 || extra > text.size() - i - 1) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes. 0xC3 0xA4 gives 3, then (3 << 6) | 0x24 = 0xE4.
        std::uint32_t point = extra == 0 ? c : c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // A value below the smallest for its length is an overlong form: 0xC0 0x80 decodes to 0,
        // which is under 0x80.
        if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The whole text must be one decimal integer that fits 64 bits: "412" gives 412, while "4.12"
// stops at the point and gives nothing.
std::optional<std::int64_t> installedBuildNumber(const std::string& text) {
    std::int64_t value = 0;
    auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || at != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

MacUpdateService::Options MacUpdateService::buildOptions() {
    Options options;
    // Tests the first character: an empty constant leaves baseAddress unset, and feedAddress()
    // then returns nothing.
    if (*build::kDistributionServiceBaseAddress) options.baseAddress = build::kDistributionServiceBaseAddress;
    options.installedBuild = Bundle::main().buildNumber;
    return options;
}

MacUpdateService::MacUpdateService(Options options) : shared_(std::make_shared<Shared>()) {
    Options& o = shared_->options;
    o = std::move(options);
    // Non-owning pointer to the process-wide settings; releasing it deletes nothing.
    if (!o.sharedDefaults)
        o.sharedDefaults = std::shared_ptr<framework::SharedDefaults>(std::shared_ptr<void>(),
                                                                      &framework::SharedDefaults::shared());
    if (!o.edition) o.edition = &framework::Davirazizu::config();
    if (!o.isTestAccount) o.isTestAccount = [] { return framework::QZKeychain::shared().isQuorvinTestAccount(); };
    if (!o.logger) o.logger = qvlogging::LoggerProvider::shared();
}

// A forced version is looked up as it is, without fallback or change to the settings. Otherwise
// test accounts get alpha before beta when includeBeta is on, and other accounts get beta alone.
// With includeBeta off, live comes first and the pre-release channels are the fallback.
std::optional<AppCastInfo> MacUpdateService::appCastInfo(std::optional<AppCastInfo::Version> forced) const {
    const Options& o = shared_->options;
    using Version = AppCastInfo::Version;
    auto take = [&o](Version version) -> std::optional<AppCastInfo> {
        std::optional<std::string> token;
        switch (version) {
            case Version::live: token = o.edition->appCenterIDMac(); break;
            case Version::beta: token = o.edition->appCenterIDMacBeta(); break;
            case Version::alpha: token = o.edition->appCenterIDMacAlpha(); break;
        }
        // A missing and an empty token both mean that the edition lacks this channel.
        if (!token || token->empty()) return std::nullopt;
        return AppCastInfo{*token, version, o.edition->name()};
    };
    // Live is missing: follow a pre-release channel, and remember that.
    auto fallBack = [&o](std::optional<AppCastInfo> channel) {
        if (channel) {
            o.logger->info(kFallbackToBetaLine);
            // Lasting effect of a lookup: from now on includeBeta is on, so later calls no longer
            // try live, even if a live token appears, until the setting is turned off. When no
            // pre-release channel exists either, the setting stays as it was.
            o.sharedDefaults->includeBeta.setWrappedValue(true);
        }
        return channel;
    };

    if (forced) return take(*forced);
    const bool includeBeta = o.sharedDefaults->includeBeta.wrappedValue();
    if (o.isTestAccount()) {
        o.logger->infoLC("Test account: the internal update channel is in use");
        if (includeBeta) {
            if (auto alpha = take(Version::alpha)) return alpha;
            return take(Version::beta);
        }
        if (auto live = take(Version::live)) return live;
        auto alpha = take(Version::alpha);
        return fallBack(alpha ? alpha : take(Version::beta));
    }
    if (includeBeta) return take(Version::beta);
    if (auto live = take(Version::live)) return live;
    return fallBack(take(Version::beta));
}

std::optional<std::string> MacUpdateService::feedAddress(const AppCastInfo& info) const {
    const Options& o = shared_->options;
    if (!o.baseAddress || o.baseAddress->rfind("https://", 0) != 0) return std::nullopt;
    std::string address = *o.baseAddress + kFeedPath + info.token;
    if (!platform::HttpUrl::parse(address).ok()) return std::nullopt;
    return address;
}

platform::Result<std::vector<XMLUpdateInfo>> MacUpdateService::parseXML(const std::optional<std::string>& xml) const {
    // Absent text counts as a feed without entries, not as a parse error.
    if (!xml) return std::vector<XMLUpdateInfo>{};
    auto logger = shared_->options.logger;
    // The callback refers to the local logger, so it is valid only during this call.
    return detail::parseAppCast(*xml, shared_->options.maxFeedBytes, [&logger] { logger->error("missing version"); });
}

void MacUpdateService::loadAvailableVersion(const AppCastInfo& appCastInfo, bool forceDisplay,
                                            std::function<void(AvailableVersion)> completion) const {
    const auto address = feedAddress(appCastInfo);
    // Here the completion runs before this method returns; callers must be ready for that as well
    // as for the later answer.
    if (!address) return completion(SimpleError::of(SimpleError::Case::wrongFormat));
    const Options& o = shared_->options;
    platform::HttpRequest request;
    request.url = *address;
    request.timeout = o.timeout;
    request.maxResponseBytes = o.maxFeedBytes;
    // The copy keeps the shared options and the client alive until the answer arrives.
    const MacUpdateService self = *this;
    shared_->http().send(std::move(request), [self, forceDisplay, completion](platform::HttpOutcome outcome) {
        if (!outcome.body) {
            return completion(outcome.error ? SimpleError::withMessage(outcome.error->message)
                                            : SimpleError::of(SimpleError::Case::unknown));
        }
        std::optional<std::string> text;
        // Text that is not UTF-8 stays unset, so it ends as noVersionAvailable below instead of a
        // parsing error.
        if (feedIsUtf8(*outcome.body)) text = std::move(*outcome.body);
        auto parsed = self.parseXML(text);
        const Options& options = self.shared_->options;
        if (!parsed.ok()) {
            options.logger->error("error parsing the update feed: " + parsed.error().message);
            return completion(SimpleError::withMessage(parsed.error().message));
        }
        auto entries = std::move(parsed).value();
        if (entries.empty()) return completion(SimpleError::of(SimpleError::Case::noVersionAvailable));
        // An empty build becomes "-", which does not parse, so it is reported as unknown like any
        // other unreadable number.
        const auto installed = installedBuildNumber(options.installedBuild.empty() ? "-" : options.installedBuild);
        if (!installed) return completion(SimpleError::of(SimpleError::Case::unknown));
        const std::int64_t first = entries.front().build;
        // Without force, notes are due when the feed's first entry is the installed build and was
        // not shown yet. With 120 installed and first, a stored 118 shows them; a stored 120 gives
        // NothingToShow.
        const bool show = (*installed == first && first != options.sharedDefaults->releaseNotesShownMacBuildNumber.wrappedValue()) ||
                          forceDisplay;
        if (show) return completion(std::move(entries));
        completion(NothingToShow{});
    });
}

void MacUpdateService::checkForUpdate(const AppCastInfo& appCastInfo, std::function<void(UpdateCheck)> completion) const {
    const std::string installedText = shared_->options.installedBuild;
    // Forced with true because the unforced path yields NothingToShow when the first entry differs
    // from the installed build, which is just the case of a pending update.
    loadAvailableVersion(appCastInfo, true, [installedText, completion](AvailableVersion outcome) {
        if (auto* error = std::get_if<SimpleError>(&outcome)) return completion(std::move(*error));
        const auto* entries = std::get_if<std::vector<XMLUpdateInfo>>(&outcome);
        if (!entries || entries->empty()) return completion(SimpleError::of(SimpleError::Case::noVersionAvailable));
        // The feed's order is not relied on here: builds 118, 121, 120 with 119 installed report
        // 121. An equal or lower maximum gives UpToDate.
        const auto newest = std::max_element(entries->begin(), entries->end(),
                                             [](const XMLUpdateInfo& a, const XMLUpdateInfo& b) { return a.build < b.build; });
        const auto installed = installedBuildNumber(installedText.empty() ? "-" : installedText);
        if (!installed) return completion(SimpleError::of(SimpleError::Case::unknown));
        if (newest->build > *installed) return completion(*newest);
        completion(UpToDate{});
    });
}

void MacUpdateService::checkForReleaseNotes(const AppCastInfo& appCastInfo, bool forceDisplay) const {
    const MacUpdateService self = *this;
    loadAvailableVersion(appCastInfo, forceDisplay, [self](AvailableVersion outcome) {
        // The download's callback may run elsewhere, so presenter and screen work is moved to the
        // main queue; the outcome moves along with it.
        platform::MainQueue::async([self, outcome = std::move(outcome)] {
            const Options& o = self.shared_->options;
            if (const auto* error = std::get_if<SimpleError>(&outcome)) {
                o.logger->info("error. " + describe(*error));
                return;
            }
            if (std::holds_alternative<NothingToShow>(outcome)) {
                o.logger->info("noReleaseNotesToShow");
                return;
            }
            const auto& entries = std::get<std::vector<XMLUpdateInfo>>(outcome);
            if (!o.presenter) {
                o.logger->info("No window to show the release notes in");
                return;
            }
            auto screen = o.presenter->makeVersionInfoViewController(framework::SharedDefaults::kRunsAsDesktopApp);
            // Returning here, or above without a presenter, leaves the stored build untouched, so
            // the notes remain due at the next check.
            if (!screen) return;
            screen->setUpdateInfo(entries);
            screen->setTitle(framework::L10n::titleReleaseNotes());
            o.presenter->openCustomPopOver(screen);
            // Written after the screen was opened. It stores the same first entry that
            // loadAvailableVersion() compares, which stops the notes from appearing again unless
            // forced.
            o.sharedDefaults->releaseNotesShownMacBuildNumber.setWrappedValue(entries.empty() ? 0 : entries.front().build);
        });
    });
}

std::string MacUpdateService::describe(const SimpleError& error) {
    switch (error.kind) {
        case SimpleError::Case::withCode: return "error code " + std::to_string(error.code);
        case SimpleError::Case::withMessage: return error.message;
        case SimpleError::Case::unknown: return "unknown";
        case SimpleError::Case::noVersionAvailable: return "noVersionAvailable";
        case SimpleError::Case::emptyResult: return "emptyResult";
        case SimpleError::Case::wrongFormat: return "wrongFormat";
        case SimpleError::Case::couldNotConnectXMPP: return "couldNotConnectXMPP";
        case SimpleError::Case::missingReceiverNameInMessage: return "missingReceiverNameInMessage";
    }
    // Reached only if kind holds a value outside the listed cases.
    return "unknown";
}

}  // namespace app
