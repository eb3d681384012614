/*
 * Stores typed settings as one JSON file for each suite and reads them back through a cache. A
 * reader takes the object's mutex, has refreshLocked parse the file again if its identity changed,
 * and copies the value out. A writer goes through mutate, which also holds a lock file against
 * other processes, reads the file afresh, changes a copy of the values and replaces the file by a
 * rename. Parsing runs through ContentsReader, which hands complete entries to decode one at a
 * time. A file that is not fully understood is marked in the cache and moved aside before the next
 * write.
 */
#include "platform/DefaultsSuite.h"

#include "platform/Base64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "platform/RuntimeLog.h"

namespace platform {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kFormat = "calvoria-defaults";
constexpr int kVersion = 1;
// Deepest nesting of JSON containers inside one entry; deeper entries are
// refused (decoding is recursive, and a hostile file must not exhaust the
// stack).
constexpr int kMaxEntryDepth = 256;
// JSON depth of an entry's own value: root object, "values" object, entry.
constexpr int kEntryDepth = 2;
// "<file>.tmp.<pid>.<n>": a write in progress, or left by a killed one.
constexpr const char* kTemporaryInfix = ".tmp.";

// --- base64 for data entries ------------------------------------------------

DefaultsValue::Data fromBase64(const std::string& in) {
    auto bytes = base64Decode(in);
    // The throw reaches finishEntry, which lists the entry as bad and goes on with the next one.
    if (!bytes) throw std::runtime_error("bad base64");
    return std::move(*bytes);
}

// --- stored form: every value tagged with its kind -------------------------

json encode(const DefaultsValue& v) {
    // The tag keeps kinds apart that JSON alone would blur: integer 1 becomes {"integer":1} and
    // true becomes {"bool":true}. Containers tag their elements too, so the array [true, "a"]
    // becomes {"array":[{"bool":true},{"string":"a"}]}. Each nested container thus costs two JSON
    // levels, which counts towards kMaxEntryDepth.
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, DefaultsValue::Data>) {
                return json{{"data", base64Encode(x)}};
            } else if constexpr (std::is_same_v<T, std::string>) {
                return json{{"string", x}};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return json{{"integer", x}};
            } else if constexpr (std::is_same_v<T, double>) {
                return json{{"real", x}};
            } else if constexpr (std::is_same_v<T, bool>) {
                return json{{"bool", x}};
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                json a = json::array();
                for (const auto& e : x) a.push_back(encode(e));
                return json{{"array", std::move(a)}};
            } else {
                json d = json::object();
                for (const auto& [k, e] : x) d[k] = encode(e);
                return json{{"dictionary", std::move(d)}};
            }
        },
        v.storage());
}

// The inverse of encode. Anything unexpected throws, from here or from the JSON library's typed
// getters, and one bad element deep inside a container therefore refuses the whole entry. It
// recurses once per nested value, so the caller must have bounded the depth.
DefaultsValue decode(const json& j) {
    // Exactly one member is required: with none there is no tag to read, and with two the kind
    // would be ambiguous.
    if (!j.is_object() || j.size() != 1) throw std::runtime_error("entry is not a tagged value");
    const auto it = j.begin();
    const std::string& tag = it.key();
    const json& x = it.value();
    if (tag == "data") return fromBase64(x.get<std::string>());
    if (tag == "string") return x.get<std::string>();
    if (tag == "integer") return x.get<std::int64_t>();
    if (tag == "real") {
        if (!x.is_number()) throw std::runtime_error("real is not a number");
        return x.get<double>();
    }
    if (tag == "bool") return x.get<bool>();
    if (tag == "array") {
        DefaultsValue::Array a;
        // get_ref throws when the value is not an array, so {"array":5} is refused rather than
        // read as an empty list.
        for (const auto& e : x.get_ref<const json::array_t&>()) a.push_back(decode(e));
        return a;
    }
    if (tag == "dictionary") {
        DefaultsValue::Dictionary d;
        for (const auto& [k, e] : x.get_ref<const json::object_t&>()) d.emplace(k, decode(e));
        return d;
    }
    throw std::runtime_error("unknown value kind \"" + tag + "\"");
}

// A key as it may be quoted in a report: printable, and short.
std::string quotedKey(const std::string& key) {
    std::string out;
    // Control characters and line breaks become '?', so a key from a damaged file cannot split a
    // report over several lines. A key of 100 bytes shows its first 80 and then "...".
    for (char c : key.substr(0, 80)) out.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    if (key.size() > 80) out += "...";
    return "\"" + out + "\"";
}

// What a read of the file found. Entries are decoded one by one as the
// parser completes them: a bad entry costs only itself, and a file cut short
// keeps the entries before the cut.
struct FileContents {
    DefaultsValue::Dictionary values;
    // Names of entries that did not decode, in file order; a key that occurs twice can be listed
    // twice.
    std::vector<std::string> badEntries;
    std::optional<std::size_t> damagedAt;  // byte offset of a syntax error
    // The format and version are kept as raw JSON, since a file may hold the wrong type there;
    // refreshLocked checks the type before using them.
    std::optional<json> format;
    std::optional<json> version;
    bool valuesSeen = false;
};

// Reads the file's parse events: the format and version, and each entry of
// "values" built and decoded as soon as it ends. The JSON library's parse
// callback did this too, but it searched a container's earlier members each
// time one of them ended, so one long list in an entry took minutes; and a
// number too large for a double escaped it as an exception.
class ContentsReader {
public:
    // The count of open containers steers everything. For {"values":{"a":{"integer":5}}} the key
    // "values" arrives at count 1 and "a" at count 2; the object after "a" starts a builder,
    // "integer" and 5 go to that builder at count 3, and the closing brace that brings the count
    // back to 2 finishes the entry.
    explicit ContentsReader(FileContents& out) : out_(out) {}

    bool null() { return value(json(nullptr)); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(json::number_integer_t v) { return value(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(json(v)); }
    bool string(json::string_t& v) { return value(json(std::move(v))); }
    bool binary(json::binary_t&) { return true; }  // not in JSON text

    bool key(json::string_t& k) {
        const std::size_t depth = open_;
        if (skipping()) return true;
        if (depth == 1) {
            topKey_ = k;
        } else if (inValues(depth) && depth == kEntryDepth) {
            // A new entry clears the depth mark, so one entry nested too deeply does not cause the
            // next to be refused.
            entry_ = k;
            entryTooDeep_ = false;
        } else if (builder_) {
            builder_->key(k);
        }
        return true;
    }
    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(true); }
    bool end_array() { return end(false); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        // Returning false stops the parse. An entry still being built is dropped without being
        // listed as bad, while those finished earlier stay in the result.
        out_.damagedAt = position;
        return false;
    }

private:
    // The depth test matters because topKey_ stays "values" while the "values" object itself opens
    // and closes at depth 1.
    bool inValues(std::size_t depth) const { return topKey_ == "values" && depth >= kEntryDepth; }
    bool skipping() const { return skipFrom_ != 0; }

    bool value(json v) {
        const std::size_t depth = open_;
        if (skipping()) return true;
        if (depth == 1) {
            if (topKey_ == "format") out_.format = v;
            if (topKey_ == "version") out_.version = v;
            return true;
        }
        if (!inValues(depth)) return true;
        if (depth == kEntryDepth) {
            // A bare scalar directly under "values" has no tag; it is passed on all the same, so
            // that decode refuses it and its key is reported.
            finishEntry(std::move(v));
            return true;
        }
        if (builder_) addTo(*builder_, std::move(v));
        return true;
    }

    bool start(bool object) {
        const std::size_t depth = open_++;
        if (skipping()) return true;
        // Set just for an object: a file whose "values" is a list or a number does not count as
        // having entries.
        if (object && depth == 1 && topKey_ == "values") out_.valuesSeen = true;
        // The limit is 2 + 256 = 258. An entry's own container opens at depth 2, so 257 containers
        // may nest: 128 arrays around one scalar need 2 * 128 + 1 = 257 and still fit, and the
        // next level at depth 259 is skipped.
        if (depth > std::size_t(kEntryDepth + kMaxEntryDepth)) {
            // Not built: the entry is refused, and decoding it would recurse
            // without bound.
            if (inValues(depth)) entryTooDeep_ = true;
            // open_ already includes this container. If it is 260 here, containers inside raise it
            // further, and skipping ends when this one closes and the count falls to 259.
            skipFrom_ = open_;
            return true;
        }
        if (!inValues(depth)) return true;
        if (depth == kEntryDepth) {
            entryValue_ = json();
            // The builder writes into entryValue_ by reference, so that member must stay in place
            // until the builder is reset.
            builder_.emplace(entryValue_, /*allow_exceptions=*/true);
        }
        // The size argument of -1 is the library's way to say that the element count is not known,
        // as is usual for JSON text.
        if (builder_) object ? builder_->start_object(std::size_t(-1)) : builder_->start_array(std::size_t(-1));
        return true;
    }

    bool end(bool object) {
        const std::size_t depth = --open_;
        if (skipping()) {
            // The closing event of the skipped container is swallowed as well, because the builder
            // never saw it open.
            if (open_ < skipFrom_) skipFrom_ = 0;
            return true;
        }
        if (!inValues(depth) || !builder_) return true;
        object ? builder_->end_object() : builder_->end_array();
        if (depth == kEntryDepth) {
            // The builder is dropped before its target is moved away, since it still points into
            // it.
            builder_.reset();
            finishEntry(std::move(entryValue_));
        }
        return true;
    }

    void finishEntry(json value) {
        bool decoded = false;
        if (!entryTooDeep_) {
            try {
                // When a key is repeated, the last occurrence that decodes wins; a later bad one
                // leaves the earlier value in place.
                out_.values.insert_or_assign(entry_, decode(value));
                decoded = true;
            } catch (const std::exception&) {
            }
        }
        // Reached both for a failed decode and for an entry nested too deeply, which is never
        // handed to decode.
        if (!decoded) out_.badEntries.push_back(entry_);
    }

    // Replays a scalar as the event it came from, so that value() can serve all the scalar
    // callbacks. Containers do not pass here; null takes the default branch.
    static void addTo(nlohmann::detail::json_sax_dom_parser<json>& builder, json v) {
        switch (v.type()) {
        case json::value_t::boolean: builder.boolean(v.get<bool>()); break;
        case json::value_t::number_integer: builder.number_integer(v.get<json::number_integer_t>()); break;
        case json::value_t::number_unsigned: builder.number_unsigned(v.get<json::number_unsigned_t>()); break;
        case json::value_t::number_float: builder.number_float(v.get<json::number_float_t>(), {}); break;
        case json::value_t::string: builder.string(v.get_ref<json::string_t&>()); break;
        default: builder.null();
        }
    }

    FileContents& out_;
    std::size_t open_ = 0;
    std::size_t skipFrom_ = 0;  // the open count inside a container that is not built
    std::string topKey_;
    std::string entry_;
    bool entryTooDeep_ = false;
    json entryValue_;
    std::optional<nlohmann::detail::json_sax_dom_parser<json>> builder_;
};

FileContents readContents(const std::string& text) {
    FileContents out;
    ContentsReader reader(out);
    // The parser's result is not needed, as a failure has already been recorded in damagedAt.
    json::sax_parse(text, &reader);
    return out;
}

// Looks through arrays and dictionaries at any depth. JSON has no infinity or NaN: the library
// would write null for them, and decode would then refuse the entry on the next read.
bool finiteEverywhere(const DefaultsValue& v) {
    if (auto d = v.get<double>()) return std::isfinite(*d);
    if (auto a = v.get<DefaultsValue::Array>()) {
        for (const auto& e : *a)
            if (!finiteEverywhere(e)) return false;
    }
    if (auto m = v.get<DefaultsValue::Dictionary>()) {
        for (const auto& [k, e] : *m)
            if (!finiteEverywhere(e)) return false;
    }
    return true;
}

std::string numberText(double d) {
    // The shortest text that reads back as the same double, independent of the locale: 0.1 gives
    // "0.1" and 1.0 gives "1". It takes far less than 64 characters.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative char values.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// --- the process-wide registry: one object per file --------------------------

std::shared_ptr<DefaultsSuite> forFile(const fs::path& file, std::function<std::shared_ptr<DefaultsSuite>()> make) {
    // Both objects are left on the heap for good, so a suite can still be asked for while static
    // objects are being destroyed.
    static auto* mutex = new std::mutex();
    static auto* suites = new std::map<fs::path, std::weak_ptr<DefaultsSuite>>();
    std::lock_guard<std::mutex> lock(*mutex);
    auto& slot = (*suites)[file];
    // The map holds weak references: a suite lives as long as its users keep it, and is made anew
    // afterwards. Making it under the lock keeps two threads from creating two objects, with
    // separate caches and mutexes, for one file. The make function must not call forFile itself,
    // as the mutex is not recursive.
    if (auto existing = slot.lock()) return existing;
    auto made = make();
    slot = made;
    return made;
}

std::string errnoText(int e) { return std::strerror(e); }

// write may take less than it was given: if 4 of 10 bytes are accepted, the loop goes on with the
// remaining 6. An interrupted call is repeated, and an empty text succeeds at once.
Result<void> writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{errno, "write failed: " + errnoText(errno)};
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

// The identity of the file as last read: a rename-replace changes the inode,
// an in-place edit the size or times.
struct DefaultsSuite::Signature {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static Signature of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const Signature& o) const {
        // The change time is compared too, because an edit that sets the modification time back
        // still moves it.
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct DefaultsSuite::Cache {
    // Set to false to force the next refreshLocked to read the file even if its signature is
    // unchanged.
    bool loaded = false;
    std::optional<Signature> signature;  // none: the file did not exist
    DefaultsValue::Dictionary values;
    // Set when the file holds more than `values` says (damaged, or written
    // by a newer program): the next write first moves it aside under this
    // name part ("corrupt", "version-2"), so nothing is lost by rewriting.
    std::optional<std::string> keepAside;
};

DefaultsSuite::DefaultsSuite(Key, fs::path file) : file_(std::move(file)), cache_(std::make_unique<Cache>()) {}
// Defined here because Cache is an incomplete type in the header and the unique_ptr must see all
// of it to delete it.
DefaultsSuite::~DefaultsSuite() = default;

// Without a group container this falls back to the user's data folder, whereas suite() returns
// null in that case.
std::shared_ptr<DefaultsSuite> DefaultsSuite::standard() {
    auto container = appGroupContainer("Calvoria");
    fs::path file = container ? *container / "Preferences" / "standard.json"
                              : xdgDataHome() / "Calvoria" / "Preferences" / "standard.json";
    return atPath(file);
}

std::shared_ptr<DefaultsSuite> DefaultsSuite::suite(std::string_view name) {
    auto container = appGroupContainer(name);
    if (!container) {
        RuntimeLog::error("defaults suite \"" + std::string(name) + "\": no application-group container");
        return nullptr;
    }
    return atPath(*container / "Preferences" / (std::string(name) + ".json"));
}

std::shared_ptr<DefaultsSuite> DefaultsSuite::atPath(const fs::path& file) {
    // The registry compares paths as text, so "prefs/../a.json" and "a.json" must first become the
    // same absolute path to share one object. Symbolic links are not resolved.
    fs::path normal = fs::absolute(file).lexically_normal();
    return forFile(normal, [&] { return std::make_shared<DefaultsSuite>(Key{}, normal); });
}

void DefaultsSuite::setErrorHandler(ErrorHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onError_ = std::move(handler);
}

// Called with mutex_ held, by refreshLocked and mutate. The error handler must therefore not read,
// write or set a handler on the same suite, or it would deadlock.
void DefaultsSuite::report(const std::string& message) {
    RuntimeLog::error(message);
    if (onError_) onError_(message);
}

// Reads the file again when it changed since the last read. Readers need no
// lock: writers replace the file by a rename, so a read sees a whole file.
void DefaultsSuite::refreshLocked() {
    fileChecks_.fetch_add(1, std::memory_order_relaxed);
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is the normal state of a new suite: it reads as empty and is not
        // reported.
        if (errno != ENOENT) report("defaults suite " + file_.string() + ": cannot read: " + errnoText(errno));
        cache_->loaded = true;
        cache_->signature.reset();
        cache_->values.clear();
        cache_->keepAside.reset();
        return;
    }
    struct stat st {};
    ::fstat(fd, &st);
    // The signature is taken from the open descriptor and not from the path, so it belongs to the
    // bytes read below even if a writer replaces the file meanwhile.
    auto sig = Signature::of(st);
    if (cache_->loaded && cache_->signature && *cache_->signature == sig) {
        ::close(fd);
        return;
    }
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The signature is stored before the content is judged, so a damaged file is reported once and
    // not again on each read while it stays the same.
    cache_->loaded = true;
    cache_->signature = sig;
    cache_->keepAside.reset();
    const std::string name = "defaults suite " + file_.string();

    FileContents contents = readContents(text);
    const bool isDefaultsFile = contents.format && contents.format->is_string() && *contents.format == kFormat;
    // Rejects a file with a wrong format, or with neither a format nor a "values" object. When
    // just the format is missing but "values" is there, the entries are still used.
    if (!isDefaultsFile && (contents.format || !contents.valuesSeen)) {
        cache_->values.clear();
        cache_->keepAside = "corrupt";
        if (contents.damagedAt) {
            report(name + " is corrupt at byte " + std::to_string(*contents.damagedAt) +
                   " (read as empty, kept until the next write)");
        } else {
            report(name + " is not a defaults file (read as empty, kept until the next write)");
        }
        return;
    }
    cache_->values = std::move(contents.values);
    // With kVersion 1, a file of version 2 is read as far as it decodes and marked "version-2".
    if (contents.version && contents.version->is_number_integer() && contents.version->get<std::int64_t>() > kVersion) {
        // A newer program's file: what this one knows is read; the file is
        // never rewritten without keeping the original.
        cache_->keepAside = "version-" + std::to_string(contents.version->get<std::int64_t>());
        report(name + " was written by a newer version (" + std::to_string(contents.version->get<std::int64_t>()) +
               "): known entries are read, the file is kept aside before the next write");
    } else if (contents.version != json(kVersion) && !contents.damagedAt) {
        // Covers a version that is missing, of the wrong type or below 1. A damaged file is left
        // to the next check: the version is written last, so a cut usually loses it and a second
        // report would add nothing.
        cache_->keepAside = "corrupt";
        report(name + " has no valid version: its entries are read, the file is kept aside before the next write");
    }
    if (contents.damagedAt) {
        // Keeps a "version-2" mark set above, so the moved file's name still tells that it came
        // from a newer program.
        cache_->keepAside = cache_->keepAside.value_or("corrupt");
        report(name + " is cut short or damaged at byte " + std::to_string(*contents.damagedAt) + ": the " +
               std::to_string(cache_->values.size()) + " entries before it are read, the file is kept aside before "
               "the next write");
    }
    if (!contents.badEntries.empty()) {
        // Skipped entries are absent from the cached values, so the next write would lose them if
        // the file were not kept.
        if (!cache_->keepAside) cache_->keepAside = "corrupt";
        std::string keys;
        for (const auto& key : contents.badEntries) keys += (keys.empty() ? "" : ", ") + quotedKey(key);
        report(name + ": entries that cannot be read are skipped: " + keys);
    }
}

// Every change goes through here with mutex_ held by the caller. The result is success once the
// new file is in place, or at once when nothing changed; errors are reported and returned.
Result<void> DefaultsSuite::mutate(const std::function<void(DefaultsValue::Dictionary&)>& change) {
    std::error_code ec;
    // The lock is on a file of its own because the data file is replaced by each write, and a lock
    // on it would stay with the old inode.
    const fs::path lockFile = file_.string() + ".lock";
    auto lock = FileLock::acquire(lockFile);
    // The folder is made when it is missing, not looked at on every change.
    if (!lock && lock.error().code == ENOENT) {
        platform::createPrivateFolders(file_.parent_path(), ec);
        if (ec) {
            Error err{ec.value(), "defaults suite " + file_.string() + ": cannot create its folder: " + ec.message()};
            report(err.message);
            return err;
        }
        // One more try, now that the folder exists; any other error from the first attempt goes
        // straight to the report below.
        lock = FileLock::acquire(lockFile);
    }
    if (!lock) {
        report("defaults suite " + file_.string() + ": " + lock.error().message);
        return lock.error();
    }
    // Under the lock: start from what other processes wrote.
    cache_->loaded = false;
    refreshLocked();
    // The change is made on a copy, so that it can be compared with the stored values and the
    // cache is not altered when the write fails.
    DefaultsValue::Dictionary values = cache_->values;
    change(values);
    // Storing what the file already holds would only cost two syncs (a
    // setting cleared again on every call update, on the SIP worker).
    if (!cache_->keepAside && values == cache_->values) return {};
    removeStaleTemporaries();
    if (cache_->keepAside) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        // Gives names such as "standard.json.version-2-" followed by the milliseconds since 1970,
        // so that files kept at different times do not replace each other.
        fs::path aside = file_.string() + "." + *cache_->keepAside + "-" + std::to_string(ms);
        fs::rename(file_, aside, ec);
        // Without the original saved, the write is given up: returning here keeps the file that
        // was only partly understood.
        if (ec) {
            Error err{ec.value(), "defaults suite " + file_.string() + " cannot be moved aside: " + ec.message() +
                                      "; not overwritten"};
            report(err.message);
            return err;
        }
        report("defaults suite " + file_.string() + ": the original file was moved to " + aside.string());
        cache_->keepAside.reset();
    }

    // The library sorts object members by key, so the text holds "format", "values" and then
    // "version", whatever the order here.
    json root{{"format", kFormat}, {"version", kVersion}, {"values", json::object()}};
    for (const auto& [k, v] : values) root["values"][k] = encode(v);
    const std::string text = root.dump();

    static std::atomic<unsigned> counter{0};
    // The process id separates programs and the counter separates writes within this one, across
    // all suites. The name must start with the prefix that removeStaleTemporaries looks for, in
    // the same folder, as a rename cannot cross file systems.
    fs::path tmp = file_.string() + kTemporaryInfix + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        Error err{errno, "defaults suite " + file_.string() + ": cannot create " + tmp.string() + ": " + errnoText(errno)};
        report(err.message);
        return err;
    }
    auto written = writeAll(fd, text);
    // The data is synced before the rename; otherwise a power loss could leave the final name on a
    // file without its content.
    bool synced = written && ::fsync(fd) == 0;
    // Saved at once, because close may overwrite errno.
    int syncErr = errno;
    ::close(fd);
    if (!synced || ::rename(tmp.c_str(), file_.c_str()) != 0) {
        // If the sync succeeded, it was the rename that failed and errno is still its own;
        // otherwise the saved code applies. It must be read before unlink changes it.
        Error err = !written ? written.error() : Error{synced ? errno : syncErr, "cannot store the file"};
        err.message = "defaults suite " + file_.string() + ": " + err.message + " (" + errnoText(err.code) + ")";
        ::unlink(tmp.c_str());
        report(err.message);
        return err;
    }
    // Syncing the folder makes the rename itself durable. This is best effort: the new file is
    // already in place, so a failure here is not an error.
    int dirFd = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    struct stat st {};
    // Taken after the rename, which can alter the change time; a signature from before could
    // differ and make the next read parse the file just written.
    if (::stat(file_.c_str(), &st) == 0) {
        cache_->signature = Signature::of(st);
        cache_->values = std::move(values);
        cache_->loaded = true;
    } else {
        cache_->loaded = false;
    }
    return {};
}

// With the write lock held no other write is in progress: every temporary
// file of this suite is a killed writer's leftover.
void DefaultsSuite::removeStaleTemporaries() {
    const std::string prefix = file_.filename().string() + kTemporaryInfix;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file_.parent_path(), ec)) {
        // rfind with position 0 tests whether the name starts with the prefix, so the temporaries
        // of other suites in the folder are left alone.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path(), ec);
    }
}

Result<void> DefaultsSuite::set(std::string_view key, DefaultsValue value) {
    // Checked before any lock is taken, so a refused value does not touch the file.
    if (!finiteEverywhere(value)) {
        return Error{EINVAL, "defaults suite: a value for \"" + std::string(key) + "\" is not a finite number"};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return mutate([&](DefaultsValue::Dictionary& values) { values[std::string(key)] = std::move(value); });
}

Result<void> DefaultsSuite::remove(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing a key that is not there leaves the values equal, and mutate then returns without
    // writing.
    return mutate([&](DefaultsValue::Dictionary& values) { values.erase(std::string(key)); });
}

DefaultsValue::Dictionary DefaultsSuite::dictionaryRepresentation() {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshLocked();
    return cache_->values;
}

std::optional<DefaultsValue> DefaultsSuite::object(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshLocked();
    auto it = cache_->values.find(std::string(key));
    if (it == cache_->values.end()) return std::nullopt;
    // A copy is returned, so the caller's value stays valid when the cache is later replaced.
    return it->second;
}

std::optional<DefaultsValue::Data> DefaultsSuite::data(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    // Raw data is not converted: a string or number under this key gives none.
    if (auto d = v->get<DefaultsValue::Data>()) return *d;
    return std::nullopt;
}

std::optional<std::string> DefaultsSuite::string(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    return stringOf(*v);
}

// Scalars convert to text: 5 gives "5" and true gives "1". Data, arrays and dictionaries give
// none.
std::optional<std::string> DefaultsSuite::stringOf(const DefaultsValue& value) {
    if (auto s = value.get<std::string>()) return *s;
    if (auto i = value.get<std::int64_t>()) return std::to_string(*i);
    if (auto d = value.get<double>()) return numberText(*d);
    if (auto b = value.get<bool>()) return std::string(*b ? "1" : "0");
    return std::nullopt;
}

std::optional<std::int64_t> DefaultsSuite::integer(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto i = v->get<std::int64_t>()) return *i;
    if (auto b = v->get<bool>()) return *b ? 1 : 0;
    if (auto d = v->get<double>()) {
        // The fraction is cut off, so 3.9 gives 3 and -3.9 gives -3. The bounds lie just inside
        // the 64-bit range, about 9.223e18, because casting a double beyond it is undefined.
        if (std::isfinite(*d) && *d >= -9.2e18 && *d <= 9.2e18) return static_cast<std::int64_t>(*d);
        return std::nullopt;
    }
    if (auto s = v->get<std::string>()) {
        std::int64_t out = 0;
        auto r = std::from_chars(s->data(), s->data() + s->size(), out);
        // The whole text must be the number: "42" gives 42, while "42px", " 42" and "+42" give
        // none, as does a number too large for 64 bits.
        if (r.ec == std::errc() && r.ptr == s->data() + s->size() && !s->empty()) return out;
    }
    return std::nullopt;
}

std::optional<double> DefaultsSuite::real(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto d = v->get<double>()) return *d;
    // Integers beyond 2 to the power 53 may be rounded to the nearest double.
    if (auto i = v->get<std::int64_t>()) return static_cast<double>(*i);
    if (auto b = v->get<bool>()) return *b ? 1.0 : 0.0;
    if (auto s = v->get<std::string>()) {
        double out = 0;
        auto r = std::from_chars(s->data(), s->data() + s->size(), out);
        if (r.ec == std::errc() && r.ptr == s->data() + s->size() && !s->empty()) return out;
    }
    return std::nullopt;
}

std::optional<bool> DefaultsSuite::boolean(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto b = v->get<bool>()) return *b;
    if (auto i = v->get<std::int64_t>()) return *i != 0;
    if (auto d = v->get<double>()) return *d != 0.0;
    if (auto s = v->get<std::string>()) {
        auto t = lower(*s);
        // Text is matched against these words in any letter case, so "YES" is true. Text "2" gives
        // none, although the integer 2 counts as true above.
        if (t == "true" || t == "yes" || t == "1") return true;
        if (t == "false" || t == "no" || t == "0") return false;
    }
    return std::nullopt;
}

}  // namespace platform
