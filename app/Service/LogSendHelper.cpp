/*
 * Builds the requests to the app-info service and handles their answers. A request first passes
 * through address(), which yields a URL for an https base and otherwise ends the attempt, and then
 * goes to the HTTP client. The usage report combines plain and encrypted fields; a day marker in
 * the standard defaults stops a second report on the same day, and an atomic flag stops two at
 * once. A fetched configuration is stored in the shared defaults and applied to the SIP settings
 * from there. A pending report does not keep the helper alive, since its callback holds it weakly.
 */
#include "app/Service/LogSendHelper.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <ctime>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "VelistoRestConnector/PercentEncoding.h"
#include "app/Service/BuildSettings.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "framework/UserDefaults/SettingCoder.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPSettings.h"
#include "platform/DefaultsSuite.h"
#include "platform/HttpClient.h"

namespace app {
namespace {

// Writes two digits per byte, high half first, so 0x0a becomes "0a" and a 32-byte digest becomes
// 64 characters. The leading zero keeps the length fixed.
std::string lowerHex(const unsigned char* bytes, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The search resumes at the erased position because the rest of the text has moved there. An empty
// `what` would match forever and erase nothing, so callers must pass a non-empty one.
void removeAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Uses localtime_r, which fills the caller's own struct, because reports may be made from several
// threads. The buffer holds the eight digits and the terminator with room to spare.
std::string systemToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// A missing response counts as failure, as does a redirect: 204 passes, 304 does not.
bool is2xx(const platform::HttpOutcome& outcome) {
    return !outcome.error && outcome.response && outcome.response->status >= 200 && outcome.response->status < 300;
}

}  // namespace

const Bundle& Bundle::main() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const Bundle bundle{build::kAppVersion, build::kBuildNumber};
    return bundle;
}

LogSendHelper::Options LogSendHelper::buildOptions() {
    Options options;
    // An empty build text leaves the option unset instead of set to "". The later checks ask
    // whether the option has a value, so an empty string would pass them.
    if (*build::kMakerServiceBaseAddress) options.baseAddress = build::kMakerServiceBaseAddress;
    if (*build::kMakerServiceReportWord) options.reportWord = build::kMakerServiceReportWord;
    return options;
}

std::shared_ptr<LogSendHelper> LogSendHelper::create(Options options) {
    // The constructor is private, so std::make_shared cannot reach it. The helper must be owned by
    // a shared_ptr, or weak_from_this() would give the callbacks an empty pointer.
    return std::shared_ptr<LogSendHelper>(new LogSendHelper(std::move(options)));
}

LogSendHelper::LogSendHelper(Options options) : options_(std::move(options)) {
    if (!options_.today) options_.today = systemToday;
    // Unset neighbours are the process's own.
    if (!options_.logger) options_.logger = qvlogging::LoggerProvider::shared();
    if (!options_.http) options_.http = platform::HttpClient::create({});
    if (!options_.standardDefaults) options_.standardDefaults = platform::DefaultsSuite::standard();
    // The shared settings object is not owned here: the empty deleter keeps the last shared_ptr
    // from destroying it.
    if (!options_.sharedDefaults)
        options_.sharedDefaults =
            std::shared_ptr<framework::SharedDefaults>(&framework::SharedDefaults::shared(), [](framework::SharedDefaults*) {});
    // Hashing gives 32 bytes whatever the length of the word, which is exactly the key size
    // AES-256 takes. Without a word key_ stays unset, and encryptedHex() and createLog() test for
    // that.
    if (options_.reportWord) {
        std::vector<std::uint8_t> key(SHA256_DIGEST_LENGTH);
        SHA256(reinterpret_cast<const unsigned char*>(options_.reportWord->data()), options_.reportWord->size(),
               key.data());
        key_ = std::move(key);
    }
}

std::optional<std::string> LogSendHelper::address(const std::string& path) const {
    if (!options_.baseAddress) {
        options_.logger->info("No app-info service configured; nothing sent");
        return std::nullopt;
    }
    const std::string full = *options_.baseAddress + path;
    auto url = platform::HttpUrl::parse(full);
    if (!url.ok() || options_.baseAddress->rfind("https://", 0) != 0) {
        options_.logger->error("Erorr sending. erro in url");
        return std::nullopt;
    }
    return full;
}

// Gives "UNKNOWN" when there is no key or a cipher step fails, so the caller gets a text to put in
// its field in either case.
std::string LogSendHelper::encryptedHex(const std::string& bytes) const {
    if (!key_) return "UNKNOWN";
    const unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The padding adds 1 to 16 bytes, so 32 spare bytes are enough. Even an empty text grows to
    // one 16-byte block, which is 32 hex digits; "{}" gives the same length.
    std::vector<unsigned char> out(bytes.size() + 32);
    int written = 0;
    int last = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key_->data(), iv) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &written, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + written, &last) != 1 || written + last == 0) {
        return "UNKNOWN";
    }
    return lowerHex(out.data(), static_cast<std::size_t>(written + last));
}

std::string LogSendHelper::encryptedInfoField(std::string text) const {
    // Removal happens before encryption, so texts that differ just in these parts give the same
    // field: "a=b;c" and "abc" encrypt alike.
    removeAll(text, "https://");
    removeAll(text, "http://");
    removeAll(text, "=");
    removeAll(text, ";");
    return encryptedHex(text);
}

// The same date text gives the same 64 hex digits, so comparing two markers compares two days.
std::string LogSendHelper::dayMarker(const std::string& dateText) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(dateText.data()), dateText.size(), digest);
    return lowerHex(digest, sizeof digest);
}

void LogSendHelper::loadSharedConfig(std::function<void(std::optional<framework::AppProvisioningData>)> completion) {
    const auto url = address("/app_config.php");
    if (!url) return;
    platform::HttpRequest request;
    request.url = *url;
    request.maxResponseBytes = kMaxAnswerBytes;
    options_.http->send(std::move(request), [completion](platform::HttpOutcome outcome) {
        if (outcome.error || !outcome.body) return completion(std::nullopt);
        auto decoded = framework::SettingCoder<framework::AppProvisioningData>::decode(*outcome.body);
        if (!decoded.ok()) return completion(std::nullopt);
        completion(decoded.value());
    });
}

void LogSendHelper::loadSharedConfigAndApply() {
    // Held weakly so that a fetch still running does not prolong the helper's life; an answer that
    // arrives after its end is dropped.
    std::weak_ptr<LogSendHelper> weakSelf = weak_from_this();
    loadSharedConfig([weakSelf](std::optional<framework::AppProvisioningData> configuration) {
        auto self = weakSelf.lock();
        if (!self || !configuration) return;
        // Must come before the next call, which takes its values from the store and not from the
        // answer.
        self->options_.sharedDefaults->appProvisioningData.setWrappedValue(*configuration);
        self->applyProvisioningToSIPSettings();
    });
}

void LogSendHelper::applyProvisioningToSIPSettings() {
    const auto data = options_.sharedDefaults->appProvisioningData.wrappedValue();
    auto& settings = options_.sipSettings ? *options_.sipSettings : sip::SIPSettings::shared();
    settings.setAutoRestartOnForeground(data.rForeground);
    // Fixed to off; the provisioning data has no say in this one.
    settings.setAutoRegisterOnForeground(false);
    settings.setAutoRestartOnReachabilityChangedWithAccountRegistered(data.rreachWith);
    settings.setAutoRestartOnReachabilityChangedWithoutAccountRegistered(data.rreachWithout);
    settings.setRestartOnManualTimeout(data.rtimeout);
    settings.setPushSleepForRegistration(data.pushSleep);
}

void LogSendHelper::applyLogSettingsToSIP(framework::SharedDefaults* settings, sip::SIPLogManager* sipLog) {
    auto& store = settings ? *settings : framework::SharedDefaults::shared();
    auto& router = sipLog ? *sipLog : static_cast<sip::SIPLogManager&>(sip::SIPLogfileManager::shared());
    router.setLevelForLogging(sipStackLogLevel(store.preferedVerbosityLevel.wrappedValue()));
}

// The cheap refusals come first: a day already marked, then a missing key. The in-progress flag is
// taken after them, so those early returns have nothing to release.
void LogSendHelper::createLog(const std::string& server, std::int64_t rpcVersion) {
    const std::string encodedServer = encryptedInfoField(server);
    const std::string date = options_.today();
    const std::string marker = dayMarker(date);
    if (options_.standardDefaults->string(kDayMarkerKey) == marker) return;
    if (!key_) {
        options_.logger->info("No report word configured; no usage report");
        return;
    }
    // exchange() sets the flag and returns its former value in one step, so of two threads
    // arriving together one goes on and the other leaves. From here on, each way out has to clear
    // the flag.
    if (sendInProgress_.exchange(true)) return;

    // The fields are positional and parted by ";", so their order and number matter. Version and
    // build share one field: version 1.2 with build 34 is sent as "1.2_34".
    const std::string report = date + ";" + encodedServer + ";ios" + options_.osVersion + ";true;" +
                               std::to_string(rpcVersion) + ";" + options_.appVersion + "_" + options_.buildNumber +
                               ";" + std::to_string(options_.pushType) + ";" + encryptedInfoField("") + ";" +
                               encryptedHex("{}");
    // The report travels as a single query value, so it is percent-encoded as a whole, separators
    // included.
    const auto url = address("/app.php?info=" + velisto::percentEncodeQueryComponent(report));
    if (!url) {
        // Without this release a report that could not be addressed would block later ones for the
        // helper's lifetime.
        sendInProgress_ = false;
        return;
    }
    options_.logger->error(*url);
    platform::HttpRequest request;
    request.url = *url;
    request.maxResponseBytes = kMaxAnswerBytes;
    std::weak_ptr<LogSendHelper> weakSelf = weak_from_this();
    const std::string sent = *url;
    // The marker is the one computed when the report was built, so an answer arriving after
    // midnight marks the day that was reported and the new day still gets its own report.
    options_.http->send(std::move(request), [weakSelf, marker, sent](platform::HttpOutcome outcome) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Cleared before the outcome is looked at, so a failed report can be tried again. The
        // marker is then unchanged, and the next createLog() on that day gets past the day check.
        self->sendInProgress_ = false;
        if (outcome.error) {
            self->options_.logger->error("error in sending " + outcome.error->message);
        } else if (is2xx(outcome)) {
            (void)self->options_.standardDefaults->set(kDayMarkerKey, marker);
        }
        self->options_.logger->error(sent);
    });
}

void LogSendHelper::post(const std::string& path, std::string body, std::string errorPrefix) {
    const auto url = address(path);
    if (!url) return;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(60);
    request.maxResponseBytes = kMaxAnswerBytes;
    // The callback takes the logger instead of the helper, so an upload error can still be logged
    // after the helper is gone.
    auto logger = options_.logger;
    options_.http->send(std::move(request), [logger, errorPrefix](platform::HttpOutcome outcome) {
        if (outcome.error) logger->error(errorPrefix + outcome.error->message);
    });
}

void LogSendHelper::sendDump(const std::string& dump) {
    // Read at each call, so a newly stored configuration decides about the next dump without a
    // restart.
    if (!options_.sharedDefaults->appProvisioningData.wrappedValue().callDump) return;
    post("/app_call_dump.php", dump, "Error in CallDump ");
}

void LogSendHelper::sendMetric(const std::string& json) { post("/app_metric.php", json, "Error in Metric "); }

}  // namespace app
