// A company's phone book near the answer limit is decoded on one controller
// of a manager while a token refresh, which every waiting request needs,
// goes through the manager's shared session. The refresh is sent the
// moment the decode starts; the program prints how long it took, and how
// long the decode took, from the HTTPS test server on loopback.
//
//   velisto_answer_wait_bench [--rounds N] [--entries N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "testsupport/CompanyPhoneBook.h"
#include "testsupport/PassThroughRestOwner.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr const char* kPrefix = "/velistorestservice";

// Entries up to `count`, or until the next would pass the client's 16 MiB.
std::string phoneBook(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        auto next = testsupport::companyPhoneBookEntry(i);
        // The 2 stands for the comma before the entry and the closing bracket, so the finished
        // body never exceeds 16777216 bytes.
        if (body.size() + next.size() + 2 > (std::size_t{16} << 20)) break;
        if (i) body += ',';
        body += next;
    }
    return body + "]";
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's order alone. With an even number of values it
// returns the upper of the middle two: 1, 2, 3, 4 gives 3. The list must not be empty, which holds
// because main() runs at least one round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int entries = 40000;
    // Arguments are read in pairs, so a last option without a value is ignored. Text that is no
    // number becomes 0 in atoi and is then raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--entries")) entries = std::max(1, std::atoi(argv[i + 1]));
    }
    auto ca = testsupport::TestCa::create();
    if (!ca) return std::fprintf(stderr, "test CA: %s\n", ca.error().c_str()), 1;
    auto server = testsupport::RestTestServer::start(**ca);
    if (!server) return std::fprintf(stderr, "test server: %s\n", server.error().c_str()), 1;
    const std::string body = phoneBook(entries);
    testsupport::HttpRoute list;
    list.path = std::string(kPrefix) + "/api/v1/phonebook-global";
    list.body = body;
    testsupport::HttpRoute token;
    token.method = "POST";
    token.path = std::string(kPrefix) + "/oauth/token";
    token.body = R"({"access_token":"a1","token_type":"Bearer","refresh_token":"r1","expires_in":3600})";
    if (!(*server)->setRoute(list) || !(*server)->setRoute(token)) return std::fprintf(stderr, "routes\n"), 1;

    velisto::RestControllerManager::Options options;
    options.transport = velisto::RestTransportOptions{(*ca)->caCertFile()};
    auto owner = std::make_shared<testsupport::PassThroughRestOwner>();
    // The token's expiry is taken from the clock in the manager's own options. With an hour left,
    // the refresh being timed is the one asked for below, not one caused by expiry.
    const auto now = options.clock->now();
    velisto::AuthToken valid{"a0", "Bearer", "r0", now + std::chrono::hours(1), std::nullopt, std::nullopt,
                             std::nullopt, "app"};
    auto facade = velisto::RestControllerManager::create((*server)->baseUrl() + kPrefix, valid, owner, options);
    velisto::RestOperation operation;
    operation.pathTemplate = "/api/v1/phonebook-global";

    std::printf("phone book: %.1f MiB\n", static_cast<double>(body.size()) / (1 << 20));
    std::vector<double> waits, decodes;
    for (int round = 0; round < rounds; ++round) {
        // A promise cannot be copied, so it is held by a shared pointer that the decoding callback
        // can capture by value. The measured duration is shared in the same way.
        auto started = std::make_shared<std::promise<void>>();
        auto decodeStart = started->get_future();
        auto decoded = std::make_shared<Steady::duration>();
        std::promise<std::size_t> listed;
        facade->phoneBookGlobalControllerRestController()->performDecoded<std::vector<velisto::PhoneBookGlobalResponseDTO>>(
            operation,
            [&listed](velisto::RestResult<std::vector<velisto::PhoneBookGlobalResponseDTO>> result) {
                // A failed list is reported as 0 entries, so the round ends and its printed line
                // shows the failure.
                listed.set_value(result ? result.value().size() : 0);
            },
            [started, decoded](std::string_view text) {
                // The clock is read before the main thread is woken, so the decode time covers the
                // whole decode, including the part that overlaps the refresh.
                const auto begin = Steady::now();
                started->set_value();
                velisto::SkippedEntries skipped;
                auto result = velisto::decodeList<velisto::PhoneBookGlobalResponseDTO>(text, &skipped);
                *decoded = Steady::now() - begin;
                return result;
            });
        // Waiting for the decoder to start puts the refresh into the time of the decode. Sent
        // earlier, it could finish while the list was still on its way.
        if (decodeStart.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return std::fprintf(stderr, "no answer to the list\n"), 1;
        const auto sent = Steady::now();
        std::promise<Steady::time_point> refreshed;
        facade->getToken(true, [&refreshed](velisto::RestResult<velisto::AuthToken>) {
            // The time is taken inside the callback, so the delay until the main thread wakes up
            // is not part of the result.
            refreshed.set_value(Steady::now());
        });
        auto refreshedAt = refreshed.get_future();
        auto count = listed.get_future();
        // Both answers are awaited before the round goes on. The decoder writes its duration
        // before the list result is delivered, so reading it after this wait cannot race with the
        // write.
        if (refreshedAt.wait_for(std::chrono::seconds(60)) != std::future_status::ready ||
            count.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return std::fprintf(stderr, "no answer\n"), 1;
        const double wait = ms(refreshedAt.get() - sent);
        waits.push_back(wait);
        decodes.push_back(ms(*decoded));
        std::printf("round %d: %zu entries, decode %.1f ms, token refresh %.1f ms\n", round + 1, count.get(),
                    decodes.back(), wait);
    }
    std::printf("median: decode %.1f ms, token refresh %.1f ms\n", median(decodes), median(waits));
    return 0;
}
