#pragma once
// A map shared between threads. Every access is one step under the
// container's own lock: reads return copies, writes are done when they
// return, so a thread that writes and then reads sees its own write.
// Read-modify-write goes through updateValue(), which is one step; a get()
// followed by a set() is two steps and may lose a concurrent update.
//
// Offers count(), isEmpty(), get(), set(), updateValue(), removeAll(),
// values(), keys() and allKeysAndValues(); see detail/SynchronizedMapCore.h.

#include <functional>

#include "VIDodidOvar/detail/SynchronizedMapCore.h"

namespace vidodidovar {

template <class K, class V, class Hash = std::hash<K>>
class SynchronizedDictionary : public detail::SynchronizedMapCore<K, V, Hash, detail::NothingAfterWrite> {
    using Core = detail::SynchronizedMapCore<K, V, Hash, detail::NothingAfterWrite>;

public:
    using typename Core::Map;
    using Core::Core;

    // Same keys with equal values; the two snapshots are taken one after the
    // other, left first.
    friend bool operator==(const SynchronizedDictionary& a, const SynchronizedDictionary& b) {
        if (&a == &b) return true;
        return a.allKeysAndValues() == b.allKeysAndValues();
    }
};

}  // namespace vidodidovar
