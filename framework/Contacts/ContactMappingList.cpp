#include "framework/Contacts/ContactMappingList.h"


#include <cstdio>

#include "../UserDefaults/FrameworkLog.h"
#include "framework/Contacts/ContactMappingService.h"
#include "platform/FreedMemory.h"
#include "platform/GlobalQueue.h"

namespace framework {

namespace {

using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

std::string fourDecimals(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", seconds);
    return text;
}

std::string urlText(const std::filesystem::path& file) { return "file://" + file.string(); }

// A list at least this long hands back to the system, once its maps are
// built, what its road freed: the answer's decoding, the list cache's text
// and the maps' temporaries (a short list is left alone).
constexpr std::size_t kLargeListElements = 5000;

std::shared_ptr<const ContactSourceList::Elements> makeElements(std::vector<ContactSourceList::ContactPtr> list) {
    auto elements = std::make_shared<ContactSourceList::Elements>();
    // The identifiers go straight into one block: a string per element
    // while building would leave its freed blocks among the records kept.
    std::string identifiers;
    std::vector<PackedKeys::Entry> entries;
    entries.reserve(list.size());
    for (std::size_t at = 0; at < list.size(); ++at) {
        if (!list[at]) continue;
        const std::string identifier = list[at]->uniqueIdentifier();
        entries.push_back(PackedKeys::Entry{static_cast<std::uint32_t>(identifiers.size()),
                                            static_cast<std::uint32_t>(identifier.size()), static_cast<std::uint32_t>(at)});
        identifiers += identifier;
    }
    elements->contactMap = PackedKeys::ofBlock(std::move(identifiers), std::move(entries));
    elements->list = std::move(list);
    return elements;
}

// Whether `now` gives the reverse maps `before` gave: the same identifiers
// in the same order (the later of two owners of a number wins), each with
// the same numbers and chat address. Far cheaper than a rebuild, which makes
// every comparable form of every number.
bool sameHandles(const std::vector<ContactSourceList::ContactPtr>& before,
                 const std::vector<ContactSourceList::ContactPtr>& now) {
    if (before.size() != now.size()) return false;
    for (std::size_t at = 0; at < now.size(); ++at) {
        const auto& was = before[at];
        const auto& is = now[at];
        // A delivery often hands back the very contact objects it held.
        if (was == is) continue;
        if (!was || !is) return false;
        if (was->uniqueIdentifier() != is->uniqueIdentifier() || was->imUser() != is->imUser()) return false;
        const auto wasNumbers = was->phoneNumbers();
        const auto isNumbers = is->phoneNumbers();
        if (wasNumbers.size() != isNumbers.size()) return false;
        for (std::size_t number = 0; number < isNumbers.size(); ++number) {
            const auto& a = wasNumbers[number];
            const auto& b = isNumbers[number];
            if (!a || !b ? a != b : a->handle != b->handle) return false;
        }
    }
    return true;
}

}  // namespace

ContactSourceList::ContactPtr ContactSourceList::Elements::contact(std::string_view identifier) const {
    const auto position = contactMap.find(identifier);
    return position ? list[*position] : nullptr;
}

std::vector<ContactSourceList::ContactPtr> ContactSourceList::Elements::distinct() const {
    std::vector<ContactPtr> contacts;
    contacts.reserve(contactMap.size());
    for (std::size_t at = 0; at < contactMap.size(); ++at) contacts.push_back(list[contactMap.valueAt(at)]);
    return contacts;
}

ContactSourceList::ContactSourceList(std::string typeName, std::optional<std::filesystem::path> url,
                                     const ListCreator& listCreator, WallClock wallClock)
    : typeName_(std::move(typeName)),
      cacheURL_(std::move(url)),
      wallClock_(wallClock ? std::move(wallClock) : WallClock([] { return std::chrono::system_clock::now(); })) {
    auto& log = detail::frameworkLog();
    const auto start = Steady::now();
    state_.elements = makeElements({});
    state_.persistantValues = std::make_shared<const PersistantValues>();
    if (cacheURL_) {
        const auto readStart = Steady::now();
        auto read = PersistantValues::read(*cacheURL_);
        if (read) {
            state_.persistantValues = std::make_shared<const PersistantValues>(std::move(read).value());
            log.info([&] { return "PersistantValues " + typeName_ + ": " + fourDecimals(secondsSince(readStart)); });
        } else {
            log.error([&] { return "Error in Reading Cache " + urlText(*cacheURL_) + " " + read.error().message; });
        }
    }
    if (listCreator) {
        const auto createStart = Steady::now();
        if (auto created = listCreator()) state_.elements = makeElements(std::move(*created));
        log.info([&] {
            return "Values: " + typeName_ + ": " + fourDecimals(secondsSince(createStart)) + " for " +
                   std::to_string(state_.elements->list.size());
        });
    }
    log.info([&] {
        return "time " + typeName_ + ":" + std::to_string(static_cast<long long>(secondsSince(start) * 10000));
    });
}

ContactSourceList::State ContactSourceList::state() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
}

ContactSourceList::ContactPtr ContactSourceList::element(const std::string& identifier) const {
    return elements()->contact(identifier);
}

void ContactSourceList::updateContacts(std::vector<ContactPtr> list) {
    detail::frameworkLog().info(
        [&] { return "with  " + typeName_ + ": " + std::to_string(list.size()) + " Elements"; });
    auto fresh = makeElements(std::move(list));
    std::shared_ptr<const Elements> held;
    std::shared_ptr<const PersistantValues> maps;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        held = std::move(state_.elements);
        state_.elements = fresh;
        maps = state_.persistantValues;
    }
    // The maps describe the elements held (or are being rebuilt for them):
    // a list of as many elements in which a number went to another contact
    // would otherwise go on answering the number's old owner.
    if (maps->isFresh(static_cast<std::int64_t>(fresh->list.size()), wallClock_()) &&
        sameHandles(held->list, fresh->list))
        return;
    // Not kept while the rebuild runs: a company's colleagues, old and new,
    // would both be held as it builds its maps.
    held.reset();
    generatePersistatance(std::move(fresh));
}

void ContactSourceList::rebuildMaps() { generatePersistatance(elements()); }

void ContactSourceList::generatePersistatance(std::shared_ptr<const Elements> snapshot) {
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        generation = generation_;
        sequence = ++scheduled_;
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        ++pending_;
    }
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, snapshot = std::move(snapshot), generation, sequence] {
        self->rebuild(*snapshot, generation, sequence);
        if (snapshot->list.size() >= kLargeListElements) platform::returnMemoryFreedByALargeLoad();
        self->finishRebuild();
    });
}

void ContactSourceList::finishRebuild() {
    // The last rebuild runs the waiting continuations before it counts
    // itself done, so a blocking waiter (the index's destructor) returns
    // only after they ran; one added meanwhile is taken on the next round.
    for (;;) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            if (pending_ > 1 || whenDone_.empty()) {
                --pending_;
                pendingDone_.notify_all();
                return;
            }
            due.swap(whenDone_);
        }
        for (auto& then : due) then();
    }
}

void ContactSourceList::whenRebuildsDone(std::function<void()> then) const {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (pending_ > 0) {
            whenDone_.push_back(std::move(then));
            return;
        }
    }
    then();
}

void ContactSourceList::rebuild(const Elements& snapshot, std::uint64_t generation, std::uint64_t sequence) {
    PersistantValues values;
    // The two maps share their identifiers: the chat addresses name the
    // same contacts as the numbers.
    constexpr std::size_t kNumbers = 0, kChats = 1;
    IdentifierMap::Builder maps(2);
    for (const auto& element : snapshot.list) {
        if (!element) continue;
        const std::string id = element->uniqueIdentifier();
        // Every number counts here, those shown only for display included.
        for (const auto& number : element->phoneNumbers()) {
            if (!number) continue;
            for (const auto& form : ContactMappingService::compareHandles(number->handle)) maps.assign(kNumbers, form, id);
        }
        if (auto address = element->imUser()) maps.assign(kChats, *address, id);
    }
    auto built = std::move(maps).buildAll();
    values.numberCache = std::move(built[kNumbers]);
    values.imCache = std::move(built[kChats]);
    values.numberOfContacts = static_cast<std::int64_t>(snapshot.list.size());
    values.creationDate = wallClock_();
    auto published = std::make_shared<const PersistantValues>(std::move(values));

    std::lock_guard<std::mutex> writeLock(writeMutex_);
    if (generation != generation_) return;  // a log-out came in between
    if (sequence < published_) return;      // a newer rebuild is already out
    published_ = sequence;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.persistantValues = published;
    }
    if (!cacheURL_) return;
    if (auto written = published->write(*cacheURL_); !written) {
        detail::frameworkLog().error(
            [&] { return "Error in writing Persistance to " + urlText(*cacheURL_) + " " + written.error().message; });
    }
}

void ContactSourceList::reset() {
    std::lock_guard<std::mutex> writeLock(writeMutex_);
    ++generation_;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.elements = makeElements({});
        state_.persistantValues = std::make_shared<const PersistantValues>();
    }
    if (cacheURL_) {
        std::error_code ignored;
        std::filesystem::remove(*cacheURL_, ignored);
    }
}

void ContactSourceList::waitForRebuilds() const {
    std::unique_lock<std::mutex> lock(pendingMutex_);
    pendingDone_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace framework
