#pragma once
// The chat module's store of conversations and messages, generic over the
// application's conversation class C and message class M (see
// UserConversationModel.h for what they offer; in addition each offers
// codingMirror(), fillWith(mirror) and a mirror type with jsonText() and
// static fromJsonText()). It keeps one live object per conversation name
// and per message identifier and the JSON texts of their stored forms in the
// encrypted repository database of the messaging library:
//   conversation record: key = userId, data = the conversation's stored form;
//   event: conversation name, id = the upper-case identifier text, data =
//   the message's stored form.
//
// The database is the messaging library's one per process: open one
// facade at a time. Library codes 0, 100 and 101 mean success; any other
// comes back as DazErerError withCode. The caches are locked; opening and
// closing run on one thread at a time.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/KitError.h"
#include "DazErerKit/UUID.h"
#include "DazErerKit/UserConversationModel.h"
#include "dazerer/appRepository/AppRepository.h"

namespace dazererkit {

enum class AppRepositoryState { openend, closed };
enum class MessageConversationDirection : int32_t { oldestFirst = 1, newestFirst = -1 };

// Where a load starts: `first` or a message number.
struct StartingIndex {
    std::optional<uint32_t> index;
    static StartingIndex first() { return {}; }
    static StartingIndex at(uint32_t n) { return {n}; }
};

using Done = std::monostate;

namespace detail {
inline KitResult<std::string> mirrorText(std::string text) { return text; }
inline KitResult<std::string> mirrorText(KitResult<std::string> text) { return text; }
inline KitResult<Done> storeResult(int32_t code)
{
    if (isDazErerSuccess(code)) return Done{};
    return dazErerErrorWithCode(code, "chat repository code " + std::to_string(code));
}
}  // namespace detail

template <class C, class M>
class AppRepository {
public:
    struct LoadMessageResult {
        std::vector<std::shared_ptr<M>> messages;  // oldest first
        int32_t lastMessageIndex = 0;
    };

    AppRepository() = default;
    AppRepository(const AppRepository&) = delete;
    AppRepository& operator=(const AppRepository&) = delete;

    AppRepositoryState state() const { return state_; }

    // Opens the database with its 32-byte key; nothing when already open.
    KitResult<Done> openStore(const std::string& filename, const std::vector<uint8_t>& key)
    {
        if (state_ == AppRepositoryState::openend) return Done{};
        auto* store = duzi::AppRepository::getStore();
        if (!store->setKey(std::string(key.begin(), key.end()))) return detail::storeResult(-1);
        auto opened = detail::storeResult(store->openStore(filename));
        if (!opened) {
            delete store;  // drops the key it holds
            return opened;
        }
        state_ = AppRepositoryState::openend;
        return Done{};
    }

    // Closes the database and empties the conversation cache.
    void closeStore()
    {
        if (state_ == AppRepositoryState::openend) delete duzi::AppRepository::getStore();
        state_ = AppRepositoryState::closed;
        std::lock_guard lock(mutex_);
        conversations_.clear();
    }

    // The cached message of the identifier, or a new one; cached either way.
    std::shared_ptr<M> createMessage(const UUID& identifier)
    {
        const std::string key = identifier.uuidString();
        std::lock_guard lock(mutex_);
        auto& slot = messages_[key];
        if (!slot) slot = std::make_shared<M>(identifier);
        slot->setEventIdentifier(identifier);
        return slot;
    }

    KitResult<std::shared_ptr<C>> conversation(const std::string& name, bool throwIfNotExisting)
    {
        if (auto cached = cachedConversation(name)) return cached;
        if (store()->existConversation(name)) {
            auto loaded = loadConversation(name);
            return loaded;
        }
        if (throwIfNotExisting) return dazErerConversationDoesNotExist();
        auto made = cachedOrNewConversation(name);
        auto stored = storeConversation(*made);
        if (!stored) return stored.error();
        return made;
    }

    KitResult<Done> storeConversation(const C& conversation)
    {
        auto text = detail::mirrorText(conversation.codingMirror().jsonText());
        if (!text) return text.error();
        return detail::storeResult(store()->storeConversation(conversation.userId(), *text));
    }

    // Empty when no database is open.
    std::vector<std::string> listConversationNames() const
    {
        auto names = store()->listConversations();
        if (!names) return {};
        return std::vector<std::string>(names->begin(), names->end());
    }

    // Appends the message to its conversation (made and stored when
    // missing), then inserts or updates its event.
    KitResult<Done> save(const std::shared_ptr<M>& message, const std::shared_ptr<C>& conversation = nullptr)
    {
        std::optional<std::string> name = message->conversationName();
        if (!name && conversation) name = conversation->userId();
        if (!name && !conversation) {
            if (auto own = message->conversation()) name = own->userId();
        }
        if (!name) return dazErerNoConversationForMessage();
        if (!store()->existConversation(*name)) {
            auto made = this->conversation(*name, false);
            if (!made) return made.error();
            message->setConversation(*made);
        }
        if (!message->conversation()) {
            if (auto found = this->conversation(*name, false)) message->setConversation(*found);
        }
        if (auto owner = message->conversation()) appendMessage(*owner, message);
        auto text = detail::mirrorText(message->codingMirror().jsonText());
        if (!text) return text.error();
        const std::string eventId = message->eventIdentifier().uuidString();
        auto* db = store();
        if (db->existEvent(*name, eventId)) return detail::storeResult(db->updateEvent(*name, eventId, *text, 0));
        return detail::storeResult(db->insertEvent(*name, eventId, *text, 0));
    }

    // A page of a conversation's messages, returned oldest first; events
    // that cannot be read are left out.
    KitResult<LoadMessageResult> loadMessages(const std::string& conversationName, StartingIndex start, int32_t count,
                                              MessageConversationDirection direction)
    {
        const int32_t offset = start.index ? static_cast<int32_t>(*start.index) : -1;
        auto events = std::make_unique<duzi::AppRepository::StringList>();
        int32_t last = 0;
        auto loaded = detail::storeResult(
            store()->loadEvents(conversationName, offset, count, static_cast<int32_t>(direction), events, last));
        if (!loaded) return loaded.error();
        LoadMessageResult result;
        result.lastMessageIndex = last;
        if (events) {
            for (const auto& event : *events) {
                if (!event) continue;
                if (auto message = messageFromEvent(*event)) result.messages.push_back(*message);
            }
        }
        std::stable_sort(result.messages.begin(), result.messages.end(), dazererkit::detail::createdBefore<M>);
        for (auto& message : result.messages) {
            if (!message->creationDate()) {
                message->setCreationDate(ChatDate(message->eventIdentifier().dateFromTimeBased().time_since_epoch()));
            }
        }
        return result;
    }

private:
    static duzi::AppRepository* store() { return duzi::AppRepository::getStore(); }

    std::shared_ptr<C> cachedConversation(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        const auto it = conversations_.find(name);
        return it == conversations_.end() ? nullptr : it->second;
    }

    std::shared_ptr<C> cachedOrNewConversation(const std::string& name)
    {
        if (auto cached = cachedConversation(name)) return cached;
        auto made = std::make_shared<C>(name);
        std::lock_guard lock(mutex_);
        conversations_[name] = made;
        return made;
    }

    KitResult<std::shared_ptr<C>> loadConversation(const std::string& name)
    {
        std::string text;
        auto loaded = detail::storeResult(store()->loadConversation(name, text));
        if (!loaded) return loaded.error();
        auto conversation = cachedOrNewConversation(name);
        auto mirror = std::remove_cvref_t<decltype(conversation->codingMirror())>::fromJsonText(text);
        if (!mirror) return mirror.error();
        conversation->fillWith(*mirror);
        return conversation;
    }

    KitResult<std::shared_ptr<M>> messageFromEvent(const std::string& text)
    {
        using Mirror = std::remove_cvref_t<decltype(std::declval<M&>().codingMirror())>;
        auto mirror = Mirror::fromJsonText(text);
        if (!mirror) return mirror.error();
        auto message = createMessage(mirror->eventIdentifier);
        message->fillWith(*mirror);
        return message;
    }

    AppRepositoryState state_ = AppRepositoryState::closed;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<C>> conversations_;
    std::map<std::string, std::shared_ptr<M>> messages_;
};

}  // namespace dazererkit
