#pragma once
// What the chat engine and the repository require of the application's
// message and conversation classes, and the list operations that keep a
// conversation's messages in order, written once for every pair of classes.
//
// A message class M offers: creationDate(), eventIdentifier(),
// conversation() (a shared_ptr to its conversation, empty when gone),
// outgoing(), senderName(), receiverName(). A conversation class C offers
// messages() (optional list of shared_ptr<M>, oldest first) and
// setMessagesValue() (stores and publishes a new list). The message class of
// a conversation is fixed at compile time, so a message of another class
// cannot be handed in. No locks: one thread at a time.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DazErerKit/ChatDate.h"
#include "DazErerKit/EncryptionSettingModel.h"
#include "DazErerKit/UUID.h"

namespace dazererkit {

// Delivery state of a message; there is no raw value 4.
enum class MessageStateModel : int64_t { unknown = 0, sent = 1, delivered = 2, read = 3, error = 5 };

inline std::optional<MessageStateModel> messageStateFromRaw(int64_t raw)
{
    switch (raw) {
    case 0: return MessageStateModel::unknown;
    case 1: return MessageStateModel::sent;
    case 2: return MessageStateModel::delivered;
    case 3: return MessageStateModel::read;
    case 5: return MessageStateModel::error;
    default: return std::nullopt;
    }
}

// "unknown", "sent", "delivered", "read", "error"; "" for no state.
inline std::string_view messageStateName(std::optional<MessageStateModel> state)
{
    if (!state) return "";
    switch (*state) {
    case MessageStateModel::unknown: return "unknown";
    case MessageStateModel::sent: return "sent";
    case MessageStateModel::delivered: return "delivered";
    case MessageStateModel::read: return "read";
    case MessageStateModel::error: return "error";
    }
    return "";
}

// What the repository requires of the message class M and the conversation
// class C (which name each other as M::ConversationClass and C::MessageClass).
// A coding mirror is the stored form: jsonText() gives its JSON text (or an
// error), Mirror::fromJsonText() reads one; a message's mirror also carries
// its `eventIdentifier`.
template <class M>
concept MessageModel = requires(M message, const M& constMessage, const UUID& id) {
    typename M::ConversationClass;
    typename M::MessageModelCodingMirror;
    { constMessage.codingMirror() } -> std::convertible_to<typename M::MessageModelCodingMirror>;
    message.fillWith(constMessage.codingMirror());
    { std::declval<typename M::MessageModelCodingMirror&>().eventIdentifier } -> std::convertible_to<UUID>;
    { constMessage.conversationName() } -> std::convertible_to<std::optional<std::string>>;
    message.setConversationName(std::optional<std::string>());
    { constMessage.conversation() } -> std::convertible_to<std::shared_ptr<typename M::ConversationClass>>;
    message.setConversation(std::shared_ptr<typename M::ConversationClass>());
    { constMessage.eventIdentifier() } -> std::convertible_to<UUID>;
    message.setEventIdentifier(id);
    { constMessage.creationDate() } -> std::convertible_to<std::optional<ChatDate>>;
    message.setCreationDate(std::optional<ChatDate>());
    { constMessage.senderName() } -> std::convertible_to<std::optional<std::string>>;
    { constMessage.receiverName() } -> std::convertible_to<std::optional<std::string>>;
    { constMessage.outgoing() } -> std::convertible_to<bool>;
    M(id);
};

template <class C>
concept UserConversationModelProtocol = requires(C conversation, const C& constConversation, const std::string& name) {
    typename C::MessageClass;
    typename C::UserConversationModelCodingMirror;
    { constConversation.codingMirror() } -> std::convertible_to<typename C::UserConversationModelCodingMirror>;
    conversation.fillWith(constConversation.codingMirror());
    { constConversation.userId() } -> std::convertible_to<std::string>;
    { constConversation.messages() } -> std::convertible_to<std::optional<std::vector<std::shared_ptr<typename C::MessageClass>>>>;
    conversation.setMessagesValue(std::optional<std::vector<std::shared_ptr<typename C::MessageClass>>>());
    C(name);
};

// The one pair of classes the chat layer is configured with.
template <class C, class M>
concept ConversationMessagePair = UserConversationModelProtocol<C> && MessageModel<M> &&
                                  std::same_as<typename C::MessageClass, M> && std::same_as<typename M::ConversationClass, C>;

// remoteUser: the receiver of an outgoing message, the sender of another.
template <class M>
std::optional<std::string> remoteUser(const M& message)
{
    return message.outgoing() ? message.receiverName() : message.senderName();
}

namespace detail {
// Messages without a date come first, in a consistent order; equal dates keep
// their order (stable sort).
template <class M>
bool createdBefore(const std::shared_ptr<M>& a, const std::shared_ptr<M>& b)
{
    const auto da = a->creationDate();
    const auto db = b->creationDate();
    if (!db) return false;
    if (!da) return true;
    return *da < *db;
}
}  // namespace detail

// setMessages(unsort:): the list sorted ascending by creation date becomes
// the conversation's list (published).
template <class C, class M>
void setMessages(C& conversation, std::vector<std::shared_ptr<M>> unsort)
{
    // A list in order already (a merged page) stays as it is.
    if (!std::is_sorted(unsort.begin(), unsort.end(), detail::createdBefore<M>))
        std::stable_sort(unsort.begin(), unsort.end(), detail::createdBefore<M>);
    conversation.setMessagesValue(std::move(unsort));
}

// appendMessage(message:): a message later than the last one of the list of
// its conversation is appended without a sort; otherwise an entry of the same
// identifier is replaced, or the message added, and the list sorted again.
// An identifier is never listed twice: a later message whose identifier is
// already in the list replaces that entry through the sorting path.
template <class C, class M>
void appendMessage(C& conversation, const std::shared_ptr<M>& message)
{
    const auto date = message->creationDate();
    if (const auto owner = message->conversation(); date && owner) {
        const auto& ownerList = owner->messages();
        if (ownerList && !ownerList->empty()) {
            const auto lastDate = ownerList->back()->creationDate();
            if (lastDate && *date > *lastDate) {
                auto list = conversation.messages();
                const bool listed = list && std::any_of(list->begin(), list->end(), [&](const std::shared_ptr<M>& m) {
                    return m->eventIdentifier() == message->eventIdentifier();
                });
                if (!listed) {
                    if (list) {
                        list->push_back(message);
                        conversation.setMessagesValue(std::move(list));
                    }
                    return;
                }
            }
        }
    }
    auto list = conversation.messages().value_or(std::vector<std::shared_ptr<M>>{});
    const auto found = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<M>& m) {
        return m->eventIdentifier() == message->eventIdentifier();
    });
    if (found != list.end()) {
        *found = message;
    } else {
        list.push_back(message);
    }
    setMessages<C, M>(conversation, std::move(list));
}

// removeMessage(message:): every entry of the message's identifier leaves a
// present list; an absent list stays absent.
template <class C, class M>
void removeMessage(C& conversation, const M& message)
{
    auto list = conversation.messages();
    if (list) {
        std::erase_if(*list, [&](const std::shared_ptr<M>& m) { return m->eventIdentifier() == message.eventIdentifier(); });
    }
    conversation.setMessagesValue(std::move(list));
}

}  // namespace dazererkit
