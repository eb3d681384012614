/*
 * Delivers named notifications through one subject per name, created when the name is first
 * observed or its publisher is asked for. Observers and publishers attach to that subject, and
 * posting sends through it. The lock covers only the map lookup, so observers run without it and
 * may post or subscribe themselves.
 */
#include "platform/NotificationCenter.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/PassthroughSubject.h"

namespace platform {

struct NotificationCenter::State {
    std::mutex mutex;
    std::unordered_map<std::string, PassthroughSubject<Notification>> subjects;

    // Hands out a copy to use after the lock is released; subscribers added through one copy have
    // to be reached by a send through another.
    PassthroughSubject<Notification> subjectFor(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return subjects[name];
    }

    // Unlike subjectFor, adds no entry, so posting a name nobody has asked for leaves the map as
    // it was.
    std::optional<PassthroughSubject<Notification>> find(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = subjects.find(name);
        if (it == subjects.end()) return std::nullopt;
        return it->second;
    }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // lives until the process ends
    return *center;
}

Cancellable NotificationCenter::addObserver(const std::string& name, Observer observer) {
    return state_->subjectFor(name).subscribe(std::move(observer));
}

void NotificationCenter::post(const std::string& name, std::any payload) {
    auto subject = state_->find(name);
    if (subject) subject->send(Notification{name, std::move(payload)});
}

Publisher<Notification> NotificationCenter::publisher(const std::string& name) {
    return state_->subjectFor(name).publisher();
}

}  // namespace platform
