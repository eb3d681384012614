/*
 * Keeps up to three navigation bar appearances for the whole process, each empty until its setter
 * runs. Setters store a copy and repaint nothing themselves, so a bar picks up a new value when it
 * next reads it.
 */
#include "uikit/BarAppearance.h"

namespace uikit {

namespace {
struct Appearances {
    std::optional<BarAppearance> standard, compact, scrollEdge;
};
Appearances& appearances() {
    static Appearances value;
    return value;
}
}  // namespace

void NavigationBarAppearance::setStandardAppearance(const BarAppearance& a) { appearances().standard = a; }
void NavigationBarAppearance::setCompactAppearance(const BarAppearance& a) { appearances().compact = a; }
void NavigationBarAppearance::setScrollEdgeAppearance(const BarAppearance& a) { appearances().scrollEdge = a; }
std::optional<BarAppearance> NavigationBarAppearance::standardAppearance() { return appearances().standard; }
std::optional<BarAppearance> NavigationBarAppearance::compactAppearance() { return appearances().compact; }
std::optional<BarAppearance> NavigationBarAppearance::scrollEdgeAppearance() { return appearances().scrollEdge; }
// Assigning a fresh struct empties all three slots at once, so the getters return nullopt again.
void NavigationBarAppearance::reset() { appearances() = {}; }

}  // namespace uikit
