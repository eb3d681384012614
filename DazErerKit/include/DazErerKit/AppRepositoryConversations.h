#pragma once
// The engine's view of the application's conversations (partner's
// conversation, made when missing, and its hasOmemo) over an AppRepository,
// held weakly. The conversation class offers hasOmemo() and setHasOmemo().

#include <memory>
#include <optional>
#include <string>

#include <QVLogging/LoggerProvider.h>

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
    // Stored at once: the shared conversation is filled again from its
    // record whenever one of its messages is loaded, and a finding held only
    // in memory was undone by the next load, so the conversation fell out of
    // encryption (and refused attachments) until the partner's devices were
    // asked for again.
    void setHasOmemo(const std::string& user, bool value) override
    {
        auto repository = repository_.lock();
        auto conversation = find(user);
        if (!repository || !conversation || conversation->hasOmemo() == value) return;
        conversation->setHasOmemo(value);
        if (auto stored = repository->store(*conversation); !stored)
            qvlogging::LoggerProvider::shared()->error("The conversation's encryption finding was not stored: " +
                                                       stored.error().description);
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
