#pragma once
// The SIP layer's thread-safe list is the base utilities' one.

#include <VIDodidOvar/SynchronizedArray.h>

namespace sip {

template <class T>
using SynchronizedArray = vidodidovar::SynchronizedArray<T>;

}  // namespace sip
