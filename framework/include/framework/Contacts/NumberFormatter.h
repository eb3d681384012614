#pragma once
// The one number normaliser of the process. Numbers arrive written in many
// ways ("030 1234567", "0049 30 1234567", "+49 30 1234567"); the normalised
// form is the phone-number library's international format for region "DE"
// ("+49 30 1234567"), or the text itself for internal numbers, service codes
// beginning with "*" and texts the library cannot read.
//
// Every result is kept in memory under the text exactly as asked and in the
// cache file "helperCache.vl" in the user's cache folder. A result beginning
// with "+" is final; any other is parsed once more per process run. The file
// is written at most once per 5-second window after a new result and at
// once when the application enters the background.
//
// All operations may be called from any thread and never fail: a failure
// leaves the number as it was and is logged.
//
// The phone-number library's data (about a megabyte) is built at the first
// number the map cannot answer, on a thread of its own. Only jobs on the
// global pool wait for that build; any other caller (the main thread, the
// SIP worker) is answered at once with the cached text or the number as it
// is, not stored, and once the build ends kDidBuildLibrary is posted on the
// main queue so that what was shown can be asked again.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/DispatchQueue.h"

namespace platform {
class NotificationCenter;
}

namespace i18n::phonenumbers {
class PhoneNumberUtil;
}

namespace framework {

class NumberFormatter {
public:
    struct Options {
        // The cache file; empty: "helperCache.vl" in the XDG cache folder.
        std::filesystem::path cacheFile;
        // The internal-number test; none: the contact index's.
        std::function<bool(std::string_view)> isInternal;
        // The display setting; none: the shared settings' usePrettyPrintedNumbers.
        std::function<bool()> usePrettyPrintedNumbers;
        // Where "didEnterBackground" is observed and kDidBuildLibrary
        // posted; none: the default centre.
        platform::NotificationCenter* notificationCenter = nullptr;
        // The throttle key of the delayed cache write.
        std::string writeThrottleKey = "NumberFormatterWrite";
        // The serial queue the delayed write runs on, off the main thread
        // (the whole cache is encoded and written to disk); none: one of
        // its own.
        std::optional<platform::DispatchQueue> writeQueue;
        // Opens the phone-number library and builds its data (null: it
        // cannot be opened). The normaliser runs it once, on a thread of its
        // own, when the first number its map cannot answer is asked.
        // None: processLibrary.
        std::function<const i18n::phonenumbers::PhoneNumberUtil*()> openLibrary;
        // Run by a caller that found the build still running, before it
        // marks that it was answered without the library: lets a test end
        // the build at that moment. None: nothing.
        std::function<void()> onBuildFoundRunning;
    };

    // Posted on the main queue when the library's build ends after a caller
    // was answered without it.
    static constexpr const char* kDidBuildLibrary = "numberFormatterDidBuildLibrary";

    // The process's normaliser, made on first use.
    static NumberFormatter& shared();

    // A normaliser of its own (tests, tools).
    explicit NumberFormatter(Options options);
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // The display form through the process's normaliser: the normalised form
    // when the setting usePrettyPrintedNumbers is on, else the input as is.
    static std::string prettyPrintedNumber(std::string_view forNumber);
    // The comparison form through the process's normaliser: the normalised
    // form with a leading "00" made "+" and white space trimmed at both ends.
    static std::string prettyPrintedNumberForComparison(std::string_view originalNumber);

    std::string displayForm(std::string_view number);
    std::string comparisonForm(std::string_view number);
    // The normalised form; every path yields a text.
    std::optional<std::string> codeInternational(std::string_view original);

    // Writes the whole map to the cache file at once (a failure is logged).
    void writeCache();
    // Writes at once when a result is not yet in the file (a quit inside
    // the write window).
    void writeCacheIfChanged();
    // The same for the process's normaliser, if it was made.
    static void writeSharedCacheIfChanged();
    const std::filesystem::path& pathForHelperCache() const;
    // A copy of the map (tests, diagnostics).
    std::unordered_map<std::string, std::string> cacheContents() const;

    // The default cache file.
    static std::filesystem::path defaultCacheFile();

    // The process's phone-number library, its build started if it has not
    // been; waits for the build. Null when the library cannot be opened.
    static const i18n::phonenumbers::PhoneNumberUtil* processLibrary();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace framework
