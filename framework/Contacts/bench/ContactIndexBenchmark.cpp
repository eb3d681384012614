// Names callers warm over four sources of 5 000 contacts each, and rebuilds
// the reverse maps of one list of 5 000 contacts with three numbers each,
// beside the phone-number library's own Parse and Format of the same
// numbers in the same run. Targets: a lookup at least 5 times faster than
// one raw parse of its number; the rebuild within 2 times the raw parses of
// its numbers.
//
//   <build>/framework/framework_contact_index_benchmark

#include <benchmark/benchmark.h>

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/Contacts/AdressBookConnector.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/LocalContact.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/MemoryKeychain.h"

namespace {

// Applies to each of the four sources, so the filled index holds 20 000 contacts.
constexpr int kContacts = 5000;

std::string numberOf(int source, int contact, int slot) {
    const char* areas[] = {"030 ", "040 ", "089 ", "0221 "};
    // Contacts are 7 apart and slots 100 000 apart. The largest contact offset is 4999 * 7 = 34
    // 993, so slots never overlap and numbers within a source are distinct. Source 3, contact 2,
    // slot 1 gives "0221 2100014". source must be 0 to 3, as the area table is not bounds-checked.
    return std::string(areas[source]) + std::to_string(2000000 + contact * 7 + slot * 100000);
}

// The set-up the benchmarks share: an index and a formatter that call each other, made current
// through a ContactEnvironment scope. The callbacks capture this, so a World must stay at one
// address and must not be copied or moved.
struct World {
    std::filesystem::path cacheFile =
        std::filesystem::temp_directory_path() / ("calvoria-bench-index-" + std::to_string(::getpid()) + ".vl");
    std::unique_ptr<framework::QZKeychain> keychain;
    std::unique_ptr<framework::NumberFormatter> formatter;
    std::unique_ptr<framework::QVCacheManager> cache;
    std::unique_ptr<framework::ContactMappingService> index;
    std::unique_ptr<framework::ContactEnvironment::Scope> scope;

    World() {
        framework::QZKeychain::Options keys;
        keys.store = std::make_shared<platform::MemoryKeychain>();
        // A constant in place of randomness keeps runs alike, and the background hook below drops
        // the work it is given, so none of it runs beside the measurements.
        keys.random = [] { return 1u; };
        keys.background = [](std::function<void()>) {};
        keychain = std::make_unique<framework::QZKeychain>(keys);
        framework::QVCacheManager::Options cacheOptions;
        cache = std::make_unique<framework::QVCacheManager>(cacheOptions);  // no container: no files
        framework::ContactMappingService::Options options;
        options.cacheManager = cache.get();
        // The index holds on to the keychain and cache made above, so those have to exist first.
        // The formatter's callbacks read index only when called, by which time it is set.
        index = std::make_unique<framework::ContactMappingService>(*keychain, options);
        framework::NumberFormatter::Options numbers;
        numbers.cacheFile = cacheFile;
        numbers.isInternal = [this](std::string_view n) { return index->isInternal(n); };
        numbers.usePrettyPrintedNumbers = [] { return false; };
        formatter = std::make_unique<framework::NumberFormatter>(std::move(numbers));
        // Starts from the process defaults and replaces only what the benchmarks need to control.
        framework::ContactEnvironment e = framework::ContactEnvironment::processDefault();
        e.formatter = formatter.get();
        e.isInternal = [this](std::string_view n) { return index->isInternal(n); };
        e.participantsWithNumber = [this](std::string_view n) {
            return index->contacts(n, framework::allContactTypes(framework::ContactTypes::participant));
        };
        e.usePrettyPrintedNumbers = [] { return false; };
        e.authInfo = [] { return std::optional<framework::AuthInfo>(); };
        e.chatUserName = [] { return std::optional<std::string>(); };
        // The replaced environment is in force for as long as this scope object lives, which is
        // why it is a member and not a local.
        scope = std::make_unique<framework::ContactEnvironment::Scope>(std::move(e));
        framework::AddressBook::install(std::make_shared<framework::AddressBook>(framework::AddressBook::Options{}));
    }
    ~World() {
        index.reset();
        std::filesystem::remove(cacheFile);
    }
};

World& world() {
    // Built on the first call and then shared, so set-up cost falls on whichever caller comes
    // first. Callers therefore reach it before their timed loop.
    static auto* instance = new World();
    return *instance;
}

framework::VelistoHandleLabel work() { return framework::VelistoHandleLabel::simple(framework::RawLabel::work); }

std::vector<framework::PhoneNumber::Ptr> phones(int source, int contact, int count) {
    std::vector<framework::PhoneNumber::Ptr> out;
    for (int slot = 0; slot < count; ++slot) out.push_back(framework::PhoneNumber::phone(numberOf(source, contact, slot), work()));
    return out;
}

void fillIndex() {
    // The static guard fills the index once, although the benchmark library may call WarmLookup
    // several times while it settles on an iteration count. A second fill would add to the lists.
    static const bool filled = [] {
        auto& index = *world().index;
        std::vector<framework::VelistoFavorit::Ptr> favourites;
        std::vector<framework::LocalContact::Ptr> locals;
        std::vector<framework::Kurzwahl::Ptr> keys;
        std::vector<framework::Participant::Ptr> participants;
        for (int i = 0; i < kContacts; ++i) {
            auto favourite = framework::VelistoFavorit::make("fav-" + std::to_string(i));
            // Every contact gets one number, in slot 0, and each kind draws on its own area code:
            // favourites 0, address book 1, Kurzwahl 2, participants 3. No number therefore
            // belongs to two contacts.
            favourite->telefonnummern = phones(0, i, 1);
            favourites.push_back(favourite);
            framework::AddressBookRecord record;
            record.identifier = "ab-" + std::to_string(i);
            record.phoneNumbers.push_back({numberOf(1, i, 0), "mobile"});
            locals.push_back(framework::LocalContact::make(record));
            auto key = framework::Kurzwahl::make();
            key->buttonID = i + 1;
            key->setNumber(numberOf(2, i, 0));
            keys.push_back(key);
            participants.push_back(framework::Participant::make(i + 1, phones(3, i, 1), ""));
        }
        index.append(participants);
        index.waitUntilIdle();
        index.append(favourites);
        index.append(locals);
        index.append(keys);
        // Lookups must not start while appended lists are still being worked on, or the timing
        // would include that work.
        index.waitUntilIdle();
        return true;
    }();
    (void)filled;
}

std::vector<std::string> lookupNumbers() {
    std::vector<std::string> out;
    // Takes the sources in turn, 1250 numbers from each. Contact 5 gives source 1 and "040
    // 2000035", which fillIndex has stored because it uses slot 0 too.
    for (int i = 0; i < kContacts; ++i) out.push_back(numberOf(i % 4, i, 0));
    return out;
}

void parseAndFormat(const std::vector<std::string>& texts) {
    using i18n::phonenumbers::PhoneNumberUtil;
    // The library's instance is a singleton that loads its metadata when first created.
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    for (const auto& text : texts) {
        i18n::phonenumbers::PhoneNumber parsed;
        std::string formatted;
        // The numbers carry no country code, so the region is needed to read them. A text that
        // fails to parse leaves formatted empty and still counts as an item.
        if (util.Parse(text, "DE", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) {
            util.Format(parsed, PhoneNumberUtil::INTERNATIONAL, &formatted);
        }
        // Keeps the compiler from dropping work whose result is otherwise unused.
        benchmark::DoNotOptimize(formatted);
    }
}

// One raw parse and format per looked-up number.
void RawParseOfLookups(benchmark::State& state) {
    const auto texts = lookupNumbers();
    for (auto _ : state) parseAndFormat(texts);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

// contact(unformattedNumber:) over the four sources, cache warm.
void WarmLookup(benchmark::State& state) {
    fillIndex();
    const auto texts = lookupNumbers();
    auto& index = *world().index;
    // This untimed pass both warms the cache and proves that each number is found; a miss would
    // otherwise be timed as a very fast lookup. After SkipWithError the timed loop does not run.
    for (const auto& text : texts) {
        if (!index.contact(text, {})) state.SkipWithError("a number was not found");
    }
    for (auto _ : state) {
        for (const auto& text : texts) benchmark::DoNotOptimize(index.contact(text, {}));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

std::vector<framework::Participant::Ptr> rebuildList() {
    std::vector<framework::Participant::Ptr> list;
    // Uses slots 0 to 2 of source 3, the same 15 000 numbers that RawParseOfRebuild parses, so the
    // two results can be compared.
    for (int i = 0; i < kContacts; ++i) list.push_back(framework::Participant::make(i + 1, phones(3, i, 3), ""));
    return list;
}

// The raw parses of the rebuilt list's 15 000 numbers.
void RawParseOfRebuild(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < kContacts; ++i)
        for (int slot = 0; slot < 3; ++slot) texts.push_back(numberOf(3, i, slot));
    for (auto _ : state) parseAndFormat(texts);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

// The reverse maps of one list of 5 000 contacts with three numbers each
// (each round a day later, so every update rebuilds).
void Rebuild(benchmark::State& state) {
    // Called for its side effect: it installs the environment and formatter before the list is
    // made.
    world();
    // Static, so the clock below can read it without a capture and repeated calls of this function
    // keep moving time forward. Atomic, so it may be read from another thread.
    static std::atomic<long long> days{0};
    auto list = framework::ContactMappingList<framework::Participant>::make(std::nullopt, {}, [] {
        return std::chrono::system_clock::now() + std::chrono::hours(24 * days.load());
    });
    const auto elements = rebuildList();
    for (auto _ : state) {
        // The day has to advance before update, since an unchanged list on the same day need not
        // be rebuilt.
        ++days;
        list->update(elements);
        // Waiting inside the loop counts the rebuild itself and not merely the call that starts
        // it.
        list->waitForRebuilds();
    }
    // Counted in numbers, not contacts, to match the items of RawParseOfRebuild.
    state.SetItemsProcessed(state.iterations() * kContacts * 3);
}

// Each raw benchmark stands before the one it is measured against. One iteration covers a whole
// list, so compare the items per second.
BENCHMARK(RawParseOfLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(RawParseOfRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(Rebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
