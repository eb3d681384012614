#pragma once
// A source index list: one contact source's elements in delivery order, a
// map from identifier to element, and the persisted reverse maps (number
// form to identifier, chat address to identifier) that let the contact
// index find an element without walking the list.
//
// Threads: creation runs on the caller's thread (file read and list
// creator included). update() may run on any thread; the contact index
// calls it from its serial working queue. Readers on any thread get
// consistent snapshots: the elements and the identifier map are replaced
// together, and the reverse maps as a whole, under a lock held only while
// references are taken. Reverse maps are rebuilt on the process's thread
// pool; the file writes of one list never overlap.
//
// The reverse maps may be older than the elements (those read from the file
// are trusted while younger than a day, and a delivery that changes no
// identifier, number or chat address keeps them): an identifier they name
// that the identifier map lacks is no match.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/Contact.h"
#include "framework/Contacts/PackedKeys.h"
#include "framework/Contacts/PersistantValues.h"

namespace framework {

class ContactSourceList : public std::enable_shared_from_this<ContactSourceList> {
public:
    using ContactPtr = std::shared_ptr<Contact>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using ListCreator = std::function<std::optional<std::vector<ContactPtr>>()>;

    struct Elements {
        std::vector<ContactPtr> list;
        // Identifier -> position in list; of two elements with one
        // identifier the later. Packed: a large list costs no node per element.
        PackedKeys contactMap;

        // The element of an identifier, none when no element has it.
        ContactPtr contact(std::string_view identifier) const;
        // One element per identifier, in identifier order.
        std::vector<ContactPtr> distinct() const;
    };
    // What one reader sees at one moment.
    struct State {
        std::shared_ptr<const Elements> elements;
        std::shared_ptr<const PersistantValues> persistantValues;
    };

    // typeName names the element type in log lines. Without url the list
    // never touches the disk. A missing or unreadable file leaves the
    // defaults (stale maps), logged as an error.
    ContactSourceList(std::string typeName, std::optional<std::filesystem::path> url, const ListCreator& listCreator,
                      WallClock wallClock = {});
    virtual ~ContactSourceList() = default;
    ContactSourceList(const ContactSourceList&) = delete;
    ContactSourceList& operator=(const ContactSourceList&) = delete;

    const std::string& typeName() const { return typeName_; }
    const std::optional<std::filesystem::path>& cacheURL() const { return cacheURL_; }

    State state() const;
    std::shared_ptr<const Elements> elements() const { return state().elements; }
    std::shared_ptr<const PersistantValues> persistantValues() const { return state().persistantValues; }
    // The element of an identifier, none when the identifier map lacks it.
    ContactPtr element(const std::string& identifier) const;

    // Replaces the elements; rebuilds the reverse maps in the background
    // unless they are younger than a day and the new elements hold the
    // identifiers, numbers and chat addresses of those held, in their order.
    void updateContacts(std::vector<ContactPtr> elements);
    // Rebuilds the reverse maps of the elements held, fresh or not: a
    // number's comparable forms changed (the internal-number limit).
    void rebuildMaps();

    // Log-out: empties the elements and the reverse maps and deletes the
    // file; a rebuild still running neither publishes nor writes.
    void reset();

    // Blocks until every rebuild scheduled so far has published and written.
    void waitForRebuilds() const;
    // Runs `then` once no rebuild is pending: at once on this thread when
    // none is, else on the pool thread that finishes the last one. Nothing
    // waits meanwhile.
    void whenRebuildsDone(std::function<void()> then) const;

private:
    void generatePersistatance(std::shared_ptr<const Elements> snapshot);
    void rebuild(const Elements& snapshot, std::uint64_t generation, std::uint64_t sequence);
    void finishRebuild();

    const std::string typeName_;
    const std::optional<std::filesystem::path> cacheURL_;
    const WallClock wallClock_;

    mutable std::mutex stateMutex_;
    State state_;

    // Serialises file writes and the reset against them.
    std::mutex writeMutex_;
    std::uint64_t generation_ = 0;  // guarded by writeMutex_
    // Rebuilds in order of scheduling; an older one finishing late is
    // dropped, so the newest elements' maps stay published and written.
    std::uint64_t scheduled_ = 0;   // guarded by writeMutex_
    std::uint64_t published_ = 0;   // guarded by writeMutex_

    mutable std::mutex pendingMutex_;
    mutable std::condition_variable pendingDone_;
    int pending_ = 0;
    mutable std::vector<std::function<void()>> whenDone_;  // guarded by pendingMutex_
};

class Kurzwahl;
class LocalContact;
class Participant;
class VelistoFavorit;

template <class T>
const char* contactTypeName();
template <>
inline const char* contactTypeName<VelistoFavorit>() { return "VelistoFavorit"; }
template <>
inline const char* contactTypeName<LocalContact>() { return "LocalContact"; }
template <>
inline const char* contactTypeName<Kurzwahl>() { return "Kurzwahl"; }
template <>
inline const char* contactTypeName<Participant>() { return "Participant"; }

// The list of one element type; its elements are handed out typed.
template <class T>
class ContactMappingList final : public ContactSourceList {
public:
    using Ptr = std::shared_ptr<T>;
    using TypedCreator = std::function<std::optional<std::vector<Ptr>>()>;

    ContactMappingList(std::optional<std::filesystem::path> url, const TypedCreator& listCreator,
                       WallClock wallClock = {})
        : ContactSourceList(contactTypeName<T>(), std::move(url), wrap(listCreator), std::move(wallClock)) {}

    static std::shared_ptr<ContactMappingList> make(std::optional<std::filesystem::path> url,
                                                    const TypedCreator& listCreator, WallClock wallClock = {}) {
        return std::make_shared<ContactMappingList>(std::move(url), listCreator, std::move(wallClock));
    }

    void update(const std::vector<Ptr>& elements) {
        updateContacts(std::vector<ContactPtr>(elements.begin(), elements.end()));
    }

    std::vector<Ptr> list() const {
        const auto current = elements();
        std::vector<Ptr> typed;
        typed.reserve(current->list.size());
        for (const auto& element : current->list) typed.push_back(std::static_pointer_cast<T>(element));
        return typed;
    }

private:
    static ListCreator wrap(const TypedCreator& creator) {
        if (!creator) return {};
        return [creator]() -> std::optional<std::vector<ContactPtr>> {
            auto typed = creator();
            if (!typed) return std::nullopt;
            return std::vector<ContactPtr>(typed->begin(), typed->end());
        };
    }
};

}  // namespace framework
