#pragma once
// "Is the widget still there?" for work that hops onto the main queue and
// comes back to a QObject (a screen, a view). Qt already knows when the
// object goes, so the guard is a QPointer where a plain owner holds a
// platform::Lifetime. The work gets the object as its first argument, so it
// never reaches it through a pointer that may dangle.
//
// The guarded callable may be copied to any thread; it is called on the
// object's own thread (the main thread for widgets), where the object ends.

#include <QObject>
#include <QPointer>

#include <utility>

namespace app {

// `work(Owner&, args...)`, run only while `owner` lives; a call after that
// does nothing.
template <class Owner, class Work>
auto whileWidgetLives(Owner* owner, Work work) {
    return [owner = QPointer<Owner>(owner), work = std::move(work)](auto&&... args) mutable {
        if (!owner) return;
        work(*owner, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace app
