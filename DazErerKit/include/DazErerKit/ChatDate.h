#pragma once
// Points in time of the chat layer's messages, conversations and presence
// (fractions of seconds kept).

#include <chrono>

namespace dazererkit {

using ChatDate = std::chrono::system_clock::time_point;

}  // namespace dazererkit
