// Participants, speed dial and favourites of the service object against the
// HTTPS test server: cache freshness, force, server failures with and
// without a cached list, what the contact index receives, the speed-dial
// save, the favourite mappings and writes, and the phone-book search.

#include <malloc.h>

#include <nlohmann/json.hpp>

#include "RestServiceFixture.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "framework/Contacts/Kurzwahl.h"

namespace {

using apptest::pbx;
using apptest::pbxRequestsTo;
using apptest::route;
using framework::Kurzwahl;
using framework::Participant;
using framework::VelistoFavorit;
using Error = framework::QVServiceManagerError;

// These paths stand without apptest::kRestPrefix. The tests that build an HttpRoute by hand, for a
// closed connection or a query match, put the prefix in front themselves, while route() and
// pbxRequestsTo() are given the bare path.
constexpr const char* kParticipants = "/api/v1/participants";
constexpr const char* kQuickDiallings = "/api/v1/settings/provisioned/quick-diallings";
constexpr const char* kPrivateBook = "/api/v1/phonebook-private";
constexpr const char* kGlobalBook = "/api/v1/phonebook-global";

// The texts are pasted in unescaped, so a quote or backslash in last or internal would break the
// JSON and turn the scripted answer into a decoding failure. Passing 1, "Lee" and "201" gives one
// participant with a single INTERNAL number.
std::string participantJson(int id, const std::string& last, const std::string& internal) {
    return R"({"email":"","firstName":"P","id":)" + std::to_string(id) + R"(,"imAddress":"","lastName":")" + last +
           R"(","numbers":[{"number":")" + internal + R"(","type":"INTERNAL"}]})";
}

// An im left out becomes an empty imAddress, not a missing field. Caption and number go in
// unescaped, so they must hold no quotes or backslashes.
std::string quickDialJson(int button, const std::string& caption, const std::string& number,
                          const std::string& im = "") {
    return R"({"internal":true,"buttonId":)" + std::to_string(button) + R"(,"caption":")" + caption +
           R"(","diallingNow":false,"estimatedEmail":"","estimatedFullNumber":"","imAddress":")" + im +
           R"(","origin":"TelephoneSip","phoneNumber":")" + number + R"(","readOnly":false})";
}

// The type is the server's word for the phone label: the default "CAR" is read as RawLabel::auto_.
// The id goes in as a bare number, and the loaded favourite then shows it as text, 17 as "17".
std::string privateEntryJson(int id, const std::string& type = "CAR", const std::string& email = "a@example.test") {
    return R"({"address1":"","address2":"","city":"Berlin","company":"ACME","displayAs":"","email":")" + email +
           R"(","firstName":"Ann","id":)" + std::to_string(id) +
           R"(,"imContact":"","lastName":"Lee","notes":"","phoneNumbers":[{"defaultNumber":true,"number":"0301234","type":")" +
           type + R"("}],"postalCode":"10115"})";
}

// The entry carries an e-mail on purpose: the search test can only show that hits from the global
// book drop it if the answer had one to drop.
std::string globalEntryJson(int id, const std::string& last) {
    return R"({"address1":"","address2":"","city":"","company":"","customerId":7,"displayAs":"","email":"g@example.test","firstName":"G","id":)" +
           std::to_string(id) + R"(,"imContact":"","lastName":")" + last +
           R"(","notes":"","phoneNumbers":[{"defaultNumber":true,"number":"040555","type":"BUSINESS","unknownTypeString":""}],"postalCode":"","sectionId":3})";
}

// Each test calls start() before it uses the service. The loaders return two levels that tests
// check in turn: the outer optional says whether a result came at all, the inner result whether
// the load succeeded or which error it holds.
class ContactLists : public apptest::RestServiceFixture {
protected:
    std::optional<app::ListLoadResult<Participant>> loadParticipants(bool force) {
        return await<app::ListLoadResult<Participant>>(
            [&](auto done) { service->loadParticipants(force, std::move(done)); });
    }
    std::optional<app::ListLoadResult<Kurzwahl>> loadKurzwahl(bool force) {
        return await<app::ListLoadResult<Kurzwahl>>(
            [&](auto done) { service->kurzwahlManager().loadKurzwahlListe(force, std::move(done)); });
    }
    std::optional<app::ListLoadResult<VelistoFavorit>> loadFavoriten(bool force) {
        return await<app::ListLoadResult<VelistoFavorit>>(
            [&](auto done) { service->contacts().loadFavoriten(force, std::move(done)); });
    }
    // Waiting for the index first matters, since without it the read could still meet the list
    // from before the load. Each participant must have a family name, because the optional is
    // dereferenced unchecked; the helpers here always give one.
    std::vector<std::string> indexParticipants() {
        index->waitUntilIdle();
        std::vector<std::string> names;
        for (const auto& p : index->participantList()->list()) names.push_back(*p->nameComponents().familyName);
        return names;
    }
    std::vector<std::int64_t> indexKeys() {
        index->waitUntilIdle();
        std::vector<std::int64_t> buttons;
        for (const auto& key : index->kurzwahlList()->list()) buttons.push_back(key->buttonID);
        return buttons;
    }
    // The order of the keys is kept, so comparing the outcome checks sorting as well as content.
    static std::vector<std::int64_t> buttons(const std::vector<Kurzwahl::Ptr>& keys) {
        std::vector<std::int64_t> out;
        for (const auto& key : keys) out.push_back(key->buttonID);
        return out;
    }
    // Puts a list into the cache as if it had been loaded age ago by the test's clock. Ids count
    // up from 1 in the order of the names. A failed ASSERT_TRUE in here ends this helper only; the
    // calling test is marked as failed but runs on.
    void cacheParticipants(std::chrono::seconds age, std::vector<std::string> names) {
        std::vector<Participant::Ptr> list;
        int id = 1;
        for (const auto& name : names) {
            velisto::ParticipantResponseDTO dto;
            dto.id = id++;
            dto.lastName = name;
            list.push_back(framework::makeParticipant(dto));
        }
        ASSERT_TRUE(cacheManager->cache(list, std::nullopt, now.load() - age));
    }
};

TEST_F(ContactLists, ParticipantsFromCacheServerAndFailures) {
    start();
    cacheParticipants(std::chrono::hours(24 * 6), {"Cached"});

    auto fresh = loadParticipants(false);
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_EQ(fresh->value().content.size(), 1u);
    EXPECT_TRUE(pbxRequestsTo("GET", kParticipants).empty()) << "a six-day-old list is fresh";
    EXPECT_EQ(indexParticipants(), std::vector<std::string>{"Cached"}) << "a cached list reaches the index too";
    EXPECT_EQ(capture->count("Did get 1 Participants"), 1);

    // Two kinds of failure take the same way back to the cache: a refusal with status 500, and a
    // status 200 whose body breaks off in the middle of the JSON. The load is forced because the
    // six-day-old list would otherwise answer and the server would not be asked.
    for (int status : {500, 200}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(route("GET", kParticipants, status, status == 200 ? "[{\"broken\"" : "{}"));
        auto failed = loadParticipants(true);
        ASSERT_TRUE(failed && *failed) << "a failed request falls back to the cache";
        EXPECT_EQ(failed->value().content.size(), 1u);
        EXPECT_EQ(indexParticipants(), std::vector<std::string>{"Cached"});
    }

    // A connection closed without an answer is the same.
    ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + kParticipants, {}, 200, {}, "", 0, true}));
    auto closed = loadParticipants(true);
    ASSERT_TRUE(closed && *closed);
    EXPECT_EQ(indexParticipants(), std::vector<std::string>{"Cached"});

    // A good answer replaces the cached list in the index, from "Cached" to "Lee". The creation
    // date can be compared exactly because the test's clock does not move between the load and the
    // check.
    ASSERT_TRUE(route("GET", kParticipants, 200, "[" + participantJson(1, "Lee", "201") + "]"));
    auto forced = loadParticipants(true);
    ASSERT_TRUE(forced && *forced);
    EXPECT_EQ(forced->value().creatingDate, now.load());
    EXPECT_EQ(indexParticipants(), std::vector<std::string>{"Lee"});

    // An empty array is a valid answer, not a failure, so there is no fallback: the list from the
    // load before must not come back.
    ASSERT_TRUE(route("GET", kParticipants, 200, "[]"));
    auto empty = loadParticipants(true);
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE(empty->value().content.empty());
    EXPECT_TRUE(indexParticipants().empty()) << "an empty server list empties the index's participants";
    EXPECT_EQ(capture->count("Did load 0 Participants"), 1);
    EXPECT_EQ(capture->count("Did get 0 Participants"), 1);
}

// A company's colleagues: the records the answer was read into are let go
// before the list made from them is written to the cache and handed on, or
// the list is held twice while the cache and the index take it.
TEST_F(ContactLists, TheRecordsOfALongAnswerAreLetGoBeforeItsListIsHandedOn) {
    start();
    constexpr int kCount = 20000;
    {
        // Every entry is followed by a comma and the last comma is then overwritten with the
        // closing bracket. That needs at least one entry, as with none the opening bracket would
        // be overwritten. The block ends the life of this large string before the heap is first
        // measured, so it does not count in the base value.
        std::string body = "[";
        for (int i = 0; i < kCount; ++i)
            body += participantJson(i, "Colleague number " + std::to_string(i), std::to_string(100000 + i)) + ",";
        body.back() = ']';
        ASSERT_TRUE(route("GET", kParticipants, 200, std::move(body)));
    }
    // glibc counts blocks it maps directly in hblkhd and not in uordblks, so a large buffer would
    // be missed without the sum. The figure covers the whole process, other threads included. The
    // signed type lets a difference that falls below the base come out negative instead of
    // wrapping to a huge number.
    const auto heap = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    std::atomic<long long> atCompletion{0};
    const long long before = heap();
    // The load is written out here instead of using loadParticipants(), because the heap has to be
    // read inside the completion itself.
    auto loaded = await<app::ListLoadResult<Participant>>([&](auto done) {
        service->loadParticipants(true, [&atCompletion, heap, done](auto result) {
            // Read before done() passes the result on: at this moment whatever the caller of the
            // completion still holds is part of the figure, which is what the test is after.
            atCompletion = heap();
            done(std::move(result));
        });
    });
    ASSERT_TRUE(loaded && *loaded);
    ASSERT_EQ(loaded->value().content.size(), std::size_t(kCount));
    EXPECT_EQ(indexParticipants().size(), std::size_t(kCount));
    // What the list holds, measured once the answer's thread is done with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Both figures are bytes per colleague, and loaded still holds the list when the second is
    // taken. The margin of 100 bytes is 2 MB over 20,000 colleagues; records of 340 bytes kept too
    // long would add about 6.8 MB and go well past it.
    const double handedOn = double(atCompletion - before) / kCount;
    const double held = double(heap() - before) / kCount;
    std::cerr << "bytes per colleague: at the completion " << handedOn << ", afterwards " << held << "\n";
    // The answer's records (about 340 bytes a colleague here) still held at
    // the completion took it above what the list and its index keep. The
    // index may be built before the completion or after it, and a piece of
    // the answer's text may still be on its way out: those stay well under
    // a third of a record, whichever way the threads ran.
    EXPECT_LT(handedOn, held + 100);
}

TEST_F(ContactLists, ParticipantsAndFailureWithoutCacheWhenLoggedOut) {
    start(false);
    // One hour is well within the age at which a cached list still answers an unforced load, so
    // the refusal below comes from the missing login and not from a stale list.
    cacheParticipants(std::chrono::hours(1), {"Old"});
    auto loggedOut = loadParticipants(false);
    ASSERT_TRUE(loggedOut);
    ASSERT_FALSE(*loggedOut);
    EXPECT_EQ(loggedOut->error().kind(), Error::Case::noUserData);
    EXPECT_EQ(capture->count("Participants"), 0) << "neither the cache nor the server is asked";
    EXPECT_TRUE(pbxRequestsTo("GET", kParticipants).empty());
}

TEST_F(ContactLists, SpeedDialIsCachedSortedAndPublishedInServerOrder) {
    start();
    ASSERT_TRUE(route("GET", kQuickDiallings, 200,
                      "[" + quickDialJson(3, "C", "203") + "," + quickDialJson(1, "A", "201") + "," +
                          quickDialJson(2, "B", "202") + "]"));
    auto loaded = loadKurzwahl(false);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(buttons(loaded->value().content), (std::vector<std::int64_t>{1, 2, 3}));
    // The manager publishes the keys as the server sent them, 3, 1, 2, while the caller, the cache
    // and the index get them sorted by button as 1, 2, 3. A change that sorts in place before
    // publishing would show here.
    auto published = service->kurzwahlManager().lastCachedKurzwahl();
    ASSERT_TRUE(published);
    EXPECT_EQ(buttons(*published), (std::vector<std::int64_t>{3, 1, 2}));
    auto cached = cacheManager->getCache<Kurzwahl>();
    ASSERT_TRUE(cached);
    EXPECT_EQ(buttons(cached.value().content), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(indexKeys(), (std::vector<std::int64_t>{1, 2, 3}));

    // Fresh: the cache answers and the published list stays.
    ASSERT_TRUE(pbx().server->clearRequests());
    // The request log was emptied just before, so the first load's request cannot be mistaken for
    // one made by this load.
    auto again = loadKurzwahl(false);
    ASSERT_TRUE(again && *again);
    EXPECT_TRUE(pbxRequestsTo("GET", kQuickDiallings).empty());
    EXPECT_TRUE(service->kurzwahlManager().lastCachedKurzwahl());

    // A failed server load: the cached list, nothing published.
    ASSERT_TRUE(route("GET", kQuickDiallings, 500, "{}"));
    auto failed = loadKurzwahl(true);
    ASSERT_TRUE(failed && *failed);
    EXPECT_EQ(buttons(failed->value().content), (std::vector<std::int64_t>{1, 2, 3}));
    // A failed load withdraws the list published earlier, even though the caller and the index
    // still get the cached keys. A load answered by a fresh cache, as above, leaves it in place.
    EXPECT_FALSE(service->kurzwahlManager().lastCachedKurzwahl());
    EXPECT_EQ(indexKeys(), (std::vector<std::int64_t>{1, 2, 3}));
}

// The start of the program and the speed-dial screen ask for the keys at
// once: one request, whose list every caller hears, instead of two long
// lists made and held side by side. A forced load does not join an
// unforced one, which the cache may answer.
TEST_F(ContactLists, SpeedDialLoadsAskedForTogetherShareOneRequest) {
    start();
    ASSERT_TRUE(route("GET", kQuickDiallings, 200, "[" + quickDialJson(1, "A", "201") + "]"));
    struct Row {
        const char* what;
        bool firstForced, secondForced;
        std::size_t requests;
    };
    // In the first two rows the second call finds a forced load running and joins it, which makes
    // one request. In the third the running load is unforced, so the forced one asks for itself
    // and there are two. That count also shows that the empty six-day-old list put in the cache
    // does not satisfy the unforced load.
    for (const Row& row : {Row{"forced twice", true, true, 1}, Row{"unforced after forced", true, false, 1},
                           Row{"forced after unforced", false, true, 2}}) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(cacheManager->cache(std::vector<Kurzwahl::Ptr>{}, std::nullopt, now.load() - std::chrono::hours(24 * 6)));
        ASSERT_TRUE(pbx().server->clearRequests());
        std::optional<app::ListLoadResult<Kurzwahl>> first, second;
        auto both = await<bool>([&](auto done) {
            // The two completions may come on different threads, so the count is atomic, and it is
            // shared because both callbacks keep it after this lambda has returned. Each stores
            // its result before it counts, so both results are in place when the second one calls
            // done().
            auto count = std::make_shared<std::atomic<int>>(0);
            auto answered = [count, done] {
                if (++*count == 2) done(true);
            };
            service->kurzwahlManager().loadKurzwahlListe(row.firstForced, [&first, answered](auto result) {
                first = std::move(result);
                answered();
            });
            service->kurzwahlManager().loadKurzwahlListe(row.secondForced, [&second, answered](auto result) {
                second = std::move(result);
                answered();
            });
        });
        ASSERT_TRUE(both);
        ASSERT_TRUE(first && *first && second && *second);
        EXPECT_EQ(pbxRequestsTo("GET", kQuickDiallings).size(), row.requests);
        ASSERT_EQ(first->value().content.size(), 1u);
        ASSERT_EQ(second->value().content.size(), 1u);
        // The rows give true, true and false. The keys are compared as pointers, since two
        // separate requests would bring equal keys in different objects and a comparison of
        // contents could not tell them apart.
        const bool joined = row.firstForced || !row.secondForced;
        EXPECT_EQ(first->value().content.front() == second->value().content.front(), joined)
            << "joined callers hear the very list";
    }
    // Once the load ended, the next one asks again.
    ASSERT_TRUE(pbx().server->clearRequests());
    auto later = loadKurzwahl(true);
    ASSERT_TRUE(later && *later);
    EXPECT_EQ(pbxRequestsTo("GET", kQuickDiallings).size(), 1u);
}

TEST_F(ContactLists, SpeedDialFailureWithoutCacheEmptiesTheIndexAndNoManagerIsNoUserData) {
    start();
    ASSERT_TRUE(route("GET", kQuickDiallings, 200, "[" + quickDialJson(4, "D", "204") + "]"));
    ASSERT_TRUE(loadKurzwahl(true));
    ASSERT_EQ(indexKeys(), std::vector<std::int64_t>{4});
    // With the cache gone the failed load has nothing to fall back on: the caller gets the error,
    // and key 4 must leave the index instead of staying there from the earlier load.
    cacheManager->invalidateCache();
    ASSERT_TRUE(route("GET", kQuickDiallings, 500, "{}"));
    auto failed = loadKurzwahl(true);
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().kind(), Error::Case::netServiceError);
    EXPECT_TRUE(indexKeys().empty());

    // Without a REST manager both loading and saving end in noUserData, and the save sends no
    // POST.
    service->setRestControllerManager(nullptr);
    ASSERT_TRUE(pbx().server->clearRequests());
    auto none = loadKurzwahl(true);
    ASSERT_TRUE(none && !*none);
    EXPECT_EQ(none->error().kind(), Error::Case::noUserData);
    auto saved = await<app::KurzwahlManager::SaveResult>(
        [&](auto done) { service->kurzwahlManager().saveKurwahlliste({}, std::move(done)); });
    ASSERT_TRUE(saved && !*saved);
    EXPECT_EQ(saved->error().kind(), Error::Case::noUserData);
    EXPECT_EQ(capture->count("Error: noUserData"), 1);
    EXPECT_TRUE(pbxRequestsTo("POST", kQuickDiallings).empty());
}

TEST_F(ContactLists, SpeedDialSaveSendsCompleteKeysAndKeepsTheServerAnswer) {
    start();
    // An im of nullopt means that the key has no chat address, which is a different state from an
    // empty one; the request body checked below sends it as the empty text.
    auto key = [](std::int64_t button, std::string name, std::string number, std::optional<std::string> im) {
        auto k = Kurzwahl::make();
        k->buttonID = button;
        k->setName(std::move(name));
        k->setNumber(number);
        k->setIMAddress(im);
        return k;
    };
    ASSERT_TRUE(route("POST", kQuickDiallings, 200,
                      "[" + quickDialJson(2, "B", "202") + "," + quickDialJson(1, "A", "201", "a@x") + "]"));
    // Of the four keys, 5 lacks a caption and 6 lacks a number, so only 1 and 2 are sent, in the
    // order given. The server answers 2, 1, which tells its order apart from both the order sent
    // and the order by button.
    auto saved = await<app::KurzwahlManager::SaveResult>([&](auto done) {
        service->kurzwahlManager().saveKurwahlliste(
            {key(1, "A", "201", "a@x"), key(5, "", "205", std::nullopt), key(2, "B", "202", std::nullopt),
             key(6, "F", "", std::nullopt)},
            std::move(done));
    });
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(buttons(saved->value()), (std::vector<std::int64_t>{2, 1})) << "the server's order";
    const auto sent = pbxRequestsTo("POST", kQuickDiallings);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = nlohmann::json::parse(sent[0].body);
    const auto& entries = body["provisionedQuickDiallings"];
    ASSERT_EQ(entries.size(), 2u) << "keys without a caption or a number are left out";
    EXPECT_EQ(entries[0]["buttonId"], 1);
    EXPECT_EQ(entries[0]["imAddress"], "a@x");
    EXPECT_EQ(entries[1]["buttonId"], 2);
    EXPECT_EQ(entries[1]["imAddress"], "") << "no chat address goes as the empty text";
    auto published = service->kurzwahlManager().lastCachedKurzwahl();
    ASSERT_TRUE(published);
    EXPECT_EQ(buttons(*published), (std::vector<std::int64_t>{2, 1}));
    // Unlike a load, which caches the keys sorted by button, a save caches them in the server's
    // order.
    auto cached = cacheManager->getCache<Kurzwahl>();
    ASSERT_TRUE(cached);
    EXPECT_EQ(buttons(cached.value().content), (std::vector<std::int64_t>{2, 1}));

    // An empty list sends an empty request list; a failure changes nothing.
    ASSERT_TRUE(route("POST", kQuickDiallings, 500, "{}"));
    // The only key has neither caption nor number and is left out, yet the request is still made.
    // The log was not cleared, so it is the second POST. The failed save leaves the published list
    // alone, whereas a failed load withdraws it.
    auto failed = await<app::KurzwahlManager::SaveResult>(
        [&](auto done) { service->kurzwahlManager().saveKurwahlliste({key(9, "", "", std::nullopt)}, std::move(done)); });
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error().kind(), Error::Case::netServiceError);
    const auto second = pbxRequestsTo("POST", kQuickDiallings);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(nlohmann::json::parse(second[1].body)["provisionedQuickDiallings"].empty());
    EXPECT_EQ(buttons(*service->kurzwahlManager().lastCachedKurzwahl()), (std::vector<std::int64_t>{2, 1}));
}

TEST_F(ContactLists, FavouritesMapLabelsBothWaysAndGoToTheIndex) {
    start();
    ASSERT_TRUE(route("GET", kPrivateBook, 200, "[" + privateEntryJson(17, "CAR") + "]"));
    auto loaded = loadFavoriten(false);
    ASSERT_TRUE(loaded && *loaded);
    ASSERT_EQ(loaded->value().content.size(), 1u);
    const auto& favorit = loaded->value().content[0];
    EXPECT_EQ(favorit->uniqueIdentifier(), "17");
    ASSERT_EQ(favorit->telefonnummern.size(), 1u);
    EXPECT_EQ(favorit->telefonnummern[0]->label, framework::VelistoHandleLabel::simple(framework::RawLabel::auto_));
    index->waitUntilIdle();
    EXPECT_EQ(index->favoritenList()->list().size(), 1u);
    EXPECT_EQ(capture->count("Appending Favorites to ContactMappingService"), 1);

    // Saved back: "17" is a PUT of entry 17, a standard label goes as UNKNOWN.
    favorit->telefonnummern[0]->label = framework::VelistoHandleLabel::simple(framework::RawLabel::standard);
    ASSERT_TRUE(route("PUT", std::string(kPrivateBook) + "/17", 200, privateEntryJson(17, "UNKNOWN")));
    ASSERT_TRUE(route("POST", kPrivateBook, 200, privateEntryJson(18)));
    using Saved = std::pair<VelistoFavorit::Ptr, std::optional<Error>>;
    // The completion has two arguments and await() delivers one value, so they are packed into a
    // pair. A null first means that nothing was stored.
    auto save = [&](const VelistoFavorit& f) {
        return await<Saved>([&](auto done) {
            service->contacts().save(f, [done](VelistoFavorit::Ptr stored, std::optional<Error> error) { done({stored, error}); });
        });
    };
    auto put = save(*favorit);
    ASSERT_TRUE(put && put->first);
    // The label comes from the server's answer and not from the object that was saved: standard
    // goes out as UNKNOWN and comes back as unknown().
    EXPECT_EQ(put->first->telefonnummern[0]->label, framework::VelistoHandleLabel::unknown());
    auto puts = pbxRequestsTo("PUT", std::string(kPrivateBook) + "/17");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(puts[0].body)["phoneNumbers"][0]["type"], "UNKNOWN");

    // An id that is not a number, empty or "abc", marks a favourite the server does not know yet,
    // so it is posted. The stored favourite takes its id from the answer, 18.
    for (const std::string id : {"", "abc"}) {
        VelistoFavorit fresh(id);
        auto posted = save(fresh);
        ASSERT_TRUE(posted && posted->first) << id;
        EXPECT_EQ(posted->first->uniqueIdentifier(), "18");
    }
    EXPECT_EQ(pbxRequestsTo("POST", kPrivateBook).size(), 2u);
    // One load, one PUT and two POSTs make four. The log is read without a further wait, so the
    // count holds only if each reload has reached the server by the time its save reports back.
    EXPECT_EQ(pbxRequestsTo("GET", kPrivateBook).size(), 4u) << "the load, then a reload after each save";

    VelistoFavorit noNotes("19");
    // The id 19 is a number and would go out as a PUT; the absent notes alone stop it. Absent is
    // not the same as empty here, as the new favourites above were sent without any text being
    // set.
    noNotes.setText(VelistoFavorit::Field::notes, std::nullopt);
    auto refused = save(noNotes);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->first);
    EXPECT_TRUE(pbxRequestsTo("PUT", std::string(kPrivateBook) + "/19").empty()) << "an absent field sends nothing";
}

TEST_F(ContactLists, FavouriteDeleteAndLoadAfterLogout) {
    start();
    ASSERT_TRUE(route("DELETE", std::string(kPrivateBook) + "/17", 204, "", "text/plain"));
    ASSERT_TRUE(route("DELETE", std::string(kPrivateBook) + "/18", 404, "{}"));
    // The inner optional is the error, so an empty one means that the entry was deleted; the outer
    // one says whether the completion was called.
    auto remove = [&](const std::string& id) {
        return await<std::optional<Error>>([&](auto done) { service->contacts().delete_(VelistoFavorit(id), std::move(done)); });
    };
    auto removed = remove("17");
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    auto missing = remove("18");
    ASSERT_TRUE(missing && *missing);
    EXPECT_EQ((*missing)->kind(), Error::Case::netServiceError);
    // Ids that are not numbers end in an error as well, and the favourites are still reloaded. The
    // four GETs counted below belong to 17, 18, the empty id and x1.
    for (const std::string id : {"", "x1"}) {
        auto local = remove(id);
        ASSERT_TRUE(local && *local) << id;
    }
    EXPECT_EQ(pbxRequestsTo("DELETE", std::string(kPrivateBook) + "/17").size(), 1u);
    EXPECT_EQ(pbxRequestsTo("GET", kPrivateBook).size(), 4u) << "every delete, done or not, reloads the favourites";
    ASSERT_TRUE(pbx().server->clearRequests());

    // After logout a stale cache is not offered: noUserData.
    ASSERT_TRUE(cacheManager->cache(std::vector<VelistoFavorit::Ptr>{VelistoFavorit::make("5")}, std::nullopt,
                                    now.load() - std::chrono::hours(24 * 7)));
    ASSERT_TRUE(keychain->updateRestUserData(nullptr).ok()) << "the stored login goes";
    // A failed request for participants or speed dial falls back to a cached list, but a missing
    // login does not: the seven-day-old favourites stay unused and no request goes out.
    auto loggedOut = loadFavoriten(false);
    ASSERT_TRUE(loggedOut && !*loggedOut);
    EXPECT_EQ(loggedOut->error().kind(), Error::Case::noUserData);
    EXPECT_TRUE(pbxRequestsTo("GET", kPrivateBook).empty());
}

TEST_F(ContactLists, SearchesOfDifferentTextsGetTheirOwnResults) {
    start();
    // The route is built by hand because it must match the search text in the query, so that each
    // text gets its own answer, and because it can hold that answer back for a while.
    auto searchRoute = [](const std::string& text, int status, std::string body, int delayMs) {
        testsupport::HttpRoute r{"GET", std::string(apptest::kRestPrefix) + kGlobalBook, {{"simpleSearchExpression", text}},
                                 status, {{"Content-Type", "application/json"}}, std::move(body), delayMs};
        return pbx().server->setRoute(r);
    };
    // The 300 ms keep the first search for "ab" running while the third call asks for the same
    // text, so that call can join it. "abc" is answered at once and may finish first.
    ASSERT_TRUE(searchRoute("ab", 200, "[" + globalEntryJson(1, "Ab") + "]", 300));
    ASSERT_TRUE(searchRoute("abc", 200, "[" + globalEntryJson(2, "Abc") + "," + globalEntryJson(3, "Abcd") + "]", 0));

    std::mutex mutex;
    std::vector<std::pair<std::string, std::size_t>> answers;
    std::vector<std::string> emails;
    // The text given to a waiter only names its entry in answers; "ab2" below waits for a search
    // for "ab". The lists are shared by completions that may run off the test's thread, hence the
    // lock.
    auto waiter = [&](std::string text) {
        return [&, text](app::ServiceContacts::FavoritenResult result) {
            std::lock_guard lock(mutex);
            answers.emplace_back(text, result ? result.value().size() : 0);
            if (result)
                for (const auto& f : result.value()) emails.push_back(f->email().value_or("<none>"));
        };
    };
    service->contacts().searchFavoritenOnServer("ab", waiter("ab"));
    service->contacts().searchFavoritenOnServer("abc", waiter("abc"));
    service->contacts().searchFavoritenOnServer("ab", waiter("ab2"));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return answers.size() == 3;
    }));
    // The order of arrival is not fixed, so the answers are sorted before they are compared; "ab2"
    // comes before "abc" because a digit sorts before a letter.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, std::size_t>>{{"ab", 1}, {"ab2", 1}, {"abc", 2}}));
    EXPECT_EQ(pbxRequestsTo("GET", kGlobalBook).size(), 2u) << "one request per text";
    for (const auto& email : emails) EXPECT_TRUE(email.empty() || email == "<none>") << "no e-mail from the global book";

    // A failure reaches every waiter once.
    ASSERT_TRUE(searchRoute("zz", 500, "{}", 200));
    std::atomic<int> failures{0};
    for (int i = 0; i < 2; ++i)
        service->contacts().searchFavoritenOnServer("zz", [&](app::ServiceContacts::FavoritenResult result) {
            if (!result && result.error().kind() == Error::Case::netServiceError) ++failures;
        });
    ASSERT_TRUE(waitFor([&] { return failures.load() == 2; }));
    // Running what is still queued and counting again catches a waiter that is called a second
    // time, which the wait for two would not notice.
    loop->runPending();
    EXPECT_EQ(failures.load(), 2);

    // An entry that does not decode costs that entry: the others are the
    // hits, in the answer's order; an answer none of whose entries decodes
    // is a failure, not an empty result.
    ASSERT_TRUE(searchRoute("mixed", 200,
                            "[" + globalEntryJson(4, "Zeta") + ",7," + globalEntryJson(5, "Alpha") + "]", 0));
    ASSERT_TRUE(searchRoute("bad", 200, "[7,\"x\"]", 0));
    // A nullopt stands for a search that must fail. For "mixed" the 7 between the two entries is
    // dropped and the rest stays as sent, Zeta before Alpha, so the hits are not sorted by name.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>>{
             {"mixed", std::vector<std::string>{"Zeta", "Alpha"}}, {"bad", std::nullopt}}) {
        SCOPED_TRACE(text);
        std::optional<app::ServiceContacts::FavoritenResult> got;
        service->contacts().searchFavoritenOnServer(text, [&](app::ServiceContacts::FavoritenResult result) {
            std::lock_guard lock(mutex);
            got = std::move(result);
        });
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return got.has_value();
        }));
        // Taken only after the wait, because the completion needs the same mutex to store its
        // result. It is released at the end of each pass, also through the continue, before the
        // next search starts.
        std::lock_guard lock(mutex);
        ASSERT_EQ(static_cast<bool>(*got), expected.has_value());
        if (!expected) {
            EXPECT_EQ(got->error().kind(), Error::Case::netServiceError);
            continue;
        }
        std::vector<std::string> names;
        for (const auto& f : got->value()) names.push_back(f->lastName().value_or("<none>"));
        EXPECT_EQ(names, *expected);
    }
}

}  // namespace
