#pragma once
// The values made from the records of a list answer. Each record is let go
// once its value is made and the records' own storage before the values are
// handed on, so an answer and the values made from it are never both held
// whole: a freed record's memory goes to the next value.

#include <utility>
#include <vector>

namespace app {

template <class Entry, class Make>
auto valuesConsuming(std::vector<Entry>&& entries, Make make) {
    std::vector<decltype(make(std::declval<const Entry&>()))> values;
    values.reserve(entries.size());
    for (auto& entry : entries) {
        values.push_back(make(std::as_const(entry)));
        entry = Entry{};
    }
    std::vector<Entry>().swap(entries);
    return values;
}

}  // namespace app
