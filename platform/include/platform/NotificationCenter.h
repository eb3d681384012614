#pragma once
// In-process notifications by name. Observers run synchronously on the
// posting thread, in the order they were added; they may post, add and
// remove observers from inside. Removing an observer (dropping its token)
// waits for a delivery to it that runs on another thread.

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "platform/Cancellable.h"
#include "platform/Notification.h"
#include "platform/Publisher.h"

namespace platform {

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Observes notifications named `name` while the token lives.
    Cancellable addObserver(const std::string& name, Observer observer);
    void post(const std::string& name, std::any payload = {});
    // The notifications named `name` as a publisher.
    Publisher<Notification> publisher(const std::string& name);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
