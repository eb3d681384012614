#pragma once
// The engine's view of the application's conversations (partner's
// conversation, made when missing, and its hasOmemo) over an AppRepository,
// held weakly. The conversation class offers hasOmemo() and setHasOmemo().

#include <memory>
#include <optional>
#include <string>

#include "DazErerKit/AppRepository.h"
#include "DazErerKit/MessageHandler.h"

namespace dazererkit {

template <class C, class M>
class AppRepositoryConversations final : public MessageHandlerConversations {
public:
    explicit AppRepositoryConversations(std::weak_ptr<AppRepository<C, M>> repository)
        : repository_(std::move(repository)) {}

    std::optional<bool> hasOmemo(const std::string& user) override
    {
        auto conversation = find(user);
        if (!conversation) return std::nullopt;
        return conversation->hasOmemo();
    }
    void setHasOmemo(const std::string& user, bool value) override
    {
        if (auto conversation = find(user)) conversation->setHasOmemo(value);
    }

private:
    std::shared_ptr<C> find(const std::string& user)
    {
        auto repository = repository_.lock();
        if (!repository) return nullptr;
        auto conversation = repository->conversation(user, false);
        if (!conversation) return nullptr;
        return conversation.value();
    }

    std::weak_ptr<AppRepository<C, M>> repository_;
};

}  // namespace dazererkit
