#pragma once
// A local socket that takes connections and never says a word: the
// connections wait in its backlog, unanswered, until they are counted or
// the listener goes.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

class SilentUnixListener {
public:
    // Nothing when `path` is too long or cannot be bound.
    static std::unique_ptr<SilentUnixListener> open(const std::filesystem::path& path) {
        std::unique_ptr<SilentUnixListener> made(new SilentUnixListener());
        made->path_ = path.string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (made->path_.size() >= sizeof address.sun_path) return nullptr;
        std::memcpy(address.sun_path, made->path_.c_str(), made->path_.size() + 1);
        made->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (made->fd_ < 0 || ::bind(made->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(made->fd_, 16) != 0)
            return nullptr;
        return made;
    }
    ~SilentUnixListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentUnixListener(const SilentUnixListener&) = delete;
    SilentUnixListener& operator=(const SilentUnixListener&) = delete;

    const std::string& path() const { return path_; }
    std::string busAddress() const { return "unix:path=" + path_; }

    // Connections made so far (takes and closes those waiting).
    int connections() {
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(client);
            ++connections_;
        }
        return connections_;
    }

    // Whether a connection waits in the backlog (it is left there).
    bool waiting() const {
        pollfd pending{fd_, POLLIN, 0};
        return ::poll(&pending, 1, 0) > 0;
    }

    // Ends the connections still waiting for an answer, as a bus that
    // goes away does.
    void hangUp() { ::shutdown(fd_, SHUT_RDWR); }

private:
    SilentUnixListener() = default;
    std::string path_;
    int fd_ = -1;
    int connections_ = 0;
};

}  // namespace testsupport
