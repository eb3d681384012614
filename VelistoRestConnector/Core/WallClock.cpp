/*
 * Supplies the real clock behind WallClock: one shared, stateless object that reads the system
 * time as seconds in a double.
 */
#include "VelistoRestConnector/WallClock.h"

namespace velisto {

namespace {
class SystemWallClock final : public WallClock {
public:
    Instant now() const override {
        // The cast to a double-based duration keeps the fraction of a second, which a cast to
        // whole seconds would cut off.
        return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
    }
};
}  // namespace

std::shared_ptr<WallClock> WallClock::system() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together; later callers share ownership of the same object.
    static const auto clock = std::make_shared<SystemWallClock>();
    return clock;
}

}  // namespace velisto
