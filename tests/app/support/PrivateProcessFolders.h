#pragma once
// The process as the program sets it up, in a private folder of its own: an
// app-group folder and a state folder (so the settings store and the log
// folder are the test's), a hand-pumped main queue, and an environment for
// the shared service object. Call once per process, before anything reads
// the shared settings store; adjust the environment, then install it with
// app::QVServiceManager::installEnvironment before the service's first use.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "QVLogging/LoggerProvider.h"
#include "ServiceTestSupport.h"

namespace apptest {

inline app::ServiceEnvironment usePrivateProcessFolders(const std::filesystem::path& root) {
    ::setenv("CALVORIA_APP_GROUP_DIR", (root / "group").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    platform::MainQueue::install(std::make_shared<platform::ManualRunLoop>());
    app::ServiceEnvironment env;
    env.keychain = makeMemoryKeychain(std::make_shared<platform::MemoryKeychain>(), qvlogging::LoggerProvider::shared());
    env.standardDefaults = platform::DefaultsSuite::atPath(root / "standard.json");
    env.background = [](std::function<void()> work) { work(); };
    env.startNetworkMonitoring = [] {};
    env.whenSIPRuntimeReady = [](std::function<void()>) {};
    return env;
}

}  // namespace apptest
