// The HTTP client's bounds against the HTTPS test server: a trickling answer
// ends at the deadline, an answer past the limit fails and leaves no large
// buffer behind, and compressed answers are neither asked for nor inflated;
// its flow: a transfer held for its reader spends no deadline and holds no
// other request back, and a URL without a scheme counts against its host's
// bound (against a loopback port that holds its connections); and its trust: clients share one parsed CA file while
// any of them holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/FakeClock.h"
#include "platform/HttpClient.h"
#include "testsupport/LoopbackListener.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace {

using platform::HttpClient;
using platform::HttpOutcome;
using platform::HttpRequest;

constexpr std::size_t kMiB = 1u << 20;

// A figure (in bytes) from /proc/self/status: "VmRSS", "VmHWM".
std::size_t memoryFigure(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    return 0;
}

std::size_t threadsOfTheProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits up to 5 s for the process to run `threads` threads.
bool threadsBecome(std::size_t threads) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        if (threadsOfTheProcess() == threads) return true;
    }
    return false;
}

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = testsupport::TestCa::create();
        ASSERT_TRUE(made) << made.error();
        ca = std::move(*made).release();
        auto started = testsupport::RestTestServer::start(*ca);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started).release();
    }
    static void TearDownTestSuite() {
        delete server;
        delete ca;
        server = nullptr;
        ca = nullptr;
    }

    std::shared_ptr<HttpClient> client(platform::HttpClientOptions options = {}) {
        platform::HttpTrustOptions trust;
        trust.caFile = server->caFile();
        return HttpClient::create(trust, options);
    }

    static HttpOutcome get(HttpClient& http, const std::string& path, std::optional<std::size_t> limit = {}) {
        HttpRequest request;
        request.url = server->baseUrl() + path;
        request.timeout = std::chrono::seconds(30);
        request.maxResponseBytes = limit;
        std::promise<HttpOutcome> done;
        auto answer = done.get_future();
        http.send(std::move(request), [&done](HttpOutcome outcome) { done.set_value(std::move(outcome)); });
        return answer.get();
    }

    static std::future<HttpOutcome> sendAsync(HttpClient& http, HttpRequest request) {
        auto done = std::make_shared<std::promise<HttpOutcome>>();
        auto answer = done->get_future();
        http.send(std::move(request), [done](HttpOutcome outcome) { done->set_value(std::move(outcome)); });
        return answer;
    }

    // Waits up to 10 s for `bytes` to wait for the flow's reader.
    static bool waitsAtLeast(const platform::HttpBodyFlow& flow, std::size_t bytes) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (flow.waitingBytes() < bytes && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return flow.waitingBytes() >= bytes;
    }

    static inline testsupport::TestCa* ca = nullptr;
    static inline testsupport::RestTestServer* server = nullptr;
};

// A server that answers a few bytes a second keeps the idle time-out from
// firing: the deadline ends the transfer with the time-out error; a request
// that names a longer deadline takes its slow answer whole.
TEST_F(HttpClientTest, ATricklingAnswerEndsAtTheDeadline) {
    testsupport::HttpRoute trickle{"GET", "/trickle", {}, 200, {}, std::string(300, 'x')};
    trickle.dripBytesPerSecond = 100;
    ASSERT_TRUE(server->setRoute(trickle));
    auto http = client();
    const auto send = [&](std::optional<std::chrono::milliseconds> deadline) {
        HttpRequest request;
        request.url = server->baseUrl() + "/trickle";
        request.timeout = std::chrono::seconds(2);
        request.deadline = deadline;
        std::promise<HttpOutcome> done;
        auto answer = done.get_future();
        const auto start = std::chrono::steady_clock::now();
        http->send(std::move(request), [&done](HttpOutcome outcome) { done.set_value(std::move(outcome)); });
        auto outcome = answer.get();
        return std::make_pair(std::move(outcome), std::chrono::steady_clock::now() - start);
    };
    const auto [cut, cutAfter] = send(std::nullopt);
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->code, platform::kHttpTimedOut);
    EXPECT_LT(cutAfter, std::chrono::milliseconds(3500));
    const auto [whole, wholeAfter] = send(std::chrono::seconds(30));
    ASSERT_TRUE(whole.response) << (whole.error ? whole.error->message : "");
    EXPECT_EQ(whole.body, std::string(300, 'x'));
    EXPECT_GT(wholeAfter, std::chrono::seconds(3));
}

TEST_F(HttpClientTest, CompressedAnswersAreNeitherAskedForNorInflated) {
    ASSERT_TRUE(server->clearRequests());
    auto http = client();
    // 64 MiB of zeros, a few dozen KiB on the wire.
    auto outcome = get(*http, "/__generated/gzip-zeros?bytes=" + std::to_string(64 * kMiB));
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    ASSERT_TRUE(outcome.body);
    EXPECT_LT(outcome.body->size(), kMiB);
    ASSERT_GE(outcome.body->size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>((*outcome.body)[0]), 0x1f);  // gzip as sent
    EXPECT_EQ(static_cast<unsigned char>((*outcome.body)[1]), 0x8b);
    auto requests = server->requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ(requests->front().header("Accept-Encoding"), std::nullopt);
}

TEST_F(HttpClientTest, AnswersPastTheLimitFailAndAreFreed) {
    auto http = client();  // the default limit, 16 MiB
    const std::size_t before = memoryFigure("VmRSS");
    for (const std::string chunked : {"0", "1"}) {
        SCOPED_TRACE("chunked=" + chunked);
        auto outcome = get(*http, "/__generated/zeros?bytes=" + std::to_string(500 * kMiB) + "&chunked=" + chunked);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, platform::kHttpResponseTooLarge);
        EXPECT_NE(outcome.error->message.find("larger than the limit of 16777216 bytes"), std::string::npos)
            << outcome.error->message;
        EXPECT_FALSE(outcome.body);
    }
    EXPECT_LT(memoryFigure("VmHWM"), before + 16 * kMiB + 24 * kMiB);

    // A request that needs more asks for it; the limit is inclusive.
    auto larger = get(*http, "/__generated/zeros?bytes=" + std::to_string(20 * kMiB) + "&chunked=1", 20 * kMiB);
    ASSERT_FALSE(larger.error) << larger.error->message;
    EXPECT_EQ(larger.body->size(), 20 * kMiB);
    auto small = client({.maxResponseBytes = 1000});
    EXPECT_FALSE(get(*small, "/__generated/zeros?bytes=1000").error);
    EXPECT_TRUE(get(*small, "/__generated/zeros?bytes=1001&chunked=1").error);
}

// A request with a body sink gets a successful answer's body there, in the
// order it came and never whole in the outcome, and the limit counts those
// bytes as well, and it hears the length an answer announces; a failing
// answer's body, its error text, still comes whole.
TEST_F(HttpClientTest, ASinkTakesASuccessfulBodyAsItArrivesWithinTheLimit) {
    struct Streamed {
        std::size_t bytes = 0;
        std::size_t pieces = 0;
        bool allZeros = true;
        std::optional<std::size_t> announced;
    };
    const auto send = [](HttpClient& http, const std::string& path, Streamed& streamed) {
        HttpRequest request;
        request.url = server->baseUrl() + path;
        request.timeout = std::chrono::seconds(30);
        request.bodySink = [&streamed](std::string_view piece, std::optional<std::size_t> announced) {
            streamed.announced = announced;
            streamed.bytes += piece.size();
            ++streamed.pieces;
            streamed.allZeros = streamed.allZeros && piece.find_first_not_of('\0') == std::string_view::npos;
        };
        std::promise<HttpOutcome> done;
        auto answer = done.get_future();
        http.send(std::move(request), [&done](HttpOutcome outcome) { done.set_value(std::move(outcome)); });
        return answer.get();
    };
    auto http = client();
    // The high-water mark starts again here: earlier tests of this program
    // read whole answers.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = memoryFigure("VmRSS");
    for (const std::string chunked : {"0", "1"}) {
        SCOPED_TRACE("chunked=" + chunked);
        Streamed streamed;
        auto outcome = send(*http, "/__generated/zeros?bytes=" + std::to_string(12 * kMiB) + "&chunked=" + chunked,
                            streamed);
        ASSERT_FALSE(outcome.error) << outcome.error->message;
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->status, 200);
        EXPECT_EQ(streamed.bytes, 12 * kMiB);
        EXPECT_GT(streamed.pieces, 1u) << "the body came in pieces as it arrived";
        EXPECT_TRUE(streamed.allZeros);
        EXPECT_EQ(streamed.announced, chunked == "0" ? std::optional(12 * kMiB) : std::nullopt);
        ASSERT_TRUE(outcome.body);
        EXPECT_TRUE(outcome.body->empty()) << "a streamed body is not also held in the outcome";
    }
    EXPECT_LT(memoryFigure("VmHWM"), before + 8 * kMiB) << "the body was held whole somewhere";

    auto small = client({.maxResponseBytes = 1000});
    Streamed within;
    EXPECT_FALSE(send(*small, "/__generated/zeros?bytes=1000&chunked=1", within).error);
    EXPECT_EQ(within.bytes, 1000u);
    Streamed past;
    auto tooLarge = send(*small, "/__generated/zeros?bytes=1001&chunked=1", past);
    ASSERT_TRUE(tooLarge.error);
    EXPECT_EQ(tooLarge.error->code, platform::kHttpResponseTooLarge);

    testsupport::HttpRoute refusing;
    refusing.path = "/refused";
    refusing.status = 503;
    refusing.body = "busy, try later";
    ASSERT_TRUE(server->setRoute(refusing));
    Streamed refused;
    auto failing = send(*http, "/refused", refused);
    ASSERT_TRUE(failing.response);
    EXPECT_EQ(failing.response->status, 503);
    EXPECT_EQ(refused.bytes, 0u);
    EXPECT_EQ(failing.body.value_or(""), "busy, try later");
}

// A sink that throws (out of memory, say) stops its transfer, which is
// reported failed, and the worker goes on serving the next request.
TEST_F(HttpClientTest, ASinkThatThrowsFailsItsTransferAndTheClientGoesOn) {
    auto http = client();
    HttpRequest request;
    request.url = server->baseUrl() + "/__generated/zeros?bytes=" + std::to_string(kMiB) + "&chunked=1";
    request.timeout = std::chrono::seconds(30);
    int calls = 0;
    request.bodySink = [&calls](std::string_view, std::optional<std::size_t>) {
        ++calls;
        throw std::bad_alloc();
    };
    std::promise<HttpOutcome> done;
    auto answer = done.get_future();
    http->send(std::move(request), [&done](HttpOutcome outcome) { done.set_value(std::move(outcome)); });
    const auto failed = answer.get();
    ASSERT_TRUE(failed.error) << "a body its receiver could not take was reported as received";
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(failed.body);

    const auto next = get(*http, "/__generated/zeros?bytes=10");
    ASSERT_FALSE(next.error) << next.error->message;
    EXPECT_EQ(next.body->size(), 10u);
}

// A slow reader holds its transfer back: the bytes waiting for it stay
// within the flow's mark and one piece, the client's other requests go on
// meanwhile, and a pause longer than the idle time-out is not taken for a
// stalled server; once the reader catches up the whole body comes.
TEST_F(HttpClientTest, ASlowReaderHoldsItsTransferBackWhileOtherRequestsGoOn) {
    constexpr std::size_t kMark = 256 * 1024;
    struct Seen {
        std::mutex mutex;
        std::size_t bytes = 0;
        std::size_t largestPiece = 0;
        std::size_t mostWaiting = 0;
        bool allZeros = true;
    };
    auto http = client();
    auto flow = std::make_shared<platform::HttpBodyFlow>(kMark);
    Seen seen;
    HttpRequest request;
    request.url = server->baseUrl() + "/__generated/zeros?bytes=" + std::to_string(8 * kMiB) + "&chunked=1";
    request.timeout = std::chrono::seconds(1);
    request.deadline = std::chrono::seconds(60);
    request.bodySink = [&seen, flow = flow.get()](std::string_view piece, std::optional<std::size_t>) {
        std::lock_guard lock(seen.mutex);
        seen.bytes += piece.size();
        seen.largestPiece = std::max(seen.largestPiece, piece.size());
        seen.mostWaiting = std::max(seen.mostWaiting, flow->waitingBytes());
        seen.allZeros = seen.allZeros && piece.find_first_not_of('\0') == std::string_view::npos;
    };
    request.bodyFlow = flow;
    auto answer = sendAsync(*http, std::move(request));
    // The reader takes nothing yet.
    ASSERT_TRUE(waitsAtLeast(*flow, kMark));
    const auto other = get(*http, "/__generated/zeros?bytes=1000");
    ASSERT_FALSE(other.error) << other.error->message;
    EXPECT_EQ(other.body->size(), 1000u);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(2500)), std::future_status::timeout)
        << "the held transfer ended (its idle time-out is 1 s)";
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_LE(seen.bytes, kMark + seen.largestPiece) << "the transfer went on while its reader took nothing";
    }

    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        flow->taken(std::min<std::size_t>(64 * 1024, flow->waitingBytes()));
    const auto outcome = answer.get();
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_EQ(outcome.response->status, 200);
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.bytes, 8 * kMiB);
    EXPECT_TRUE(seen.allZeros);
    EXPECT_LE(seen.mostWaiting, kMark + seen.largestPiece);
}

// A reader that falls behind again and again, each time for less than the
// deadline but for longer in all, still gets the whole body: the deadline
// measures the server's time, not the reader's.
TEST_F(HttpClientTest, AReaderBehindForLongerThanTheDeadlineStillGetsTheWholeBody) {
    constexpr std::size_t kMark = 256 * 1024;
    constexpr auto kDeadline = std::chrono::milliseconds(1500);
    auto http = client();
    auto flow = std::make_shared<platform::HttpBodyFlow>(kMark);
    std::atomic<std::size_t> bytes{0};
    HttpRequest request;
    request.url = server->baseUrl() + "/__generated/zeros?bytes=" + std::to_string(kMiB) + "&chunked=1";
    request.timeout = std::chrono::seconds(1);
    request.deadline = kDeadline;
    request.bodySink = [&bytes](std::string_view piece, std::optional<std::size_t>) { bytes += piece.size(); };
    request.bodyFlow = flow;
    const auto sent = std::chrono::steady_clock::now();
    auto answer = sendAsync(*http, std::move(request));
    // Each time its transfer is held, the reader comes back a second later
    // and takes everything.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        if (flow->waitingBytes() < kMark) continue;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        flow->taken(flow->waitingBytes());
    }
    const auto outcome = answer.get();
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_EQ(bytes.load(), kMiB);
    EXPECT_GT(std::chrono::steady_clock::now() - sent, 2 * kDeadline) << "the reader was never far behind";
}

// The deadline on the client's clock: the server's time counts, so a slow
// answer ends at the deadline; stretches held for the reader do not, however
// long in all, but a single stretch as long as the whole deadline ends the
// transfer, as its reader has stalled.
TEST_F(HttpClientTest, TheDeadlineCountsTheServersTimeNotTheReaders) {
    constexpr auto kDeadline = std::chrono::seconds(10);
    constexpr std::size_t kMark = 64 * 1024;
    auto clock = std::make_shared<platform::FakeClock>();
    auto http = client({.clock = clock});
    // Lets the worker take in a step of the clock.
    const auto stillRuns = [](std::future<HttpOutcome>& answer) {
        return answer.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
    };

    // A server that takes some 12 s for its answer.
    testsupport::HttpRoute trickle{"GET", "/trickle-on-the-clock", {}, 200, {}, std::string(1000, 'x')};
    trickle.dripBytesPerSecond = 100;
    ASSERT_TRUE(server->setRoute(trickle));
    std::atomic<bool> begun{false};
    HttpRequest slow;
    slow.url = server->baseUrl() + "/trickle-on-the-clock";
    slow.timeout = std::chrono::seconds(2);  // of no moving byte; the deadline is longer
    slow.deadline = kDeadline;
    slow.bodySink = [&begun](std::string_view, std::optional<std::size_t>) { begun = true; };
    auto slowAnswer = sendAsync(*http, std::move(slow));
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !begun && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(begun);
    clock->advance(kDeadline - std::chrono::seconds(1));
    EXPECT_TRUE(stillRuns(slowAnswer)) << "ended before its deadline";
    clock->advance(std::chrono::seconds(2));
    ASSERT_EQ(slowAnswer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "ran past its deadline";
    const auto cut = slowAnswer.get();
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->code, platform::kHttpTimedOut);
    EXPECT_EQ(cut.error->message, "Operation timed out after 10000 milliseconds");

    auto flow = std::make_shared<platform::HttpBodyFlow>(kMark);
    HttpRequest request;
    request.url = server->baseUrl() + "/__generated/zeros?bytes=" + std::to_string(8 * kMiB) + "&chunked=1";
    request.timeout = std::chrono::seconds(2);
    request.deadline = kDeadline;
    request.bodySink = [](std::string_view, std::optional<std::size_t>) {};
    request.bodyFlow = flow;
    auto answer = sendAsync(*http, std::move(request));
    // Held past the mark: the next piece finds the transfer held (the
    // pause is a moment later, on the worker).
    const auto held = [&flow] {
        const bool past = waitsAtLeast(*flow, kMark + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return past;
    };
    for (int stretch = 0; stretch < 3; ++stretch) {
        ASSERT_TRUE(held());
        clock->advance(std::chrono::seconds(4));
        flow->taken(flow->waitingBytes());
    }
    ASSERT_TRUE(held());
    EXPECT_TRUE(stillRuns(answer)) << "the time held for the reader counted against the deadline";
    clock->advance(kDeadline - std::chrono::seconds(1));
    EXPECT_TRUE(stillRuns(answer)) << "a reader behind for less than the deadline was taken as stalled";
    clock->advance(std::chrono::seconds(2));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a stalled reader held on";
    const auto stalled = answer.get();
    ASSERT_TRUE(stalled.error);
    EXPECT_EQ(stalled.error->code, platform::kHttpTimedOut);
}

// With as many transfers to a host held for their readers as the client
// runs at once, a new request to that host still goes at once, and the held
// transfers go on once their readers come back.
TEST_F(HttpClientTest, ARequestDoesNotWaitBehindTransfersHeldForTheirReaders) {
    constexpr std::size_t kMark = 64 * 1024;
    constexpr int kHeld = 4;  // the client's transfers per host
    auto http = client();
    std::atomic<std::size_t> bytes{0};
    std::vector<std::shared_ptr<platform::HttpBodyFlow>> flows;
    std::vector<std::future<HttpOutcome>> answers;
    for (int i = 0; i < kHeld; ++i) {
        flows.push_back(std::make_shared<platform::HttpBodyFlow>(kMark));
        HttpRequest request;
        request.url = server->baseUrl() + "/__generated/zeros?bytes=" + std::to_string(kMiB) + "&chunked=1";
        request.timeout = std::chrono::seconds(30);
        request.bodySink = [&bytes](std::string_view piece, std::optional<std::size_t>) { bytes += piece.size(); };
        request.bodyFlow = flows.back();
        answers.push_back(sendAsync(*http, std::move(request)));
    }
    for (const auto& flow : flows) ASSERT_TRUE(waitsAtLeast(*flow, kMark + 1));

    HttpRequest plain;
    plain.url = server->baseUrl() + "/__generated/zeros?bytes=1000";
    plain.timeout = std::chrono::seconds(30);
    auto next = sendAsync(*http, std::move(plain));
    const bool wentAtOnce = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;

    // The readers come back (also when the request waited, so it ends).
    for (bool allEnded = false; !allEnded;) {
        allEnded = true;
        for (int i = 0; i < kHeld; ++i) {
            flows[i]->taken(flows[i]->waitingBytes());
            allEnded = allEnded && answers[i].wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
        }
    }
    EXPECT_TRUE(wentAtOnce) << "the request waited behind the held transfers";
    const auto outcome = next.get();
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_EQ(outcome.body->size(), 1000u);
    for (auto& answer : answers) {
        const auto held = answer.get();
        EXPECT_FALSE(held.error) << held.error->message;
    }
    EXPECT_EQ(bytes.load(), kHeld * kMiB);
}

// A reader that gives up while its transfer is held ends the transfer as
// cancelled, at once rather than at its deadline, and the client goes on.
TEST_F(HttpClientTest, AReaderThatGivesUpWhileHeldCancelsItsTransfer) {
    constexpr std::size_t kMark = 64 * 1024;
    auto http = client();
    auto flow = std::make_shared<platform::HttpBodyFlow>(kMark);
    HttpRequest request;
    request.url = server->baseUrl() + "/__generated/zeros?bytes=" + std::to_string(8 * kMiB) + "&chunked=1";
    request.timeout = std::chrono::seconds(30);
    request.bodySink = [](std::string_view, std::optional<std::size_t>) {};
    request.bodyFlow = flow;
    auto answer = sendAsync(*http, std::move(request));
    ASSERT_TRUE(waitsAtLeast(*flow, kMark));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    flow->abandon();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto outcome = answer.get();
    ASSERT_TRUE(outcome.error) << "an abandoned body was reported as received";
    EXPECT_EQ(outcome.error->code, -1);
    flow->abandon();  // after the end: nothing to wake

    const auto next = get(*http, "/__generated/zeros?bytes=10");
    ASSERT_FALSE(next.error) << next.error->message;
    EXPECT_EQ(next.body->size(), 10u);
}

// A client opens the HTTP library only at its first request: one that sat
// idle still takes a later request and answers it, one that never sent ends
// at once, and one released with a request not yet begun still answers it
// once (the answer or "cancelled").
TEST_F(HttpClientTest, AClientWaitingForItsFirstRequestAnswersItAndEndsWithoutOne) {
    auto idle = client();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto answer = get(*idle, "/__generated/zeros?bytes=10");
    ASSERT_FALSE(answer.error) << answer.error->message;
    EXPECT_EQ(answer.body->size(), 10u);

    const auto released = std::chrono::steady_clock::now();
    client().reset();
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));

    for (int round = 0; round < 20; ++round) {
        std::promise<HttpOutcome> done;
        auto heard = done.get_future();
        {
            auto brief = client();
            HttpRequest request;
            request.url = server->baseUrl() + "/__generated/zeros?bytes=10";
            brief->send(std::move(request), [&done](HttpOutcome outcome) { done.set_value(std::move(outcome)); });
        }
        ASSERT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto outcome = heard.get();
        if (outcome.error) {
            EXPECT_EQ(outcome.error->message, "cancelled");
        }
    }
}

// A client holds no thread until it sends, and its worker ends once the
// client was idle for its idle time, closing its connections: the next
// request starts a worker again on a new connection. A slow answer longer
// than the idle time keeps the worker.
TEST_F(HttpClientTest, AWorkerRunsOnlyWhileItsClientSends) {
    const std::size_t before = threadsOfTheProcess();
    platform::HttpClientOptions options;
    options.idleWorkerTimeout = std::chrono::milliseconds(100);
    auto http = client(options);
    EXPECT_EQ(threadsOfTheProcess(), before) << "a thread before the first request";

    ASSERT_TRUE(server->clearRequests());
    const auto slow = get(*http, "/__generated/zeros?bytes=10&delay_ms=400");
    ASSERT_FALSE(slow.error) << slow.error->message;
    EXPECT_EQ(slow.body->size(), 10u);
    EXPECT_FALSE(http->isCallbackThread());
    EXPECT_TRUE(threadsBecome(before)) << "the idle worker still runs: " << threadsOfTheProcess() - before;

    const auto again = get(*http, "/__generated/zeros?bytes=20");
    ASSERT_FALSE(again.error) << again.error->message;
    EXPECT_EQ(again.body->size(), 20u);
    auto recorded = get(*http, "/__control/requests");
    ASSERT_FALSE(recorded.error);
    std::vector<std::string> peers;
    for (const auto& request : nlohmann::json::parse(*recorded.body)) peers.push_back(request.at("peer").get<std::string>());
    ASSERT_GE(peers.size(), 2u);
    EXPECT_NE(peers[0], peers[1]) << "the ended worker's connection was kept";

    // Released while its worker is gone, and while one runs.
    EXPECT_TRUE(threadsBecome(before));
    http.reset();
    auto busy = client(options);
    std::promise<HttpOutcome> done;
    HttpRequest request;
    request.url = server->baseUrl() + "/__generated/zeros?bytes=10&delay_ms=300";
    busy->send(std::move(request), [&done](HttpOutcome outcome) { done.set_value(std::move(outcome)); });
    busy.reset();
    auto heard = done.get_future();
    ASSERT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(threadsBecome(before));
}

// A burst of slow requests to one host shares a few connections.
TEST_F(HttpClientTest, ABurstToOneHostSharesAFewConnections) {
    ASSERT_TRUE(server->clearRequests());
    auto http = client();
    std::vector<std::future<HttpOutcome>> answers;
    for (int i = 0; i < 12; ++i) {
        answers.push_back(std::async(std::launch::async, [&http] {
            return get(*http, "/__generated/zeros?bytes=10&delay_ms=300");
        }));
    }
    for (auto& answer : answers) EXPECT_FALSE(answer.get().error);

    // The recorded requests name the client's port of each.
    auto recorded = get(*http, "/__control/requests");
    ASSERT_FALSE(recorded.error);
    std::set<std::string> peers;
    for (const auto& request : nlohmann::json::parse(*recorded.body)) peers.insert(request.at("peer").get<std::string>());
    EXPECT_GE(peers.size(), 1u);
    EXPECT_LE(peers.size(), 4u);
}

// URLs without a scheme, which libcurl fetches over the scheme it guesses,
// count against their host's bound like any other: of six requests to one
// host with room for two, two run while the others wait.
TEST(HttpClientHostBound, URLsWithoutASchemeShareTheirHostsBound) {
    // Takes the connections and holds them, never answering: what it holds
    // is what runs at once. Closing it ends them all.
    auto listener = testsupport::LoopbackListener::open("127.0.0.1", 0, testsupport::LoopbackListener::Connections::held);
    ASSERT_TRUE(listener);
    auto& host = *listener;
    platform::HttpClientOptions options;
    options.maxConnectionsPerHost = 2;
    auto http = HttpClient::create({}, options);
    std::vector<std::future<HttpOutcome>> answers;
    for (int i = 0; i < 6; ++i) {
        HttpRequest request;
        request.url = "127.0.0.1:" + std::to_string(host.port()) + "/item/" + std::to_string(i);
        request.timeout = std::chrono::seconds(20);
        auto done = std::make_shared<std::promise<HttpOutcome>>();
        answers.push_back(done->get_future());
        http->send(std::move(request), [done](HttpOutcome outcome) { done->set_value(std::move(outcome)); });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.held() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for any that do not wait to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(host.held(), 2u);
    host.close();
    for (auto& answer : answers) EXPECT_TRUE(answer.get().error) << "none was answered";
}

// Clients trusting one CA file share its parsed certificates: a client made
// while another holds them connects even after the file is gone. Once no
// client holds them the file is read again, so a missing file fails with the
// CA error and a file now holding another CA refuses the server; a client of
// the system's store refuses the test server too.
TEST_F(HttpClientTest, ClientsShareTheParsedCaFileWhileAnyHoldsIt) {
    auto dir = testsupport::TempDir::create("http-ca");
    ASSERT_TRUE(dir) << dir.error();
    const auto caFile = dir->path() / "ca.pem";
    std::filesystem::copy_file(server->caFile(), caFile);
    auto trusting = [&caFile] {
        platform::HttpTrustOptions trust;
        trust.caFile = caFile;
        return HttpClient::create(trust);
    };
    const std::string path = "/__generated/zeros?bytes=10";

    auto first = trusting();
    auto answer = get(*first, path);
    ASSERT_FALSE(answer.error) << answer.error->message;
    std::filesystem::remove(caFile);
    auto second = trusting();
    answer = get(*second, path);
    EXPECT_FALSE(answer.error) << answer.error->message;

    first.reset();
    second.reset();
    answer = get(*trusting(), path);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, 77);  // CURLE_SSL_CACERT_BADFILE

    std::filesystem::copy_file(ca->foreignCaCertFile(), caFile);
    answer = get(*trusting(), path);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, 60);  // CURLE_PEER_FAILED_VERIFICATION

    answer = get(*HttpClient::create(), path);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, 60);
}

}  // namespace
