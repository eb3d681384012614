#pragma once
// The selection tick of the card pages. The desktop has no haptics, so the
// platform generator only counts what it was asked to do; the order
// prepare-then-signal is kept. Main thread.

#include <atomic>

namespace app {

class SelectionFeedbackGenerator {
public:
    // Stands in for the platform's selection feedback generator.
    class Generator {
    public:
        void prepare() { ++prepared_; }
        void selectionChanged() { ++selections_; }
        int preparedCount() const { return prepared_.load(); }
        int selectionCount() const { return selections_.load(); }

    private:
        std::atomic<int> prepared_{0};
        std::atomic<int> selections_{0};
    };

    SelectionFeedbackGenerator() = default;
    // prepare(), then selectionChanged().
    void selectionChanged() {
        generator.prepare();
        generator.selectionChanged();
    }

    Generator generator;
};

}  // namespace app
