#pragma once
// The per-process state behind QZKeychain (internal).

#include <framework/Keychain/QZKeychain.h>

#include <map>
#include <mutex>
#include <random>

#include "platform/DispatchQueue.h"
#include "platform/KeychainStore.h"

namespace framework {

struct QZKeychain::State {
    Options options;
    platform::DispatchQueue updateQueue{"KeychainUpdate", platform::DispatchQueue::Kind::serial};
    std::map<std::string, std::any, std::less<>> itemCache;  // only on updateQueue

    std::once_flag keychainOnce;
    std::shared_ptr<platform::KeychainStore> store;  // set with accessGroup
    std::string accessGroup;
    bool keychainPresent = false;

    std::mutex randomMutex;
    std::mt19937 generator{std::random_device{}()};
};

}  // namespace framework
