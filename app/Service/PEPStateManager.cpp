#include "app/Service/PEPStateManager.h"

#include <set>

#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/DazErer/UserConversation.h"
#include "platform/GlobalQueue.h"

namespace app {

namespace {

std::shared_ptr<VelistoMessageHandler> pepChatService() {
    return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
}

}  // namespace

PEPStateManager& PEPStateManager::shared() {
    static PEPStateManager* manager = [] {
        auto* made = new PEPStateManager(Environment{});  // kept for the life of the process
        // The cache holds its delegate weakly; the manager never goes away.
        PresenceStateCache::shared().setDelegate(std::shared_ptr<PresenceStateCacheDelegate>(made, [](auto*) {}));
        return made;
    }();
    return *manager;
}

PEPStateManager::PEPStateManager(Environment environment) : env_(std::move(environment)) {
    if (!env_.connected)
        env_.connected = [] {
            auto chat = pepChatService();
            return chat && chat->engine().connected();
        };
    if (!env_.readState)
        env_.readState = [](const std::string& user, StateCompletion completion) {
            auto chat = pepChatService();
            if (!chat) {
                completion(std::nullopt);
                return;
            }
            chat->engine().pepStatus(user, std::move(completion));
        };
    if (!env_.ownUser)
        env_.ownUser = [] {
            auto chat = pepChatService();
            return chat ? chat->engine().ownUser() : std::string();
        };
    if (!env_.conversationUsers)
        env_.conversationUsers = [] {
            std::vector<std::string> users;
            auto chat = pepChatService();
            if (!chat || !chat->appRepository()) return users;
            auto conversations = chat->appRepository()->listCovnersations();
            if (!conversations) return users;
            for (const auto& conversation : *conversations)
                if (conversation) users.push_back(conversation->userId());
            return users;
        };
    if (!env_.background) env_.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
}

platform::CurrentValueSubject<dazererkit::PEPState> PEPStateManager::publisher(const std::string& user) {
    std::lock_guard lock(mutex_);
    auto it = publishers_.find(user);
    if (it == publishers_.end())
        it = publishers_.emplace(user, platform::CurrentValueSubject<dazererkit::PEPState>{dazererkit::PEPState{}}).first;
    return it->second;
}

std::vector<std::string> PEPStateManager::cachedUsers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> users;
    for (const auto& entry : publishers_) users.push_back(entry.first);
    return users;
}

void PEPStateManager::publish(const std::string& user, const dazererkit::PEPState& state) {
    auto subject = publisher(user);
    subject.send(state);
    if (!user.empty() && user == env_.ownUser()) ownPepState.send(state);
}

void PEPStateManager::handlePEPStateCouldHaveChanged(const std::string& user, StateCompletion completion) {
    if (!completion) completion = [](std::optional<dazererkit::PEPState>) {};
    if (!env_.connected()) {
        completion(std::nullopt);
        return;
    }
    env_.readState(user, [this, user, completion](std::optional<dazererkit::PEPState> state) {
        publish(user, state.value_or(dazererkit::PEPState{}));
        completion(state);
    });
}

void PEPStateManager::allAppStatesCouldHaveChanged() {
    env_.background([this] {
        std::set<std::string> users;
        for (const auto& user : env_.conversationUsers()) users.insert(user);
        for (const auto& user : cachedUsers()) users.insert(user);
        for (const auto& user : users) handlePEPStateCouldHaveChanged(user, {});
    });
}

void PEPStateManager::onDatabaseBecameAvailable() {
    for (const auto& user : env_.conversationUsers()) (void)publisher(user);
}

void PEPStateManager::presenceStateCache(PresenceStateCache&, const dazererkit::PEPState& state,
                                         const std::string& address) {
    publish(address, state);
}

}  // namespace app
