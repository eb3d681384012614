// The phone book's answer through the real HTTPS exchange and decode is
// never held whole beside the entries it decodes to: its bytes are decoded
// as they arrive. The program's allocations are counted (live bytes and
// their peak), so the bound holds whatever the machine's allocator does.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "../CountedAllocations.h"
#include "../core/RestTestEnvironment.h"
#include "VelistoRestConnector/ParticipantControllerRestController.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"

using countedallocations::liveBytes;
using countedallocations::peakBytes;

namespace velisto::testing {
namespace {

// `count` colleagues of the company phone book's shape.
std::string phoneBookAnswer(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        const std::string n = std::to_string(100000 + i);
        body += R"({"address1":"Hauptstrasse )" + n + R"(","address2":"","city":"Berlin","company":"Example AG",)"
                R"("customerId":42,"displayAs":"Colleague )" + n + R"(","email":"colleague)" + n +
                R"(@example.com","firstName":"First)" + n + R"(","id":)" + n + R"(,"imContact":"colleague)" + n +
                R"(@chat.example","lastName":"Last)" + n + R"(","notes":"","phoneNumbers":[)"
                R"({"defaultNumber":true,"number":"030)" + n + R"(","type":"BUSINESS","unknownTypeString":""},)"
                R"({"defaultNumber":false,"number":"0170)" + n + R"(","type":"MOBILE","unknownTypeString":""}],)"
                R"("postalCode":"10115","sectionId":7})";
    }
    return body + "]";
}

// The long search run between two short ones, with the bytes it held at its
// peak and after, beyond what was live before it. The first short one comes
// first so the connection, its TLS state and the queues' threads are not
// counted as the decode's; the last is queued after the long one's decode
// has let go of all it held.
template <class Search>
auto measuredLongSearch(const Search& search, long long& peak, long long& held) {
    EXPECT_TRUE(search("short"));
    const long long before = liveBytes.load();
    peakBytes.store(before);
    auto answer = search("long");
    EXPECT_TRUE(search("short"));
    peak = peakBytes.load() - before;
    held = liveBytes.load() - before;
    return answer;
}

class StreamedListMemoryTest : public RestServerTest {
protected:
    // A controller whose search "long" answers `body` and "short" an empty
    // list; none if a route could not be set.
    std::shared_ptr<PhoneBookGlobalControllerRestController> routedController(const std::string& body) {
        for (const auto& [search, answer] : {std::pair{"long", body}, {"short", "[]"}}) {
            testsupport::HttpRoute r;
            r.path = "/velistorestservice/api/v1/phonebook-global";
            r.query = {{"simpleSearchExpression", search}};
            r.body = answer;
            if (!server().setRoute(r)) return nullptr;
        }
        return PhoneBookGlobalControllerRestController::create(base(), std::nullopt, transport());
    }
};

TEST_F(StreamedListMemoryTest, ALongPhoneBookAnswerPeaksAtItsEntriesAndNotAtItsTextBesideThem) {
    constexpr int kEntries = 20000;
    const std::string body = phoneBookAnswer(kEntries);
    auto controller = routedController(body);
    ASSERT_TRUE(controller);
    const auto search = [&](const char* text) {
        return controller->get(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, text).get();
    };
    long long peak = 0, entries = 0;
    auto answer = measuredLongSearch(search, peak, entries);
    ASSERT_TRUE(answer.ok()) << answer.error().description();
    ASSERT_EQ(answer.value().size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(answer.value().back().phoneNumbers.at(1).number, "0170119999");

    const auto text = static_cast<long long>(body.size());
    std::cerr << "answer " << text << " bytes, entries " << entries << ", peak " << peak << "\n";
    // Whole, the text (and the room it grew into) stood beside all of its
    // entries at the end of the decode: the peak was the entries and more
    // than the answer again. Streamed, the text that came faster than it was
    // decoded waited beside them (over loopback about a third of it); with
    // the transfer held back while more than a few hundred KiB wait, about
    // 0.1 MB, however slow the decode.
    EXPECT_LE(peak, entries + text / 8) << "the answer's text waited beside its entries";
}

// A search whose hits keep less than the entries (here each colleague's
// name) makes each hit as its entry is decoded: the entries are never whole
// beside the hits, in the answer's order and count.
TEST_F(StreamedListMemoryTest, ASearchMakesEachHitAsItsEntryIsInAndNeverHoldsTheEntriesWhole) {
    constexpr int kEntries = 20000;
    const std::string body = phoneBookAnswer(kEntries);
    auto controller = routedController(body);
    ASSERT_TRUE(controller);
    auto hits = std::make_shared<std::vector<std::string>>();
    const auto search = [&](const char* text) {
        std::promise<RestResult<std::size_t>> done;
        controller->get(
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, text,
            [hits](PhoneBookGlobalResponseDTO&& entry) { hits->push_back(entry.displayAs); },
            [&done](RestResult<std::size_t> answer) { done.set_value(std::move(answer)); });
        return done.get_future().get();
    };
    long long peak = 0, held = 0;
    auto answer = measuredLongSearch(search, peak, held);
    ASSERT_TRUE(answer.ok()) << answer.error().description();
    ASSERT_EQ(answer.value(), static_cast<std::size_t>(kEntries));
    ASSERT_EQ(hits->size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(hits->front(), "Colleague 100000");
    EXPECT_EQ(hits->back(), "Colleague 119999");

    // Made from entries kept whole until the end, the hits stood beside all
    // the entries (1.5 times the text). Made one by one, what is held beside
    // them is one entry and the text that came faster than it was decoded:
    // over loopback on two cores about 0.8 of it, until the transfer was
    // held back while more than a few hundred KiB wait (now about 0.7 MB in
    // all, the waiting text, the pieces in hand and the connection's).
    const auto text = static_cast<long long>(body.size());
    std::cerr << "answer " << text << " bytes, hits " << held << ", peak " << peak << "\n";
    EXPECT_LE(peak, held + text / 8) << "the entries or the answer's text were held beside the hits";
}

// The colleagues' list, of which a company has tens of thousands, hands each
// entry on as it is decoded in the answer's order and count: the entries are
// never whole beside what is made from them.
TEST_F(StreamedListMemoryTest, TheColleaguesAreHandedOnOneByOneAndNeverHeldWhole) {
    constexpr int kEntries = 20000;
    std::string body = "[";
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(1000 + i);
        if (i > 0) body += ',';
        body += R"({"email":"colleague)" + n + R"(@example.com","firstName":"First)" + n + R"(","id":)" + n +
                R"(,"imAddress":"ctx)" + n + R"(@chat.example","lastName":"Last)" + n +
                R"(","numbers":[{"number":")" + n + R"(","type":"INTERNAL"},{"number":"030)" + n +
                R"(","type":"EXTERNAL"}]})";
    }
    body += "]";
    // The whole list is the one asked without a number; here a number
    // tells the long answer from the short one.
    for (const auto& [number, answer] : {std::pair<std::string, std::string>{"long", body}, {"short", "[]"}}) {
        testsupport::HttpRoute r;
        r.path = "/velistorestservice/api/v1/participants";
        r.query = {{"number", number}};
        r.body = answer;
        ASSERT_TRUE(server().setRoute(r));
    }
    auto controller = ParticipantControllerRestController::create(base(), std::nullopt, transport());
    auto names = std::make_shared<std::vector<std::string>>();
    const auto list = [&](const char* which) {
        std::promise<RestResult<std::size_t>> done;
        controller->get(
            std::string(which),
            [names](ParticipantResponseDTO&& entry) { names->push_back(entry.lastName); },
            [&done](RestResult<std::size_t> answer) { done.set_value(std::move(answer)); });
        return done.get_future().get();
    };
    long long peak = 0, held = 0;
    auto answer = measuredLongSearch(list, peak, held);
    ASSERT_TRUE(answer.ok()) << answer.error().description();
    ASSERT_EQ(answer.value(), static_cast<std::size_t>(kEntries));
    ASSERT_EQ(names->size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(names->front(), "Last1000");
    EXPECT_EQ(names->back(), "Last20999");
    const auto text = static_cast<long long>(body.size());
    std::cerr << "answer " << text << " bytes, names " << held << ", peak " << peak << "\n";
    // The entries whole would add more than the text again (about 6 MB);
    // beside what is made of them stand one entry and the bytes waiting for
    // the decode (about 0.8 MB with the connection's, a fifth of this
    // shorter text).
    EXPECT_LE(peak, held + text / 3) << "the entries or the answer's text were held beside what was made of them";
}

// A decoder that fails on a piece (out of memory, say) fails the answer:
// its caller hears a failure, never a list with a gap reported as whole. A
// long answer's transfer is cancelled; a short one (one piece) has usually
// ended before its piece is decoded, so its answer must fail all the same.
// No piece after the failed one is decoded: its records would come from a
// body with a gap.
TEST_F(StreamedListMemoryTest, APieceThatFailsToDecodeFailsTheAnswer) {
    class FailingDecoder final : public StreamedBodyDecoder<std::size_t> {
    public:
        explicit FailingDecoder(std::shared_ptr<std::atomic<std::size_t>> fed) : fed_(std::move(fed)) {}
        void feed(std::string_view) override {
            ++*fed_;
            throw std::bad_alloc();
        }
        CodingResult<std::size_t> finish() override { return fed_->load(); }

    private:
        const std::shared_ptr<std::atomic<std::size_t>> fed_;
    };
    class Probe final : public BaseRestController {
    public:
        Probe(std::string base, RestTransportOptions transport)
            : BaseRestController(std::move(base), std::nullopt, std::move(transport)) {}
    };
    for (const int entries : {20000, 50}) {
        SCOPED_TRACE("entries " + std::to_string(entries));
        auto controller = routedController(phoneBookAnswer(entries));
        ASSERT_TRUE(controller);
        auto probe = std::make_shared<Probe>(base(), transport());
        RestOperation operation;
        operation.pathTemplate = "/api/v1/phonebook-global";
        operation.query = {{"simpleSearchExpression", "long"}};
        std::promise<RestResult<std::size_t>> done;
        auto fed = std::make_shared<std::atomic<std::size_t>>(0);
        probe->performDecoded<std::size_t>(
            operation, [&done](RestResult<std::size_t> answer) { done.set_value(std::move(answer)); },
            std::make_unique<FailingDecoder>(fed));
        auto answered = done.get_future();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto answer = answered.get();
        EXPECT_FALSE(answer.ok()) << "a list whose pieces were not all decoded was reported as whole";
        EXPECT_EQ(fed->load(), 1u) << "pieces after the failed one were decoded";
    }
}

}  // namespace
}  // namespace velisto::testing
