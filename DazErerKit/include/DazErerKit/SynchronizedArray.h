#pragma once
// The chat module's thread-safe list is the base utilities' one: append,
// count, remove-first (none when empty), oldest element first.

#include <VIDodidOvar/SynchronizedArray.h>

namespace dazererkit {

template <class T>
using SynchronizedArray = vidodidovar::SynchronizedArray<T>;

}  // namespace dazererkit
