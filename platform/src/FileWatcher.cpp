#include "platform/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ThreadName.h"
#include "platform/GlobalQueue.h"
#include "platform/RuntimeLog.h"

namespace platform {
namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// One watch's callback: runs on the global queue, merged and one at a time.
class Observer : public std::enable_shared_from_this<Observer> {
public:
    explicit Observer(FileWatcher::Callback cb) : callback_(std::move(cb)) {}

    void signal() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return;
        if (scheduled_ || running_) {
            dirty_ = true;  // merged into the pending or a follow-up call
            return;
        }
        scheduled_ = true;
        GlobalQueue::async([self = shared_from_this()] { self->run(); });
    }

    void cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        // Waits for a callback running on another thread; from inside the
        // callback the recursive lock lets this pass.
        FileWatcher::Callback drop;
        {
            std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
            if (depth_ == 0) drop = std::move(callback_);
        }
    }

private:
    void run() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                scheduled_ = false;
                dirty_ = false;
                if (cancelled_) return;
                running_ = true;
            }
            {
                std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
                bool cancelled;
                {
                    std::lock_guard<std::mutex> l(mutex_);
                    cancelled = cancelled_;
                }
                if (!cancelled && callback_) {
                    ++depth_;
                    try {
                        callback_();
                    } catch (const std::exception& e) {
                        RuntimeLog::error(std::string("folder watch callback threw: ") + e.what());
                    } catch (...) {
                        RuntimeLog::error("folder watch callback threw a non-standard exception");
                    }
                    --depth_;
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            if (!dirty_ || cancelled_) return;
        }
    }

    std::mutex mutex_;
    bool scheduled_ = false;
    bool running_ = false;
    bool dirty_ = false;
    bool cancelled_ = false;

    std::recursive_mutex callbackMutex_;
    int depth_ = 0;
    FileWatcher::Callback callback_;
};

}  // namespace

struct FileWatcher::State {
    struct Watch {
        std::string folder;
        std::set<std::uint64_t> observers;
    };

    mutable std::mutex mutex;
    int fd = -1;
    bool threadStarted = false;
    std::map<int, Watch> watches;  // by inotify watch descriptor
    std::map<std::uint64_t, std::pair<int, std::shared_ptr<Observer>>> observers;
    std::uint64_t nextId = 1;

    bool ensureInstance(Error& error) {
        if (fd >= 0) return true;
        fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            error = Error{e, std::string("cannot create the inotify instance: ") + std::strerror(e)};
            return false;
        }
        if (!threadStarted) {
            threadStarted = true;
            std::thread([this, fd = fd] { readLoop(fd); }).detach();
        }
        return true;
    }

    void readLoop(int inotifyFd) {
        detail::nameThisThread("calvoria-inotify");
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                RuntimeLog::error(std::string("inotify read failed: ") + std::strerror(errno));
                return;
            }
            std::set<int> changed;
            bool overflow = false;
            std::vector<int> gone;
            for (ssize_t off = 0; off < n;) {
                auto* ev = reinterpret_cast<inotify_event*>(buffer + off);
                if (ev->mask & IN_Q_OVERFLOW) overflow = true;
                if (ev->wd >= 0) changed.insert(ev->wd);
                if (ev->mask & IN_IGNORED) gone.push_back(ev->wd);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
            dispatch(changed, overflow, gone);
        }
    }

    void dispatch(const std::set<int>& changed, bool overflow, const std::vector<int>& gone) {
        std::vector<std::shared_ptr<Observer>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& [id, entry] : observers) {
                if (overflow || changed.count(entry.first)) targets.push_back(entry.second);
            }
            // The kernel dropped these watches (folder removed): forget them,
            // so that a cancel never removes a reused descriptor.
            for (int wd : gone) {
                auto it = watches.find(wd);
                if (it == watches.end()) continue;
                for (auto id : it->second.observers) {
                    auto o = observers.find(id);
                    if (o != observers.end()) o->second.first = -1;
                }
                watches.erase(it);
            }
        }
        for (auto& o : targets) o->signal();
    }

    void remove(std::uint64_t id) {
        std::shared_ptr<Observer> observer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = observers.find(id);
            if (it == observers.end()) return;
            int wd = it->second.first;
            observer = it->second.second;
            observers.erase(it);
            auto w = watches.find(wd);
            if (w != watches.end()) {
                w->second.observers.erase(id);
                if (w->second.observers.empty()) {
                    inotify_rm_watch(fd, wd);
                    watches.erase(w);
                }
            }
        }
        observer->cancel();
    }
};

FileWatcher::FileWatcher() : state_(std::make_shared<State>()) {}

FileWatcher& FileWatcher::shared() {
    static auto* watcher = new FileWatcher();  // with its thread, lives until the process ends
    return *watcher;
}

Result<Cancellable> FileWatcher::watch(const std::filesystem::path& folder, Callback callback) {
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        Error error;
        if (!state_->ensureInstance(error)) return error;
        int wd = inotify_add_watch(state_->fd, folder.c_str(), kMask);
        if (wd < 0) {
            int e = errno;
            std::string why = e == ENOSPC ? "the inotify watch limit is reached" : std::strerror(e);
            return Error{e, "cannot watch " + folder.string() + ": " + why};
        }
        id = state_->nextId++;
        auto& w = state_->watches[wd];  // the kernel gives one descriptor per folder
        if (w.folder.empty()) w.folder = folder.lexically_normal().string();
        w.observers.insert(id);
        state_->observers.emplace(id, std::make_pair(wd, std::make_shared<Observer>(std::move(callback))));
    }
    std::weak_ptr<State> weak = state_;
    return Cancellable([weak, id] {
        if (auto s = weak.lock()) s->remove(id);
    });
}

std::size_t FileWatcher::watchDescriptorCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->watches.size();
}

std::optional<int> FileWatcher::watchDescriptor(const std::filesystem::path& folder) const {
    std::error_code ec;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [wd, w] : state_->watches) {
        if (std::filesystem::equivalent(w.folder, folder, ec)) return wd;
    }
    return std::nullopt;
}

}  // namespace platform
