#pragma once
// Value or error: what every asynchronous operation of the SIP layer delivers.
// The runtime's one result type (platform/Result.h) with the layer's error.

#include <pjsipkit/SIPError.h>
#include <platform/Result.h>

namespace sip {

template <class T, class E = SIPError>
using Result = platform::Result<T, E>;

// A task's result: success without value, or failure with any error.
using TaskResult = Result<void, AnyError>;

}  // namespace sip
