#pragma once
// The chat module's store of conversations and messages, generic over the
// application's conversation class C and message class M (the pair that
// UserConversationModel.h describes). It keeps one live object per
// conversation name and per message identifier and the JSON texts of their
// stored forms in the messaging library's encrypted repository database,
// through AppRepositoryBridge:
//   conversation record: key = userId, data = the conversation's stored form;
//   event: conversation name, id = the upper-case identifier text, data =
//   the message's stored form.
//
// Errors: bridge codes other than 0, 100 and 101 come back as DazErerError
// withCode with the library's text for the code; the other DazErerError
// cases as their operations say; the coding mirrors' own errors unchanged.
// A start index above 2^31-1 or a count outside the signed 32-bit range is
// refused with withCode -36 before the database is asked.
//
// Threads: any thread may call; the two caches are synchronized
// dictionaries and the database statements are serialised below the bridge.
// A cached conversation is filled again from its record as conversations
// are listed and messages loaded; a conversation class that keeps its
// record's freshness (RecordFreshness.h) is left as it is when it holds a
// change the record read may lack. A conversation still held when the store
// closes is the one handed out for its name once the same store file opens
// again (its holders, screens among them, keep getting what is stored for
// it); another file's opening lets it go. Opening and closing run on one thread at
// a time; the delegate and a waiting completion are called on that thread
// before the call returns. The database is the process's one: open one
// facade at a time.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "DazErerKit/AppRepositoryBridge.h"
#include "DazErerKit/AppRepositoryState.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/KitError.h"
#include "DazErerKit/MessageConversationDirection.h"
#include "DazErerKit/RecordFreshness.h"
#include "platform/SynchronizedDictionary.h"
#include "DazErerKit/UUID.h"
#include "DazErerKit/UserConversationModel.h"

namespace dazererkit {

// Where a page starts: `first` (the end the direction reads first) or the
// message number n.
struct StartingIndex {
    std::optional<uint64_t> index;
    static StartingIndex first() { return {}; }
    static StartingIndex at(uint64_t n) { return {n}; }
};

using Done = std::monostate;

// The library code for an argument out of range.
inline constexpr int32_t kAppRepositoryIllegalArgument = -36;
// The error of a stored conversation text that is not UTF-8.
KitError appRepositoryConversationTextError();
// The warning when a deleted message's conversation cannot be found.
void appRepositoryWarnConversationNotFound();

namespace detail {
inline KitResult<std::string> repositoryMirrorText(std::string text) { return text; }
inline KitResult<std::string> repositoryMirrorText(KitResult<std::string> text) { return text; }
}  // namespace detail

template <class C, class M>
    requires ConversationMessagePair<C, M>
class AppRepository {
public:
    struct LoadMessageResult {
        std::vector<std::shared_ptr<M>> messages;  // oldest first
        int32_t lastMessageIndex = 0;              // number of the last event read, 0 for none
    };
    using OpenCompletion = std::function<void(AppRepositoryState)>;
    using StartingIndex = dazererkit::StartingIndex;

    AppRepository() = default;
    AppRepository(const AppRepository&) = delete;
    AppRepository& operator=(const AppRepository&) = delete;

    AppRepositoryState state() const { return state_.load(); }

    // Held weakly.
    void update(const std::shared_ptr<AppRepositoryDelegate>& delegate)
    {
        std::lock_guard lock(notifyLock_);
        delegate_ = delegate;
    }

    // While closed the completion waits for the next open (replacing one
    // that waits already, which is then never called); while open it runs
    // at once. It is only ever called with `openend`.
    void notifyOnOpen(OpenCompletion completion)
    {
        {
            std::lock_guard lock(notifyLock_);
            if (state() == AppRepositoryState::closed) {
                openNotify_ = std::move(completion);
                return;
            }
        }
        if (completion) completion(AppRepositoryState::openend);
    }

    // Opens the database with its 32-byte key; nothing when already open.
    // The bridge's -1, -2 and -3 come back as withCode.
    KitResult<Done> openStore(const std::string& filename, const std::vector<uint8_t>& key)
    {
        if (state() == AppRepositoryState::openend) return Done{};
        auto opened = codeRule(AppRepositoryBridge::openStore(filename, key));
        if (!opened) return opened.error();
        {
            // Another login's store: its partners are other conversations,
            // and the held ones keep the old login's messages. The cache
            // only holds weak entries while the store is closed, and no
            // caller caches one then.
            std::lock_guard lock(storeFileLock_);
            if (filename != heldStoreFile_) conversations_.removeAll();
            else dropConversationsNobodyHolds();
            heldStoreFile_ = filename;
        }
        setState(AppRepositoryState::openend);
        return Done{};
    }

    // Where the last open moved a damaged database before it began a new
    // one, once; then none.
    std::optional<std::string> takeDamagedStore() { return AppRepositoryBridge::takeSetAsideStore(); }

    // Closes the database and empties the conversation cache; the message
    // cache stays. The conversations are remembered weakly, for the next
    // opening of the same file.
    void closeStore()
    {
        AppRepositoryBridge::closeStore();
        setState(AppRepositoryState::closed);
        dropConversationsNobodyHolds();
    }
    KitResult<Done> closeStore(const std::string& /*filename*/)
    {
        closeStore();
        return Done{};
    }

    // Held while a cached message is filled from its stored form and while a
    // message is saved. A caller that changes a cached message and saves it
    // holds it across both: a load in between would otherwise put the stored
    // fields back into the shared message, and the save would store them
    // instead of the change.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lockCachedMessages()
    {
        return std::unique_lock<std::recursive_mutex>(cachedMessagesMutex_);
    }

    // The cached message of the identifier, or a new one; cached either way.
    std::shared_ptr<M> createMessage(const UUID& identifier)
    {
        const std::string key = identifier.uuidString();
        std::shared_ptr<M> message = messages_.get(key).value_or(nullptr);
        if (!message) message = std::make_shared<M>(identifier);
        // A cached message may be read on another thread this moment: the
        // identifier it already holds is not written again.
        if (!(message->eventIdentifier() == identifier)) message->setEventIdentifier(identifier);
        messages_.set(key, message);
        return message;
    }

    // The cached or stored conversation of the name. Without either: with
    // the flag, conversationDoesNotExist; without it, a new conversation,
    // stored and cached (not cached when it cannot be stored).
    KitResult<std::shared_ptr<C>> conversation(const std::string& name, bool throwIfNotExisting)
    {
        if (auto cached = cachedConversation(name)) return cached;
        if (AppRepositoryBridge::existConversation(name)) return loadConversation(name);
        if (throwIfNotExisting) return dazErerConversationDoesNotExist();
        // One new conversation at a time: a second caller waits and finds
        // the first one's, rather than writing a second empty record over
        // what the first one's holder may have stored meanwhile.
        // The lock covers only the making and the write, which call no
        // one back; a load (which fills the conversation) runs outside it.
        {
            std::lock_guard making(makingConversation_);
            if (auto cached = cachedConversation(name)) return cached;
            if (!AppRepositoryBridge::existConversation(name)) {
                // Without a record in an open store the held one belongs to
                // a store removed since: its messages and fields are not this
                // store's. A closed store has no records at all; a caller
                // asking meanwhile (a screen storing its draft while the
                // login is away) must not cut the held one off from the
                // next opening.
                if (state() == AppRepositoryState::openend) {
                    conversations_.modify(name, [](std::optional<CachedConversation>& entry) {
                        if (entry && !entry->object) entry.reset();
                    });
                }
                // Cached only once stored: a cached conversation counts as
                // stored, and every caller gets the cached one. One handed
                // out from the cache before its write failed would stay with
                // its holder (a screen) while the next caller made another,
                // and what was stored on that one would never reach it.
                auto made = std::make_shared<C>(name);
                if (auto stored = store(*made); !stored) return stored.error();
                return cacheConversation(name, std::move(made));
            }
        }
        return loadConversation(name);
    }

    // Writes the conversation record (made when missing). One write at a
    // time: two stores of one object read it in one order and could write
    // in the other, leaving the older state in the record.
    KitResult<Done> store(const C& conversation)
    {
        std::lock_guard storing(storingRecord_);
        // Counted before the fields are read: a change made between the two
        // may be in the record or not, and counts as not written.
        uint64_t changes = 0;
        if constexpr (RefillGuardedConversation<C>) changes = conversation.recordChanges();
        auto text = detail::repositoryMirrorText(conversation.codingMirror().jsonText());
        if (!text) return text.error();
        auto written = codeRule(AppRepositoryBridge::storeConversation(conversation.userId(), *text));
        if constexpr (RefillGuardedConversation<C>) {
            if (written) conversation.recordStored(changes);
        }
        return written;
    }

    // Refused by the database while the conversation has events.
    KitResult<Done> deleteConversation(const std::string& name)
    {
        auto deleted = codeRule(AppRepositoryBridge::deleteConversation(name));
        if (!deleted) return deleted;
        conversations_.set(name, std::nullopt);
        return Done{};
    }

    // Empty when no database is open.
    std::vector<std::string> listConversationNames() const { return AppRepositoryBridge::listConversations(); }

    // Every stored conversation; the first that fails ends the list with
    // its error.
    KitResult<std::vector<std::shared_ptr<C>>> listCovnersations()
    {
        std::vector<std::shared_ptr<C>> all;
        for (const auto& name : listConversationNames()) {
            auto loaded = loadConversation(name);
            if (!loaded) return loaded.error();
            all.push_back(std::move(*loaded));
        }
        return all;
    }

    // Inserts or updates the message's event, then puts the message into
    // its conversation (made and stored when missing), also when the write
    // failed. The conversation is the message's own name, else the given
    // conversation's, else that of the message's conversation. A message
    // without its own name takes that name first, so its stored form names
    // its conversation. Listed only once written: a reload lists what it
    // read from the store and keeps what was listed after its request, so a
    // message listed before the request must be in the store by then.
    KitResult<Done> save(const std::shared_ptr<M>& message, const std::shared_ptr<C>& conversation = nullptr)
    {
        const auto guard = lockCachedMessages();
        auto name = prepareForSave(*message, conversation);
        if (!name) return name.error();
        const auto written = writeEvent(*name, *message);
        if (auto owner = message->conversation()) appendMessage<C, M>(*owner, message);
        return written;
    }

    // save() for each message, as one step: the events are written in one
    // transaction, and each conversation's list takes its messages in one
    // change, published once (a burst of read marks costs one commit and
    // one new list, not one of each per message). A result per message, in
    // order.
    std::vector<KitResult<Done>> saveAll(const std::vector<std::shared_ptr<M>>& messages)
    {
        const auto guard = lockCachedMessages();
        std::vector<KitResult<Done>> results(messages.size(), KitResult<Done>(Done{}));
        std::vector<AppRepositoryBridge::EventWrite> writes;
        std::vector<std::size_t> written;  // the message of each write
        std::vector<bool> prepared(messages.size(), false);
        for (std::size_t index = 0; index < messages.size(); ++index) {
            auto name = prepareForSave(*messages[index], nullptr);
            if (!name) {
                results[index] = name.error();
                continue;
            }
            prepared[index] = true;
            auto text = detail::repositoryMirrorText(messages[index]->codingMirror().jsonText());
            if (!text) {
                results[index] = text.error();
            } else {
                writes.push_back({*name, messages[index]->eventIdentifier().uuidString(), std::move(*text)});
                written.push_back(index);
            }
        }
        const auto codes = AppRepositoryBridge::storeEvents(writes);
        for (std::size_t write = 0; write < written.size() && write < codes.size(); ++write)
            results[written[write]] = codeRule(codes[write]);
        // Listed also when the write failed, as save() lists them.
        std::vector<std::pair<std::shared_ptr<C>, std::vector<std::shared_ptr<M>>>> owners;
        for (std::size_t index = 0; index < messages.size(); ++index) {
            if (!prepared[index]) continue;
            auto owner = messages[index]->conversation();
            if (!owner) continue;
            auto held = std::find_if(owners.begin(), owners.end(), [&](const auto& entry) { return entry.first == owner; });
            if (held == owners.end()) held = owners.insert(owners.end(), {owner, {}});
            held->second.push_back(messages[index]);
        }
        for (const auto& [owner, listed] : owners) appendMessages<C, M>(*owner, listed);
        return results;
    }

    // Deletes the message's event from the conversation of its remote user
    // (else of the given conversation) and takes it out of that
    // conversation's list. A conversation that cannot be found is only
    // warned about.
    KitResult<Done> deleteMessage(const std::shared_ptr<M>& message, const std::shared_ptr<C>& conversation = nullptr)
    {
        std::optional<std::string> name = remoteUser(*message);
        if (!name) {
            if (!conversation) return dazErerNoConversationForMessage();
            name = conversation->userId();
        }
        auto deleted = codeRule(AppRepositoryBridge::deleteEvent(*name, message->eventIdentifier().uuidString()));
        if (!deleted) return deleted;
        std::shared_ptr<C> owner = conversation;
        if (!owner) {
            auto found = this->conversation(*name, false);
            if (!found) {
                appRepositoryWarnConversationNotFound();
                return Done{};
            }
            owner = *found;
        }
        removeMessage<C, M>(*owner, *message);
        return Done{};
    }

    // The stored message of the event id, dated by its identifier when it
    // carries no date, in the given conversation or else its stored one.
    KitResult<std::shared_ptr<M>> loadEvent(const std::string& eventIdentifier,
                                            const std::shared_ptr<C>& conversation = nullptr)
    {
        // Read and filled under one hold: a save cannot come between.
        const auto guard = lockCachedMessages();
        int32_t code = 0;
        const auto text = AppRepositoryBridge::loadEventWithId(eventIdentifier, &code);
        auto loaded = codeRule(code);
        if (!loaded) return loaded.error();
        auto made = messageFromEvent(text, eventIdentifier);
        if (!made) return made.error();
        auto message = std::move(*made);
        if (!message->creationDate()) message->setCreationDate(identifierDate(*message));
        message->setConversation(conversation);
        if (message->conversation()) return message;
        const auto name = message->conversationName();
        if (name && AppRepositoryBridge::existConversation(*name)) {
            auto owner = loadConversation(*name);
            if (!owner) return owner.error();
            message->setConversation(*owner);
        }
        return message;
    }

    // The stored message of the event id as a message of its own: neither
    // taken from nor put into the message cache, its conversation not
    // loaded, and no hold of the cached messages taken. A read on another
    // thread than the conversations' neither waits out a burst of saves nor
    // touches a shown message or conversation.
    KitResult<std::shared_ptr<M>> loadEventCopy(const std::string& eventIdentifier)
    {
        int32_t code = 0;
        const auto text = AppRepositoryBridge::loadEventWithId(eventIdentifier, &code);
        auto loaded = codeRule(code);
        if (!loaded) return loaded.error();
        return messageFromEvent(text, eventIdentifier, false);
    }

    bool existsEvent(const std::string& eventIdentifier, const std::string& conversationName) const
    {
        return AppRepositoryBridge::existEvent(conversationName, eventIdentifier);
    }

    // Deletes the conversation's attachment states, objects and events (in
    // this order, stopping at a failure) and empties its list; the record
    // and the caches stay.
    KitResult<Done> deleteAllEntries(const std::shared_ptr<C>& conversation)
    {
        const std::string name = conversation->userId();
        for (auto step : {&AppRepositoryBridge::deleteAttachmentStatusWithName, &AppRepositoryBridge::deleteObjectName,
                          &AppRepositoryBridge::deleteEventName}) {
            auto done = codeRule(step(name));
            if (!done) return done;
        }
        setMessages<C, M>(*conversation, {});
        return Done{};
    }

    // A page of the conversation's messages (see the name variant), also
    // put into its list.
    KitResult<LoadMessageResult> loadMessages(const std::shared_ptr<C>& conversation, StartingIndex start,
                                              int64_t count, MessageConversationDirection direction)
    {
        auto page = loadMessages(conversation->userId(), start, count, direction);
        if (!page) return page;
        appendMessages<C, M>(*conversation, page->messages);
        return page;
    }

    // A page of a conversation's messages, always oldest first (messages
    // without a date first, then dated by their identifiers); the direction
    // only selects the events: `first` with newestFirst the newest `count`,
    // with oldestFirst the oldest; `index` n up to `count` at or below n
    // (newestFirst) or at or above n (oldestFirst); `first` with count -1,
    // all. Events that cannot be read are left out.
    KitResult<LoadMessageResult> loadMessages(const std::string& conversationName, StartingIndex start,
                                              int64_t count, MessageConversationDirection direction)
    {
        return loadMessagePage(conversationName, start, count, direction, true);
    }

    // The same page as messages of their own: neither taken from nor put
    // into the message cache. Loaded messages fill the cached ones, which
    // conversations show, so a read on another thread than the
    // conversations' takes copies and leaves shown messages alone.
    KitResult<LoadMessageResult> loadMessageCopies(const std::string& conversationName, StartingIndex start,
                                                   int64_t count, MessageConversationDirection direction)
    {
        return loadMessagePage(conversationName, start, count, direction, false);
    }

private:
    // The name of the message's conversation (its own, else the given
    // conversation's, else that of its conversation), given to the message
    // when it has none; the conversation made and stored when missing and
    // set as the message's when it has none.
    KitResult<std::string> prepareForSave(M& message, const std::shared_ptr<C>& conversation)
    {
        std::optional<std::string> name = message.conversationName();
        if (!name) {
            if (conversation) {
                name = conversation->userId();
            } else if (auto own = message.conversation()) {
                name = own->userId();
            }
        }
        if (!name) return dazErerNoConversationForMessage();
        if (!message.conversationName()) message.setConversationName(*name);
        if (!AppRepositoryBridge::existConversation(*name)) {
            auto made = this->conversation(*name, false);
            if (!made) return made.error();
            message.setConversation(*made);
        }
        if (!message.conversation()) {
            if (auto found = this->conversation(*name, false)) message.setConversation(*found);
        }
        return *name;
    }

    KitResult<Done> writeEvent(const std::string& name, const M& message)
    {
        auto text = detail::repositoryMirrorText(message.codingMirror().jsonText());
        if (!text) return text.error();
        const std::string eventId = message.eventIdentifier().uuidString();
        if (AppRepositoryBridge::existEvent(name, eventId)) {
            return codeRule(AppRepositoryBridge::updateEvent(name, eventId, *text));
        }
        return codeRule(AppRepositoryBridge::insertEvent(name, eventId, *text));
    }

    KitResult<LoadMessageResult> loadMessagePage(const std::string& conversationName, StartingIndex start,
                                                 int64_t count, MessageConversationDirection direction, bool cached)
    {
        constexpr auto kMax = std::numeric_limits<int32_t>::max();
        constexpr auto kMin = std::numeric_limits<int32_t>::min();
        if ((start.index && *start.index > static_cast<uint64_t>(kMax)) || count > kMax || count < kMin) {
            return dazErerErrorForCode(kAppRepositoryIllegalArgument);
        }
        const int32_t offset = start.index ? static_cast<int32_t>(*start.index) : -1;
        // Cached messages are read and filled under one hold: a save cannot
        // come between.
        std::unique_lock<std::recursive_mutex> guard;
        if (cached) guard = lockCachedMessages();
        int32_t code = 0;
        int32_t last = 0;
        const auto events = AppRepositoryBridge::loadEvents(conversationName, offset, static_cast<int32_t>(count),
                                                            static_cast<int32_t>(direction), &code, &last);
        auto loaded = codeRule(code);
        if (!loaded) return loaded.error();
        LoadMessageResult result;
        result.lastMessageIndex = last;
        // Dates have whole seconds, so dated messages of one second keep the
        // order they were stored in (a read newest first lists them the other
        // way round); undated ones keep the order of the read.
        const bool newestFirst = (offset == -1 && count == -1) || direction == MessageConversationDirection::newestFirst;
        std::vector<std::pair<std::size_t, std::shared_ptr<M>>> read;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (auto message = messageFromEvent(events[i], std::nullopt, cached)) {
                read.emplace_back(newestFirst ? events.size() - i : i, std::move(*message));
            }
        }
        std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) {
            if (detail::createdBefore<M>(a.second, b.second)) return true;
            if (detail::createdBefore<M>(b.second, a.second)) return false;
            return a.second->creationDate() && b.second->creationDate() && a.first < b.first;
        });
        for (auto& entry : read) result.messages.push_back(std::move(entry.second));
        for (auto& message : result.messages) {
            if (!message->creationDate()) message->setCreationDate(identifierDate(*message));
        }
        return result;
    }

    static KitResult<Done> codeRule(int32_t code)
    {
        if (isDazErerSuccess(code)) return Done{};
        return dazErerErrorForCode(code);
    }

    static ChatDate identifierDate(const M& message)
    {
        return ChatDate(message.eventIdentifier().dateFromTimeBased().time_since_epoch());
    }

    void setState(AppRepositoryState newState)
    {
        const AppRepositoryState previous = state_.exchange(newState);
        std::shared_ptr<AppRepositoryDelegate> delegate;
        OpenCompletion waiting;
        {
            std::lock_guard lock(notifyLock_);
            delegate = delegate_.lock();
            if (newState == AppRepositoryState::openend) waiting = std::exchange(openNotify_, nullptr);
        }
        if (previous != newState && delegate) delegate->appRepositoryDidChangeState(newState);
        if (waiting) waiting(AppRepositoryState::openend);
    }

    KitResult<std::shared_ptr<C>> loadConversation(const std::string& name)
    {
        std::shared_ptr<C> cached = cachedConversation(name);
        // One held since the store closed is filled again like a cached one
        // and cached: a second object would leave its holders apart.
        bool held = false;
        if (!cached) {
            const auto entry = conversations_.get(name);
            cached = entry ? entry->heldOverClose.lock() : nullptr;
            held = cached != nullptr;
        }
        // Taken before the read: what the object changes after it is newer
        // than the record read.
        std::optional<uint64_t> mark;
        if constexpr (RefillGuardedConversation<C>) {
            if (cached) mark = cached->refillMark();
        }
        // The bridge leaves the code as it was when no database is open (and
        // answers an empty text): a store closed since the existence check
        // reads as that, not as a conversation that cannot be read.
        int32_t code = AppRepositoryBridge::kNoStore;
        const auto text = AppRepositoryBridge::loadConversation(name, &code);
        auto loaded = codeRule(code);
        if (!loaded) return loaded.error();
        if (!text) return appRepositoryConversationTextError();
        using Mirror = typename C::UserConversationModelCodingMirror;
        auto mirror = Mirror::fromJsonText(*text);
        if (!mirror) return mirror.error();
        if (!cached) {
            // Filled before it is cached, so no caller changes and stores an
            // empty one. Two loads of one name at once share one object: a
            // second object put over the first would leave the first
            // caller's apart.
            auto made = std::make_shared<C>(name);
            made->fillWith(*mirror);
            return cacheConversation(name, std::move(made));
        }
        if constexpr (RefillGuardedConversation<C>) {
            // A cached conversation holding a change its record may lack
            // keeps it: the change's own store writes it.
            if (mark) cached->refillWith(*mirror, *mark);
        } else {
            cached->fillWith(*mirror);
        }
        if (!held) return cached;
        // A concurrent load may have cached it already; it is the same object.
        return cacheConversation(name, std::move(cached));
    }

    // The cached conversation of the name; none for one only held weakly.
    std::shared_ptr<C> cachedConversation(const std::string& name) const
    {
        auto entry = conversations_.get(name);
        return entry ? std::move(entry->object) : nullptr;
    }
    // Caches `made` unless another caller cached the name's conversation
    // first, in one step; the cached one comes back.
    std::shared_ptr<C> cacheConversation(const std::string& name, std::shared_ptr<C> made)
    {
        std::shared_ptr<C> shared;
        conversations_.modify(name, [&](std::optional<CachedConversation>& entry) {
            if (!entry || !entry->object) entry = CachedConversation{std::move(made), {}};
            shared = entry->object;
        });
        return shared;
    }
    // Turns every entry weak and drops those whose object is gone (only the
    // cache held it); a made-together object's memory goes only with its
    // last weak reference. Only while the store is closed, when no caller
    // caches a conversation.
    void dropConversationsNobodyHolds()
    {
        for (auto& [name, entry] : conversations_.takeAll()) {
            if (entry.object) entry.heldOverClose = std::exchange(entry.object, nullptr);
            if (!entry.heldOverClose.expired()) conversations_.set(name, std::move(entry));
        }
    }

    // A text that is not UTF-8 (none) or an identifier that is no UUID:
    // wrongFormat. A cached message is filled under the caller's hold.
    KitResult<std::shared_ptr<M>> messageFromEvent(const std::optional<std::string>& text,
                                                   const std::optional<std::string>& eventIdentifier,
                                                   bool cached = true)
    {
        if (!text) return dazErerWrongFormat();
        using Mirror = typename M::MessageModelCodingMirror;
        auto mirror = Mirror::fromJsonText(*text);
        if (!mirror) return mirror.error();
        const std::string idText = eventIdentifier ? *eventIdentifier : mirror->eventIdentifier.uuidString();
        const auto identifier = UUID::parse(idText);
        if (!identifier) return dazErerWrongFormat();
        auto message = cached ? createMessage(*identifier) : std::make_shared<M>(*identifier);
        message->fillWith(*mirror);
        return message;
    }

    std::atomic<AppRepositoryState> state_{AppRepositoryState::closed};
    std::mutex notifyLock_;  // guards openNotify_ and delegate_
    OpenCompletion openNotify_;
    std::weak_ptr<AppRepositoryDelegate> delegate_;
    // A conversation's cache entry: while the store is open the object
    // itself; once it closes a weak reference only, so that a holder (a
    // screen) gets its object back when the same file opens again.
    struct CachedConversation {
        std::shared_ptr<C> object;
        std::weak_ptr<C> heldOverClose;
    };
    platform::SynchronizedDictionary<std::string, CachedConversation> conversations_;
    std::mutex storeFileLock_;  // guards heldStoreFile_
    std::string heldStoreFile_;  // the file the cached conversations belong to
    std::mutex makingConversation_;  // held while a missing conversation is made and stored
    std::mutex storingRecord_;       // held while a conversation record is read from its object and written
    platform::SynchronizedDictionary<std::string, std::shared_ptr<M>> messages_;
    std::recursive_mutex cachedMessagesMutex_;
};

}  // namespace dazererkit
