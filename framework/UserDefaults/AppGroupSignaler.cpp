#include "framework/UserDefaults/AppGroupSignaler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#include "FrameworkLog.h"
#include "VIDodidOvar/Sha256.h"
#include "platform/FileWatcher.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"

namespace framework {
namespace {

constexpr qvlogging::LogSource kSignalSource{"signal()", "AppGroupSignaler", 0};
constexpr qvlogging::LogSource kObserverSource{"init(path:fileName:uuid:block:)", "AppGroupSignaler", 0};
constexpr qvlogging::LogSource kDeinitSource{"deinit", "AppGroupSignaler", 0};

qvlogging::Logger* log() { return &framework::detail::frameworkLog(); }

// A random UUID in its standard upper-case text form (version 4). It only
// tells one observer from another in the log, so a generator seeded once per
// thread serves; opening the system's random device for each of the hundred
// settings made at start cost more than the settings themselves.
std::string randomUuid() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t r = generator();
        std::memcpy(b + i, &r, 8);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    return out;
}

// Seconds since 1970 as the shortest text that reads back to the same double.
std::string nowText() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, seconds);
    return std::string(buf, r.ptr);
}

// An exclusive flock on a folder for the duration of a scope.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

namespace {
std::filesystem::path signalFolder(const std::filesystem::path& container, const std::string& hash) {
    return container / "signals" / hash;
}
}  // namespace

std::filesystem::path AppGroupSignaler::folderFor(const std::filesystem::path& container, std::string_view name) {
    return signalFolder(container, vidodidovar::sha256String(name));
}

namespace {
// The signalers made while the watches are held, until they are armed.
struct HeldWatches {
    std::mutex mutex;
    bool holding = false;
    std::vector<std::weak_ptr<AppGroupSignaler>> signalers;
};

HeldWatches& heldWatches() {
    static auto* held = new HeldWatches();  // used by signalers made and armed until the process ends
    return *held;
}

bool ensureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) return true;
    platform::createPrivateFolders(folder, ec);
    return !ec;
}
}  // namespace

std::shared_ptr<AppGroupSignaler> AppGroupSignaler::create(std::string_view name, Block block,
                                                           const std::optional<std::filesystem::path>& container) {
    if (!container) return nullptr;
    const auto hash = vidodidovar::sha256String(name);
    const auto folder = signalFolder(*container, hash);
    auto signaler = std::make_shared<AppGroupSignaler>(Key{}, (folder / hash).string(), randomUuid());
    {
        auto& held = heldWatches();
        std::lock_guard<std::mutex> lock(held.mutex);
        if (held.holding) {
            signaler->heldBlock_ = std::move(block);
            held.signalers.push_back(signaler);
            return signaler;
        }
    }
    if (!signaler->arm(std::move(block))) return nullptr;
    return signaler;
}

bool AppGroupSignaler::arm(Block block) {
    const auto folder = std::filesystem::path(url_).parent_path();
    if (!ensureFolder(folder)) return false;
    armed_ = true;
    // Kept as plain texts: a path also keeps each of its parts apart, and
    // with a hundred settings watched for the whole run that came to 200 KB.
    auto watch = platform::FileWatcher::shared().watch(folder, [folder = folder.string(), block = std::move(block)] {
        log()->info([&] { return "something changed in Folder " + folder; }, kObserverSource);
        if (block) block();
    });
    if (watch) {
        watch_ = std::move(watch.value());
        observing_ = true;
        log()->info("created DB-Observer " + uuid_, kObserverSource);
    } else {
        // Signals still go out; this process just does not hear others.
        log()->error("cannot watch " + folder.string() + " for setting changes: " + watch.error().message,
                     kObserverSource);
    }
    return true;
}

void AppGroupSignaler::holdWatches() {
    auto& held = heldWatches();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.holding = true;
}

bool AppGroupSignaler::holdingWatches() {
    auto& held = heldWatches();
    std::lock_guard<std::mutex> lock(held.mutex);
    return held.holding;
}

void AppGroupSignaler::armHeldWatches() {
    std::vector<std::weak_ptr<AppGroupSignaler>> signalers;
    {
        auto& held = heldWatches();
        std::lock_guard<std::mutex> lock(held.mutex);
        held.holding = false;
        signalers.swap(held.signalers);
    }
    std::vector<Block> rereads;
    for (auto& weak : signalers) {
        auto signaler = weak.lock();
        if (!signaler) continue;
        Block block = std::move(signaler->heldBlock_);
        if (!signaler->arm(block)) {
            log()->error("cannot make " + std::filesystem::path(signaler->url_).parent_path().string() +
                             " for setting changes",
                         kObserverSource);
            continue;
        }
        if (block) rereads.push_back(std::move(block));
    }
    // Whatever another process signalled while the watch was held is read
    // now, where the watch's own calls run.
    if (!rereads.empty())
        platform::GlobalQueue::async([rereads = std::move(rereads)] {
            for (const auto& block : rereads) block();
        });
}

AppGroupSignaler::AppGroupSignaler(Key, std::string url, std::string uuid)
    : url_(std::move(url)), uuid_(std::move(uuid)) {}

AppGroupSignaler::~AppGroupSignaler() {
    if (observing_) {
        watch_.cancel();
        log()->info("DB-Observer closed file descriptor " + uuid_, kDeinitSource);
    }
}

void AppGroupSignaler::signal() {
    log()->info("sending signal", kSignalSource);
    const std::filesystem::path url(url_);
    const auto folder = url.parent_path();
    // A held signaler's folder is made when it is armed, or here when it
    // signals first.
    if (!armed_) ensureFolder(folder);
    FolderLock lock(folder);
    if (!lock.locked()) {
        log()->error("cannot lock " + folder.string() + " to signal a setting change: " + std::strerror(errno),
                     kSignalSource);
        // Toggle anyway: a signal without coordination still reaches the others.
    }
    std::error_code ec;
    if (std::filesystem::exists(url, ec)) {
        if (!std::filesystem::remove(url, ec) && ec) {
            log()->error("cannot remove signal file " + url_ + ": " + ec.message(), kSignalSource);
        }
        return;
    }
    const std::string text = nowText();
    int fd = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log()->error("cannot write signal file " + url_ + ": " + std::strerror(errno), kSignalSource);
        return;
    }
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) log()->error("cannot write signal file " + url_ + ": " + std::strerror(errno), kSignalSource);
    ::close(fd);
}

}  // namespace framework
