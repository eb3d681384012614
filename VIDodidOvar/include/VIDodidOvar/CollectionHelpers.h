#pragma once
// Small helpers on lists, hashable values and angles.

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vidodidovar {

// Removes the first element equal to `object`; later equal elements stay.
template <typename T>
void remove(std::vector<T>& list, const std::optional<T>& object) {
    if (!object) return;
    auto it = std::find(list.begin(), list.end(), *object);
    if (it != list.end()) list.erase(it);
}

// A copy of `list` sorted ascending by the projected key (a member pointer or
// any callable). Elements with equal keys keep their order.
template <typename T, typename Key>
std::vector<T> sorted(const std::vector<T>& list, Key key) {
    std::vector<T> out = list;
    std::stable_sort(out.begin(), out.end(), [&](const T& a, const T& b) {
        return std::invoke(key, a) < std::invoke(key, b);
    });
    return out;
}

// Map from each key to the elements with that key, in list order.
template <typename T, typename KeyFn>
auto dictionary(const std::vector<T>& list, KeyFn keyOf) {
    using K = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>;
    std::unordered_map<K, std::vector<T>> groups;
    for (const T& element : list) groups[std::invoke(keyOf, element)].push_back(element);
    return groups;
}

// One element per distinct key: the first of the list that has it. The result
// keeps list order.
template <typename T, typename KeyFn>
std::vector<T> removeDuplicates(const std::vector<T>& list, KeyFn keyOf) {
    using K = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>;
    std::unordered_set<K> seen;
    std::vector<T> out;
    for (const T& element : list) {
        if (seen.insert(std::invoke(keyOf, element)).second) out.push_back(element);
    }
    return out;
}

template <typename T>
std::vector<T> appending(std::vector<T> list, T element) {
    list.push_back(std::move(element));
    return list;
}

template <typename T, typename Collection>
bool isIn(const T& value, const Collection& collection) {
    return std::find(std::begin(collection), std::end(collection), value) != std::end(collection);
}

constexpr double radiansFromDegree(double degrees) { return degrees * 0.017453292519943295; }
constexpr double grad(double degrees) { return radiansFromDegree(degrees); }

}  // namespace vidodidovar
