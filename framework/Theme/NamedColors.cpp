/*
 * Keeps a process-wide catalogue of colours by name, guarded by one mutex. The catalogue is never
 * destroyed, so it can still be used while other static objects are torn down.
 */
#include "framework/Theme/NamedColors.h"

#include <map>
#include <mutex>

namespace framework {

namespace {

struct Catalogue {
    std::mutex mutex;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, Color, std::less<>> colors;
};

Catalogue& catalogue() {
    static auto* instance = new Catalogue();
    return *instance;
}

}  // namespace

void NamedColors::registerColor(std::string name, Color color) {
    auto& c = catalogue();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Registering a name again replaces its colour.
    c.colors[std::move(name)] = color;
}

void NamedColors::remove(std::string_view name) {
    auto& c = catalogue();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (auto it = c.colors.find(name); it != c.colors.end()) c.colors.erase(it);
}

void NamedColors::removeAll() {
    auto& c = catalogue();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.colors.clear();
}

std::optional<Color> NamedColors::color(std::string_view name) {
    auto& c = catalogue();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (auto it = c.colors.find(name); it != c.colors.end()) return it->second;
    return std::nullopt;
}

Color NamedColors::color(std::string_view name, const Color& fallback) {
    // Takes no lock itself: the lookup it calls locks the same non-recursive mutex.
    return color(name).value_or(fallback);
}

}  // namespace framework
