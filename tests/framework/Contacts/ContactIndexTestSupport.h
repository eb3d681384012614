/*
 * Builds contacts from plain values and runs a contact index over them, with figures on the
 * process's memory for the tests that bound it. SetUp prepares the keychain, the folders and the
 * address book, then restart() makes the cache manager and after it the index, which borrows both
 * keychain and manager, so they are taken down in the opposite order. The lambdas handed out
 * capture the fixture and read its members at each call, so a test changes the clock or the
 * address book status by storing a new value. The memory figures need glibc and Linux's /proc.
 */
#pragma once
// Fixtures of the contact index tests: an index over a private container,
// caches folder, list disk cache, address book and keychain, with a wall
// clock in the test's hands, and small builders of contacts.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ContactsTestSupport.h"
#include "framework/Contacts/AdressBookConnector.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/LocalContact.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/MemoryKeychain.h"

namespace contactstest {

// Bytes the heap holds: every arena, the large blocks too.
inline long long heapInUse() {
    const auto info = mallinfo2();
    // uordblks leaves out the blocks malloc maps on their own, by default from 128 kB up; hblkhd
    // adds them, so a long list's vector is counted too.
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// The process's resident bytes.
inline long long residentBytes() {
    long long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first two fields are the total and the resident size; unless both are read the
        // result is 0, as when the file can't be opened.
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    // statm counts pages, taken here as 4096 bytes: 2,560 pages give 10,485,760.
    return resident * 4096;
}

// Each heap arena's size and the free space inside it, as one line: which
// thread landed on which arena decides where freed pages are stranded
// between live blocks, so a resident figure off its bound is read with this.
inline std::string heapArenas() {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (!out) return "no arena report";
    malloc_info(0, out);
    // The stream sets text and length reliably only on a flush or close, so the close must come
    // before the copy. The buffer is then the caller's to free.
    std::fclose(out);
    const std::string report(text, length);
    std::free(text);
    // Takes the first tag at or after `from`, which is the arena's own because malloc_info prints
    // these elements inside each heap. A missing tag or attribute gives "?".
    const auto attribute = [&](std::size_t from, const std::string& tag, const char* name) -> std::string {
        const auto at = report.find(tag, from);
        if (at == std::string::npos) return "?";
        const auto start = report.find(std::string(name) + "=\"", at);
        if (start == std::string::npos) return "?";
        // Skips the name and the two characters =" after it: for nr="0" the value starts 4
        // characters past start.
        const auto value = start + std::char_traits<char>::length(name) + 2;
        return report.substr(value, report.find('"', value) - value);
    };
    std::string line;
    for (std::size_t at = report.find("<heap nr="); at != std::string::npos; at = report.find("<heap nr=", at + 1)) {
        line += "arena " + attribute(at, "<heap", "nr") + ": " + attribute(at, "<system type=\"current\"", "size") +
                " bytes, " + attribute(at, "<total type=\"rest\"", "size") + " free in " +
                attribute(at, "<total type=\"rest\"", "count") + " blocks; ";
    }
    return line;
}

// The last name is made from the id, so participant 8 is exported as "Participant 8". Labels are
// given per number because the tests tell internal from external numbers by them.
inline framework::Participant::Ptr participant(std::int64_t id, std::vector<std::pair<std::string, framework::RawLabel>> numbers,
                                               std::optional<std::string> chat = std::nullopt) {
    std::vector<framework::PhoneNumber::Ptr> phones;
    for (auto& [handle, label] : numbers) phones.push_back(framework::PhoneNumber::phone(handle, framework::VelistoHandleLabel::simple(label)));
    auto p = framework::Participant::make(id, phones, "");
    p->setText(framework::Participant::Field::lastName, "Participant " + std::to_string(id));
    if (chat) p->setText(framework::Participant::Field::imAddress, *chat);
    return p;
}

// Every number gets the work label; a test that needs another, such as a display number, adds it
// to telefonnummern itself.
inline framework::VelistoFavorit::Ptr favorit(std::string id, std::string lastName, std::vector<std::string> numbers,
                                              std::optional<std::string> chat = std::nullopt) {
    auto f = framework::VelistoFavorit::make(std::move(id));
    f->setText(framework::VelistoFavorit::Field::lastName, lastName);
    for (auto& n : numbers) f->telefonnummern.push_back(framework::PhoneNumber::phone(n, framework::VelistoHandleLabel::simple(framework::RawLabel::work)));
    if (chat) f->setText(framework::VelistoFavorit::Field::imContact, *chat);
    f->fillNameComponents();
    return f;
}

// Button and number both show in the identifier the tests expect: button 3 with "202" is
// "Kzw3kzw202".
inline framework::Kurzwahl::Ptr kurzwahl(std::int64_t button, std::string number,
                                         std::optional<std::string> full = std::nullopt) {
    auto k = framework::Kurzwahl::make();
    k->buttonID = button;
    k->setNumber(number);
    k->setEstimatedFullNumber(full);
    k->setName("Key " + std::to_string(button));
    return k;
}

inline framework::LocalContact::Ptr localContact(std::string id, std::string family, std::vector<std::string> numbers,
                                                 std::optional<std::string> jabber = std::nullopt) {
    framework::AddressBookRecord record;
    record.identifier = std::move(id);
    record.name.familyName = std::move(family);
    for (auto& n : numbers) record.phoneNumbers.push_back({n, "mobile"});
    if (jabber) record.instantMessageAddresses.push_back({framework::kInstantMessageServiceJabber, *jabber});
    return framework::LocalContact::make(record);
}

// Each call has its own empty store. The random source returns 1 every time, so runs repeat, and
// work handed to background is dropped, never run.
inline std::unique_ptr<framework::QZKeychain> memoryKeychain() {
    framework::QZKeychain::Options options;
    options.store = std::make_shared<platform::MemoryKeychain>();
    options.random = [] { return 1u; };
    options.background = [](std::function<void()>) {};
    return std::make_unique<framework::QZKeychain>(options);
}

// One process's index over the fixture's folders; restart() makes a new
// process's index over the same files.
class IndexFixture : public ContactsFixture {
public:
    void SetUp() override {
        ContactsFixture::SetUp();
        keychain = memoryKeychain();
        const auto base = baseFolder();
        container = base / "group";
        caches = base / "caches";
        addressBookFolder = base / "addressbook";
        std::filesystem::create_directories(container);
        std::filesystem::create_directories(caches);
        std::filesystem::create_directories(addressBookFolder);
        framework::AddressBook::Options book;
        book.folder = addressBookFolder;
        book.status = [this] { return addressBookStatus.load(); };
        framework::AddressBook::install(std::make_shared<framework::AddressBook>(book));
        // The types passed to contacts() are those to ignore, so this searches the participants
        // alone. index is null until the first restart() and between two indexes; the answer is
        // then an empty list.
        participants = [this](std::string_view number) {
            return index ? index->contacts(number, framework::allContactTypes(framework::ContactTypes::participant))
                         : std::vector<std::shared_ptr<framework::Contact>>{};
        };
        installEnvironment();
        restart();
    }
    void TearDown() override {
        stopIndex();
        cacheManager.reset();
        // The installed book's status lambda points at this fixture, so it must not stay installed
        // after the test.
        framework::AddressBook::install(nullptr);
        ContactsFixture::TearDown();
    }

    // The folder of the container, caches and address book.
    virtual std::filesystem::path baseFolder() const { return folder->path(); }

    framework::ContactEnvironment environment() override {
        auto e = ContactsFixture::environment();
        // Ignoring the speed-dial list keeps a key from finding itself: the answer is the contact
        // behind its number.
        e.contactOfKurzwahl = [this](const framework::Kurzwahl& key) {
            return index ? index->contact(key, {framework::ContactTypes::kurzwahl}) : nullptr;
        };
        return e;
    }

    // Call it only once cacheManager is set, as the raw pointer is copied here. A test may alter
    // the returned options and build its own index after stopIndex().
    framework::ContactMappingService::Options indexOptions() {
        framework::ContactMappingService::Options options;
        options.container = [this] { return std::optional(container); };
        options.cachesFolder = caches;
        options.cacheManager = cacheManager.get();
        options.wallClock = [this] { return wallNow(); };
        return options;
    }

    // The index's own work may still ask the environment for `index`.
    void stopIndex() {
        // reset() clears the pointer before destroying the index, so work still running would find
        // null and get empty answers; waiting lets it finish first.
        if (index) index->waitUntilIdle();
        index.reset();
    }

    // Keychain, files and clock offset carry over, but no contact list is delivered again: a
    // number read from the old maps may name a contact the new index lacks. The old index must go
    // before the manager it points to is replaced.
    void restart() {
        stopIndex();
        framework::QVCacheManager::Options cache;
        cache.container = [this] { return std::optional(container); };
        cache.cachesFolder = caches;
        cache.now = [this] { return wallNow(); };
        cacheManager = std::make_unique<framework::QVCacheManager>(cache);
        index = std::make_unique<framework::ContactMappingService>(*keychain, indexOptions());
    }

    // Time stands still until a test stores an offset: 86400 moves it on by one day.
    std::chrono::system_clock::time_point wallNow() const {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)) +
               std::chrono::seconds(wallOffset.load());
    }

    std::unique_ptr<framework::QZKeychain> keychain;
    std::filesystem::path container, caches, addressBookFolder;
    // Atomic, like wallOffset, so a test can set it while the index's work reads it on another
    // thread.
    std::atomic<framework::CNAuthorizationStatus> addressBookStatus{framework::CNAuthorizationStatus::notDetermined};
    std::atomic<long long> wallOffset{0};
    std::unique_ptr<framework::QVCacheManager> cacheManager;
    // Declared last so that it is destroyed first, before the manager and keychain it uses.
    std::unique_ptr<framework::ContactMappingService> index;
};

}  // namespace contactstest
