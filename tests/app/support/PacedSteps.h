#pragma once
// Steps of a driver inside the program, one at a time and each a while
// after the one before: keys pressed that fast reach the far end as
// telephone events of their own.

#include <chrono>
#include <functional>
#include <memory>

namespace apptest {

class PacedSteps {
public:
    explicit PacedSteps(std::chrono::milliseconds gap) : gap_(gap) {}
    // `step` done no sooner than the gap after the step before it.
    std::function<bool()> operator()(std::function<bool()> step) const {
        return [last = last_, gap = gap_, step] {
            if (std::chrono::steady_clock::now() - *last < gap || !step()) return false;
            *last = std::chrono::steady_clock::now();
            return true;
        };
    }

private:
    std::chrono::milliseconds gap_;
    std::shared_ptr<std::chrono::steady_clock::time_point> last_ =
        std::make_shared<std::chrono::steady_clock::time_point>();
};

}  // namespace apptest
