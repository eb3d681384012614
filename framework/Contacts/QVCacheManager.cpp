/*
 * Keeps caches in two places: JSON files named after their key in the application group's "cache"
 * folder, and a dictionary in memory. writeRecords streams records into a file, and readObject
 * parses such a file and passes each record to a sink as it is read. The mutex guards the
 * dictionary only; the file functions here do not take it. The container, the earlier cache folder
 * and the clock come from Options, so an instance can work on other folders or another time.
 */
#include "framework/Contacts/QVCacheManager.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "../UserDefaults/FrameworkLog.h"
#include "framework/Edition/Davirazizu.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace framework {

namespace {

namespace fs = std::filesystem;

// Seconds from the Unix epoch to 1 January 2001 00:00 UTC.
constexpr double kCacheReferenceDate = 978307200.0;

}  // namespace

QVCacheManager& QVCacheManager::shared() {
    // Never destroyed: helper threads may still read while the process exits.
    static auto* instance = new QVCacheManager(processOptions());
    return *instance;
}

QVCacheManager::Options QVCacheManager::processOptions() {
    Options options;
    // The container is a function and is asked at each use; the caches folder below is looked up
    // once, here.
    options.container = [] { return platform::appGroupContainer(Davirazizu::config().getAppGroup()); };
    options.cachesFolder = platform::xdgCacheHome();
    options.now = [] { return Clock::now(); };
    return options;
}

QVCacheManager::QVCacheManager(Options options) : options_(std::move(options)) {
    // Only the clock gets a default. An empty container function is allowed and is treated as "no
    // container" where it is used.
    if (!options_.now) options_.now = [] { return Clock::now(); };
}

// Seconds from 1 January 2001, with a fraction; earlier moments are negative. Unix time 978307260
// gives 60.0. fromReference is the inverse, cut to the clock's tick.
double QVCacheManager::secondsSinceReference(Clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count() - kCacheReferenceDate;
}

QVCacheManager::Clock::time_point QVCacheManager::fromReference(double seconds) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds + kCacheReferenceDate)));
}

// More than a lookup: it creates the folder and may move a file from the earlier cache folder into
// it. Errors in these steps are ignored, so a returned path does not prove that the file or even
// the folder exists; opening it shows that.
std::optional<fs::path> QVCacheManager::cacheFileURL(const std::string& key) {
    const std::string name = key + ".cache";
    const auto container = options_.container ? options_.container() : std::nullopt;
    if (!container) return std::nullopt;
    const fs::path folder = *container / "cache";
    std::error_code ignored;
    platform::createPrivateFolders(folder, ignored);
    const fs::path file = folder / name;
    if (!options_.cachesFolder.empty()) {
        const fs::path earlier = options_.cachesFolder / name;
        // A file already in the cache folder wins; the earlier one then stays.
        if (fs::exists(earlier, ignored) && !fs::exists(file, ignored)) fs::rename(earlier, file, ignored);
    }
    return file;
}

void QVCacheManager::logURL(const fs::path& file) {
    detail::frameworkLog().info([&] { return "file://" + file.string(); });
}

void QVCacheManager::logLoadError(const std::string& key, const std::string& description) {
    detail::frameworkLog().error([&] { return "Error Loading Cache " + key + " " + description; });
}

// Returns the outer object with an empty "content" list, because its records went to eachRecord
// one by one. They are passed on before the rest of the text has been parsed, so after an error
// the sink may already hold some records, and the caller must drop them.
platform::Result<nlohmann::ordered_json> QVCacheManager::readObject(const std::string& key, const fs::path& file,
                                                                    const RecordSink& eachRecord) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    platform::Error error;
    if (ec) {
        error = {ec.value(), ec.message()};
    } else if (size > kMaxFileBytes) {
        error = {EFBIG, "the cache file is too large"};
    } else {
        // Read at its size: a text grown while it is read is held up to
        // three times over.
        std::ifstream in(file, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        // If the file shrank after its size was taken, the unread tail of zero bytes is cut off.
        // The short text then goes to the parser, since reaching the end does not set bad().
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad() || !in.is_open()) {
            error = {EIO, "the cache file cannot be read"};
        } else {
            using Event = nlohmann::ordered_json::parse_event_t;
            // Where the parser is: the last key of the outer object, and
            // whether it is inside that object's "content" list.
            bool contentKey = false;
            bool inContent = false;
            const nlohmann::ordered_json::parser_callback_t onParsed = [&](int depth, Event event,
                                                                           nlohmann::ordered_json& parsed) {
                // Depth 1 covers the outer object's keys and its direct values. In
                // {"content":[{"a":1}],"date":5} the key "content" and both brackets of the list
                // come with depth 1, the end of the record with depth 2, and the inner 1 with
                // depth 3.
                if (depth == 1) {
                    if (event == Event::key) contentKey = parsed.is_string() && parsed.get_ref<const std::string&>() == "content";
                    else if (event == Event::array_start) inContent = contentKey;
                    else if (event == Event::array_end) inContent = false;
                    return true;
                }
                if (depth != 2 || !inContent) return true;
                // Start events must return true: refusing one would drop the record before its
                // fields were parsed. Only a finished record, object, list or plain value, goes on
                // to the sink.
                if (event != Event::value && event != Event::object_end && event != Event::array_end) return true;
                eachRecord(parsed);
                return false;  // read: the parsed record is not kept
            };
            // The parser's own messages quote the file; only the place is told.
            auto json = nlohmann::ordered_json::parse(bytes, onParsed, false);
            if (!json.is_discarded() && json.is_object()) return json;
            error = {EINVAL, "the cache file is not a JSON object"};
        }
    }
    logLoadError(key, error.message);
    return error;
}

void QVCacheManager::appendText(std::string& out, const nlohmann::ordered_json& value) {
    // Text that is not valid UTF-8 gets replacement characters; with the default handler dump
    // would throw. The indent of -1 keeps everything on one line.
    out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Writes the outer object by hand, so that one record at a time is held as text instead of the
// whole list. Two records give {"content":[r0,r1],"date":d}, none gives {"content":[],"date":d}.
// readObject looks for "content" directly in the outer object, so the layouts must change
// together.
platform::Result<void> QVCacheManager::writeRecords(const std::string& key, std::size_t count,
                                                    const RecordAt& recordAt, double date) {
    detail::frameworkLog().info([&] { return "Do store cache " + key; });
    platform::Error error;
    const auto file = cacheFileURL(key);
    if (!file) {
        error = {ENOENT, "no application-group container"};
    } else {
        // Contacts and calls are the user's: owner only, and a crash leaves
        // the old cache or the new one whole.
        platform::AtomicFileWriter writer(*file);
        std::string piece = "{\"content\":[";
        for (std::size_t at = 0; at < count; ++at) {
            if (at > 0) piece += ',';
            appendText(piece, recordAt(at));
            writer.append(piece);
            piece.clear();
        }
        piece += "],\"date\":";
        appendText(piece, nlohmann::ordered_json(date));
        piece += '}';
        writer.append(piece);
        // Failed appends are not looked at in the loop; the result is decided here.
        if (const int code = writer.commit(); code == 0) return {};
        else error = {code, "the cache file cannot be written"};
    }
    detail::frameworkLog().error([&] { return "Error writing Cache " + error.message; });
    return error;
}

// Returns a copy made under the lock, so a later remember or invalidateCache does not disturb the
// caller's value.
std::optional<std::any> QVCacheManager::memory(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = cacheDictionary_.find(key);
    if (found == cacheDictionary_.end()) return std::nullopt;
    return found->second;
}

void QVCacheManager::remember(const std::string& key, std::any value) {
    std::lock_guard<std::mutex> lock(mutex_);
    cacheDictionary_.insert_or_assign(key, std::move(value));
}

void QVCacheManager::removeAllDotCacheFiles() {
    const auto container = options_.container ? options_.container() : std::nullopt;
    if (!container) return;
    std::error_code ec;
    fs::directory_iterator entries(*container / "cache", ec);
    if (ec) {
        detail::frameworkLog().error(ec.message());
        return;
    }
    // Paths are collected first and removed afterwards, because it is unspecified whether a
    // running directory iterator notices removals. Folders whose names end in ".cache" are left
    // alone.
    std::vector<fs::path> doomed;
    for (const auto& entry : entries) {
        if (entry.path().extension() == ".cache" && !entry.is_directory(ec)) doomed.push_back(entry.path());
    }
    for (const auto& file : doomed) fs::remove(file, ec);
}

// The files go first, without the lock, and then the dictionary. The two steps are not one unit:
// another thread can still find a remembered value while the files are being removed.
void QVCacheManager::invalidateCache() {
    removeAllDotCacheFiles();
    std::lock_guard<std::mutex> lock(mutex_);
    cacheDictionary_.clear();
}

// A failure of any kind becomes "no value", and the cache's date is dropped, so the caller cannot
// tell how old the list is. The next two methods do the same for their own keys.
std::optional<std::vector<Participant::Ptr>> QVCacheManager::lastCachedParticipants() {
    auto result = getCache<Participant>("ParticipantArray");
    if (!result) return std::nullopt;
    return std::move(result).value().content;
}

std::optional<std::vector<Kurzwahl::Ptr>> QVCacheManager::lastCachedKurzwahlen() {
    auto result = getCache<Kurzwahl>("kurzwahlArray");
    if (!result) return std::nullopt;
    return std::move(result).value().content;
}

std::optional<std::vector<VelistoFavorit::Ptr>> QVCacheManager::lastCachedFavoriten() {
    auto result = getCache<VelistoFavorit>("VelistoFavoritArray");
    if (!result) return std::nullopt;
    return std::move(result).value().content;
}

}  // namespace framework
