#pragma once
// Names the calling thread for debuggers and `ps -L` (at most 15 characters).

#include <pthread.h>

#include <string>

namespace platform::detail {

inline void nameThisThread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace platform::detail
