#include "KeepAliveAnswer.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace sip {

namespace {
// A blank line pair and its answer fit; a message never does.
constexpr int kLongestAnswer = 4;
}  // namespace

bool holdsOnlyKeepAliveAnswer(int descriptor) {
    int pending = 0;
    if (::ioctl(descriptor, FIONREAD, &pending) != 0 || pending <= 0 || pending > kLongestAnswer) return false;
    // One more byte than may be there: what came between the two calls
    // shows as a longer read.
    char bytes[kLongestAnswer + 1];
    const auto got = ::recv(descriptor, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0 || got > kLongestAnswer) return false;
    return std::all_of(bytes, bytes + got, [](char byte) { return byte == '\r' || byte == '\n'; });
}

}  // namespace sip
