#pragma once
// The keychain of the service tests: in memory, synchronous, with a fixed
// random source.

#include <memory>

#include "framework/Keychain/QZKeychain.h"
#include "platform/MemoryKeychain.h"

namespace apptest {

inline std::shared_ptr<framework::QZKeychain> makeMemoryKeychain(std::shared_ptr<platform::MemoryKeychain> store,
                                                                 std::shared_ptr<qvlogging::Logger> logger) {
    framework::QZKeychain::Options options;
    options.store = std::move(store);
    options.logger = std::move(logger);
    options.random = [] { return 1u; };
    options.background = [](std::function<void()> work) { work(); };
    return std::make_shared<framework::QZKeychain>(options);
}

}  // namespace apptest
