// The process's one chat service and what it is made with.
#include <mutex>

#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Models/ChatDatabasePaths.h"

namespace app {

namespace {

struct SharedChatService {
    std::mutex mutex;
    VelistoMessageHandler::Environment environment;
    std::shared_ptr<VelistoMessageHandler> instance;
};

// The local static is built on first use, and C++ makes that initialisation thread-safe.
SharedChatService& sharedChatService() {
    static SharedChatService state;
    return state;
}

}  // namespace

// Takes effect only if it comes before the first shared() call; an existing instance keeps the
// environment it was made with.
void VelistoMessageHandler::installEnvironment(Environment environment) {
    auto& state = sharedChatService();
    std::lock_guard lock(state.mutex);
    state.environment = std::move(environment);
}

bool VelistoMessageHandler::sharedExists() {
    auto& state = sharedChatService();
    std::lock_guard lock(state.mutex);
    return state.instance != nullptr;
}

// Creates the service on first call. The mutex is held throughout, so concurrent callers get one
// instance. It is not recursive: code run by make must not call back into shared(), sharedExists()
// or installEnvironment().
std::shared_ptr<VelistoMessageHandler> VelistoMessageHandler::shared() {
    auto& state = sharedChatService();
    std::lock_guard lock(state.mutex);
    if (state.instance) return state.instance;
    auto env = state.environment;
    if (!env.engine) env.engine = std::make_shared<MessageHandlerChatEngine>(dazererkit::MessageHandler::make());
    if (env.lockFolder.empty()) env.lockFolder = framework::ChatDatabasePaths::dbLockFilePath();
    state.instance = make(std::move(env));
    return state.instance;
}

}  // namespace app
