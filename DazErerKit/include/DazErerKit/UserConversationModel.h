#pragma once
// What the chat engine and the repository require of the application's
// message and conversation classes, and the list operations that keep a
// conversation's messages in order, written once for every pair of classes.
//
// A message class M offers: creationDate(), eventIdentifier(),
// conversation() (a shared_ptr to its conversation, empty when gone),
// outgoing(), senderName(), receiverName(). A conversation class C offers
// messages() (optional list of shared_ptr<M>, oldest first),
// setMessagesValue() (stores and publishes a new list) and
// changeMessages(change) (reads the list, lets `change` edit it and stores
// and publishes the result as one step). The message class of a
// conversation is fixed at compile time, so a message of another class
// cannot be handed in. The operations below that edit a list edit it
// through changeMessages: a conversation changed on several threads (a
// message's save on the chat's queue, a page merged on the main thread)
// makes that step atomic, and no thread then puts back a list it read
// before another's change.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    conversation.changeMessages([](std::optional<std::vector<std::shared_ptr<typename C::MessageClass>>>&) {});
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

namespace detail {
// Where a message goes in a list in order: after every message dated before
// it and before every one dated after it. Among equal dates a message new to
// the list goes last, and a listed one that is replaced keeps its place among
// them (`previous`, its former index), which is where a stable sort of the
// list with the entry replaced in place would put it.
template <class M>
std::size_t orderedPlace(const std::vector<std::shared_ptr<M>>& list, const std::shared_ptr<M>& message,
                         std::size_t previous)
{
    const auto first = std::lower_bound(list.begin(), list.end(), message, createdBefore<M>);
    const auto last = std::upper_bound(first, list.end(), message, createdBefore<M>);
    return std::clamp(previous, static_cast<std::size_t>(first - list.begin()), static_cast<std::size_t>(last - list.begin()));
}

// Puts the message into the list in order, taking the entry at `listed`
// (an index, or the list's size for none) out first.
template <class M>
void placeMessage(std::vector<std::shared_ptr<M>>& list, const std::shared_ptr<M>& message, std::size_t listed)
{
    // An entry replaced by a message that keeps its place (a copy of it, or
    // the same message with a new state) is replaced where it stands: the
    // place orderedPlace would give, without moving the rest of a long list
    // out and back.
    if (listed < list.size() && (listed == 0 || !createdBefore<M>(message, list[listed - 1])) &&
        (listed + 1 == list.size() || !createdBefore<M>(list[listed + 1], message))) {
        list[listed] = message;
        return;
    }
    if (listed < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(listed));
    const auto at = orderedPlace(list, message, listed);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), message);
}
}  // namespace detail

// appendMessage(message:): the message goes into its conversation's list
// where a stable sort by creation date would put it; an entry of the same
// identifier is replaced, so an identifier is never listed twice. The list
// is kept in order, so a message is placed by a binary search: a burst costs
// no sort per message and the dates read stay logarithmic in the list.
template <class C, class M>
void appendMessage(C& conversation, const std::shared_ptr<M>& message)
{
    conversation.changeMessages([&](std::optional<std::vector<std::shared_ptr<M>>>& current) {
        auto& list = current ? *current : current.emplace();
        const auto found = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<M>& m) {
            return m->eventIdentifier() == message->eventIdentifier();
        });
        detail::placeMessage(list, message, static_cast<std::size_t>(found - list.begin()));
    });
}

// appendMessages: appendMessage for each message of a page in turn, with the
// list taken and published once and each identifier found through a table,
// so a page of n messages into a list of m costs no n scans of the list.
template <class C, class M>
void appendMessages(C& conversation, const std::vector<std::shared_ptr<M>>& messages)
{
    if (messages.empty()) return;
    conversation.changeMessages([&](std::optional<std::vector<std::shared_ptr<M>>>& current) {
        auto& list = current ? *current : current.emplace();
        std::unordered_map<UUID, std::shared_ptr<M>> listed;
        listed.reserve(list.size() + messages.size());
        for (const auto& m : list) listed.emplace(m->eventIdentifier(), m);
        for (const auto& message : messages) {
            std::size_t index = list.size();
            if (const auto entry = listed.find(message->eventIdentifier()); entry != listed.end()) {
                const auto& held = entry->second;
                const auto first = std::lower_bound(list.begin(), list.end(), held, detail::createdBefore<M>);
                const auto last = std::upper_bound(first, list.end(), held, detail::createdBefore<M>);
                auto at = std::find(first, last, held);
                // A listed date changed since it was placed: look everywhere.
                if (at == last) at = std::find(list.begin(), list.end(), held);
                index = static_cast<std::size_t>(at - list.begin());
                entry->second = message;
            } else {
                listed.emplace(message->eventIdentifier(), message);
            }
            detail::placeMessage(list, message, index);
        }
    });
}

// removeMessage(message:): every entry of the message's identifier leaves a
// present list; an absent list stays absent.
template <class C, class M>
void removeMessage(C& conversation, const M& message)
{
    conversation.changeMessages([&](std::optional<std::vector<std::shared_ptr<M>>>& list) {
        if (!list) return;
        std::erase_if(*list, [&](const std::shared_ptr<M>& m) { return m->eventIdentifier() == message.eventIdentifier(); });
    });
}

}  // namespace dazererkit
