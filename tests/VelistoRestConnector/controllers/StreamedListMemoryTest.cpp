// The phone book's answer through the real HTTPS exchange and decode is
// never held whole beside the entries it decodes to: its bytes are decoded
// as they arrive. The program's allocations are counted (live bytes and
// their peak), so the bound holds whatever the machine's allocator does.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "../CountedAllocations.h"
#include "../core/RestTestEnvironment.h"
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

class StreamedListMemoryTest : public RestServerTest {};

TEST_F(StreamedListMemoryTest, ALongPhoneBookAnswerPeaksAtItsEntriesAndNotAtItsTextBesideThem) {
    constexpr int kEntries = 20000;
    const std::string body = phoneBookAnswer(kEntries);
    for (const auto& [search, answer] : {std::pair{"long", body}, {"short", "[]"}}) {
        testsupport::HttpRoute r;
        r.path = "/velistorestservice/api/v1/phonebook-global";
        r.query = {{"simpleSearchExpression", search}};
        r.body = answer;
        ASSERT_TRUE(server().setRoute(r));
    }
    auto controller = PhoneBookGlobalControllerRestController::create(base(), std::nullopt, transport());
    const auto search = [&](const char* text) {
        return controller->get(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, text).get();
    };
    // One exchange first, so the connection, its TLS state and the queues'
    // threads are not counted as the decode's.
    ASSERT_TRUE(search("short"));

    const long long before = liveBytes.load();
    peakBytes.store(before);
    auto answer = search("long");
    ASSERT_TRUE(answer.ok()) << answer.error().description();
    // The next answer on the controller's queue comes after the long one's
    // decode has let go of all it held.
    ASSERT_TRUE(search("short"));
    const long long peak = peakBytes.load() - before;
    const long long entries = liveBytes.load() - before;
    ASSERT_EQ(answer.value().size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(answer.value().back().phoneNumbers.at(1).number, "0170119999");

    const auto text = static_cast<long long>(body.size());
    std::cerr << "answer " << text << " bytes, entries " << entries << ", peak " << peak << "\n";
    // Whole, the text (and the room it grew into) stood beside all of its
    // entries at the end of the decode: the peak was the entries and more
    // than the answer again. Streamed, what is held beside them is the part
    // of the text that came faster than it was decoded (over loopback about
    // a third of it, but on a loaded machine it may be nearly all of it, the
    // text once, never the room it grew into as well).
    EXPECT_LE(peak, entries + text) << "the answer's text was held beside its entries";
}

}  // namespace
}  // namespace velisto::testing
