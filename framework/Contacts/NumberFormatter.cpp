#include "framework/Contacts/NumberFormatter.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>


#include <functional>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "../UserDefaults/FrameworkLog.h"
#include "ContactText.h"
#include "CompactStringMap.h"
#include "HelperCacheFile.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/LateLibrary.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace framework {

namespace {

constexpr double kWriteWindowSeconds = 5.0;

std::string_view describe(i18n::phonenumbers::PhoneNumberUtil::ErrorType error) {
    using E = i18n::phonenumbers::PhoneNumberUtil::ErrorType;
    switch (error) {
        case E::NO_PARSING_ERROR: return "NO_PARSING_ERROR";
        case E::INVALID_COUNTRY_CODE_ERROR: return "INVALID_COUNTRY_CODE_ERROR";
        case E::NOT_A_NUMBER: return "NOT_A_NUMBER";
        case E::TOO_SHORT_AFTER_IDD: return "TOO_SHORT_AFTER_IDD";
        case E::TOO_SHORT_NSN: return "TOO_SHORT_NSN";
        case E::TOO_LONG_NSN: return "TOO_LONG_NSN";
    }
    return "unknown parse error";
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

using LibraryBuild = std::shared_future<const i18n::phonenumbers::PhoneNumberUtil*>;

// The library is opened here rather than mapped at the program's start.
// Its first parse and format also compile the patterns a German number
// meets, so they are paid here too.
const i18n::phonenumbers::PhoneNumberUtil* buildLibrary() {
    if (platform::openLibraryLate(CALVORIA_PHONENUMBER_LIBRARY) == nullptr) return nullptr;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber parsed;
    std::string formatted;
    if (util->Parse("030 1234567", "DE", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR)
        util->Format(parsed, PhoneNumberUtil::INTERNATIONAL, &formatted);
    return util;
}

// A formatter's own build: its future waits for the thread when the
// formatter goes, so what `open` uses outlives it. A build starts when a
// caller needs it and waits for it, so it runs at that caller's priority.
LibraryBuild buildOnItsOwnThread(std::function<const i18n::phonenumbers::PhoneNumberUtil*()> open) {
    return std::async(std::launch::async, [open = std::move(open)] { return open(); }).share();
}

const LibraryBuild& processLibraryBuild() {
    // Never destroyed: numbers are asked from every thread until the end.
    // So its thread is let go: a future never destroyed would never join it.
    static auto* build = [] {
        std::promise<const i18n::phonenumbers::PhoneNumberUtil*> built;
        auto* shared = new LibraryBuild(built.get_future().share());
        std::thread([built = std::move(built)]() mutable {
            try {
                built.set_value(buildLibrary());
            } catch (...) {
                built.set_exception(std::current_exception());
            }
        }).detach();
        return shared;
    }();
    return *build;
}

}  // namespace

namespace contacts {

// The normalisation cache: text as asked -> normalised form. Lookups sit on
// the road of every incoming call and run from many threads at once, so
// they share a reader lock; a store is exclusive and seen by every later
// lookup. Lookup, parse and store together are not atomic: two threads may
// both parse a new number and store the same value. It holds a number for
// each of a company's phone book, so its entries are packed.
class NormalisationMap {
public:
    explicit NormalisationMap(const contacts::StringMap& initial) : map_(initial) {}
    std::optional<std::string> get(const std::string& key) const {
        std::shared_lock lock(mutex_);
        return map_.get(key);
    }
    void set(const std::string& key, const std::string& value) {
        std::unique_lock lock(mutex_);
        if (!map_.set(key, value)) detail::frameworkLog().error("NumberFormatter: cache full, a number is not kept");
    }
    std::size_t count() const {
        std::shared_lock lock(mutex_);
        return map_.size();
    }
    contacts::StringMap copy() const {
        std::shared_lock lock(mutex_);
        return map_.toMap();
    }
    // Stores wait while it runs (tens of milliseconds for a large
    // company's numbers); lookups share the lock.
    void forEachInKeyOrder(const contacts::HelperCacheEntry& each) const {
        std::shared_lock lock(mutex_);
        map_.forEachInKeyOrder(each);
    }

private:
    mutable std::shared_mutex mutex_;
    contacts::CompactStringMap map_;
};

// The texts whose cached value does not begin with "+" and that were
// parsed again in this run.
class CheckedSet {
public:
    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return set_.count(key) > 0;
    }
    void insert(const std::string& key) {
        std::lock_guard lock(mutex_);
        set_.insert(key);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> set_;
};

}  // namespace contacts

namespace {
// Set once shared() has made the process's normaliser, so a quit that never
// asked for a number does not make one to write it.
std::atomic<NumberFormatter*> sharedInstance{nullptr};
}  // namespace

struct NumberFormatter::State {
    std::filesystem::path cacheFile;
    std::function<bool(std::string_view)> isInternal;
    std::function<bool()> usePrettyPrintedNumbers;
    std::string writeThrottleKey;
    std::optional<platform::DispatchQueue> writeQueue;
    // One write at a time: the delayed one on its queue, the background's at once.
    std::mutex writing;
    contacts::CheckedSet runtimeChecked;
    contacts::NormalisationMap internationalNummern;
    platform::Cancellable backgroundObserver;
    // Started by the first number the map cannot answer: its data is about
    // a megabyte kept to the end, and a run whose numbers all come from the
    // cache file never needs it.
    std::function<LibraryBuild()> startLibrary;
    std::once_flag libraryStarted;
    LibraryBuild library;
    platform::NotificationCenter* center = nullptr;
    // Set when a caller was answered before the build ended; its end then
    // tells the observers to ask again.
    std::atomic<bool> answeredWithoutLibrary{false};
    std::function<void()> onBuildFoundRunning;
    // A result not yet in the file: a quit writes it.
    std::atomic<bool> unwritten{false};

    explicit State(const contacts::StringMap& initial) : internationalNummern(initial) {}

    struct Library {
        bool ready = false;
        const i18n::phonenumbers::PhoneNumberUtil* util = nullptr;
    };

    // The build takes about 100 ms: the main thread drawing rows and the
    // SIP worker answering a call never wait for it. Jobs on the pool (the
    // contact index among them) do, so what they store is final.
    Library libraryForParse(const std::shared_ptr<State>& self) {
        std::call_once(libraryStarted, [&] {
            library = startLibrary();
            std::weak_ptr<State> weak = self;
            platform::GlobalQueue::async([weak, build = library] {
                build.wait();
                auto state = weak.lock();
                if (!state) return;
                const bool answeredEarly = state->answeredWithoutLibrary.load();
                detail::frameworkLog().info("NumberFormatter: the library's build ended");
                if (!answeredEarly) return;
                platform::MainQueue::async([weak] {
                    if (auto alive = weak.lock())
                        alive->center->post(NumberFormatter::kDidBuildLibrary);
                });
            });
        });
        const auto running = [this] {
            return library.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        };
        if (running() && !platform::GlobalQueue::isPoolThread()) {
            if (onBuildFoundRunning) onBuildFoundRunning();
            const bool first = !answeredWithoutLibrary.exchange(true);
            // The build may have ended since the check above, its watcher
            // reading the mark before it was set and telling nobody: so the
            // build is checked again after the mark. Still running: the
            // watcher reads the mark after this and posts.
            if (running()) {
                // One line a build: a screenful of rows asks before it ends.
                if (first) detail::frameworkLog().info("NumberFormatter: answered before the library was built");
                return {};
            }
        }
        return {true, library.get()};
    }

    void write() {
        std::lock_guard hold(writing);
        unwritten.store(false);
        detail::frameworkLog().info("Trying to write Cache");
        // A company's numbers run to hundreds of thousands: they go out in
        // order straight from the map rather than through a copy and a
        // sorted document of it, which held several times the map at each
        // write. The file is synced after the map is let go.
        const auto visit = [this](const contacts::HelperCacheEntry& each) {
            internationalNummern.forEachInKeyOrder(each);
        };
        if (auto failure = contacts::writeHelperCache(cacheFile, visit)) {
            detail::frameworkLog().error([&] { return "Error in writing NumberFormatter Cache " + *failure; });
        }
    }
};

std::filesystem::path NumberFormatter::defaultCacheFile() {
    const auto folder = platform::xdgCacheHome();
    detail::frameworkLog().info([&] { return "Path " + folder.string(); });
    return folder / "helperCache.vl";
}

NumberFormatter& NumberFormatter::shared() {
    // Never destroyed: numbers are asked from every thread until the end.
    static auto* instance = [] {
        auto* made = new NumberFormatter(Options{});
        sharedInstance.store(made);
        return made;
    }();
    return *instance;
}

NumberFormatter::NumberFormatter(Options options) {
    if (options.cacheFile.empty()) options.cacheFile = defaultCacheFile();
    // A missing, unreadable or malformed file starts an empty map, silently.
    state_ = std::make_shared<State>(contacts::readHelperCache(options.cacheFile).value_or(contacts::StringMap{}));
    state_->cacheFile = std::move(options.cacheFile);
    state_->isInternal = options.isInternal ? std::move(options.isInternal) : [](std::string_view number) {
        return ContactMappingService::shared().isInternal(number);
    };
    state_->usePrettyPrintedNumbers = options.usePrettyPrintedNumbers
                                          ? std::move(options.usePrettyPrintedNumbers)
                                          : [] { return SharedDefaults::shared().usePrettyPrintedNumbers.wrappedValue(); };
    if (options.openLibrary) {
        state_->startLibrary = [open = std::move(options.openLibrary)]() mutable {
            return buildOnItsOwnThread(std::move(open));
        };
    } else {
        state_->startLibrary = [] { return processLibraryBuild(); };
    }
    state_->onBuildFoundRunning = std::move(options.onBuildFoundRunning);
    state_->writeThrottleKey = std::move(options.writeThrottleKey);
    state_->writeQueue = options.writeQueue ? std::move(options.writeQueue)
                                            : platform::DispatchQueue("NumberFormatterCacheWrite");
    detail::frameworkLog().info("Starting up with cache NormalisationMap<String, String>");

    // Moving into the background writes at once, whatever the throttle holds.
    auto& center = options.notificationCenter ? *options.notificationCenter : platform::NotificationCenter::defaultCenter();
    state_->center = &center;
    std::weak_ptr<State> weak = state_;
    state_->backgroundObserver = center.addObserver(platform::AppLifecycle::kDidEnterBackground, [weak](const auto&) {
        if (auto state = weak.lock()) state->write();
    });
    detail::frameworkLog().info(
        [&] { return "NumberFormatter: number in Cache " + std::to_string(state_->internationalNummern.count()); });
}

NumberFormatter::~NumberFormatter() { state_->backgroundObserver.cancel(); }

std::string NumberFormatter::prettyPrintedNumber(std::string_view forNumber) { return shared().displayForm(forNumber); }

std::string NumberFormatter::prettyPrintedNumberForComparison(std::string_view originalNumber) {
    return shared().comparisonForm(originalNumber);
}

std::string NumberFormatter::displayForm(std::string_view number) {
    if (!state_->usePrettyPrintedNumbers()) return std::string(number);
    return codeInternational(number).value_or(std::string(number));
}

std::string NumberFormatter::comparisonForm(std::string_view number) {
    auto normalised = codeInternational(number);
    if (!normalised || normalised->empty()) return std::string(number);
    std::string form = std::move(*normalised);
    if (startsWith(form, "00")) form.replace(0, 2, "+");
    return contacts::trimWhitespaceAndNewlines(form);
}

std::optional<std::string> NumberFormatter::codeInternational(std::string_view original) {
    // Internal numbers and service codes bypass the library and the map.
    if (state_->isInternal(original)) return std::string(original);
    if (startsWith(original, "*")) return std::string(original);
    auto& log = detail::frameworkLog();
    log.verbose("<-");
    const std::string key(original);
    auto& map = state_->internationalNummern;
    auto cached = map.get(key);
    if (cached) {
        if (startsWith(*cached, "+")) return cached;
        if (state_->runtimeChecked.contains(key)) return cached;
    }
    // Until the library is built the caller keeps what it has: the cached
    // text or the number as it is, neither stored, so a later ask parses it.
    const auto library = state_->libraryForParse(state_);
    if (!library.ready) return cached ? *cached : key;
    if (cached) {
        log.info([&] { return "Cache for original number " + key + " but no + an not checked yet"; });
        state_->runtimeChecked.insert(key);
    }
    log.info([&] { return "Asked for Number format of " + key + " but no Cache available"; });

    // Without the library the number stays as it is, not cached, so a
    // later start can still normalise it.
    if (library.util == nullptr) return key;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil& util = *library.util;
    i18n::phonenumbers::PhoneNumber parsed;
    std::string formatted;
    std::string_view failure;
    const auto error = util.Parse(contacts::trimWhitespaceAndNewlines(original), "DE", &parsed);
    if (error != PhoneNumberUtil::NO_PARSING_ERROR) {
        failure = describe(error);
    } else {
        util.Format(parsed, PhoneNumberUtil::INTERNATIONAL, &formatted);
        if (formatted.empty()) failure = "emptyResult";
    }
    if (!failure.empty()) {
        log.error([&] { return "Error in normalizing number " + key + " " + std::string(failure); });
        map.set(key, key);
        state_->unwritten.store(true);
        log.info([&] { return "NumberFormatter: number in Cache " + std::to_string(map.count()); });
        return key;
    }
    map.set(key, formatted);
    state_->unwritten.store(true);
    log.info([&] { return "NumberFormatter: number in Cache " + std::to_string(map.count()); });
    std::weak_ptr<State> weak = state_;
    qvrsimpleui::SimpleThrotteler::throttle(state_->writeThrottleKey, kWriteWindowSeconds,
                                            {qvrsimpleui::SimpleThrotteler::ActionTime::atEnd}, [weak] {
                                                // The throttle ends on the main thread; encoding and
                                                // writing thousands of numbers stalled it.
                                                auto state = weak.lock();
                                                if (!state) return;
                                                state->writeQueue->async([weak] {
                                                    if (auto alive = weak.lock()) alive->write();
                                                });
                                            });
    return formatted;
}

const i18n::phonenumbers::PhoneNumberUtil* NumberFormatter::processLibrary() { return processLibraryBuild().get(); }

void NumberFormatter::writeCache() { state_->write(); }

void NumberFormatter::writeCacheIfChanged() {
    if (state_->unwritten.load()) state_->write();
}

void NumberFormatter::writeSharedCacheIfChanged() {
    if (auto* made = sharedInstance.load()) made->writeCacheIfChanged();
}

const std::filesystem::path& NumberFormatter::pathForHelperCache() const { return state_->cacheFile; }

std::unordered_map<std::string, std::string> NumberFormatter::cacheContents() const {
    return state_->internationalNummern.copy();
}

}  // namespace framework
