#pragma once
// The HTTP(S) client of the runtime, the stand-in for a URL session.
//
// One client owns one worker thread and one connection pool. Requests are
// sent asynchronously; every completion runs on the client's worker thread,
// one at a time and in the order the transfers end, so the worker is the
// client's serial callback queue. The worker starts with the first request
// and ends, closing the pool, once the client has been idle for its idle
// time; the next request starts another. A completion is called exactly once: with
// the answer, with a transport error, or with a cancellation error when the
// client goes away first.
//
// Time-outs: a transfer fails when connecting takes longer than the
// request's time-out, when no byte moves for that long, or when it has not
// ended within its deadline (the time-out unless the request names a longer
// one), however steadily the bytes trickle in. The deadline measures the
// server's time, read on the client's clock: time in which the transfer is
// held for its own reader (see "Flow") does not count, but one such stretch
// as long as the whole deadline ends the transfer, its reader having
// stalled. All report libcurl's time-out error (kHttpTimedOut).
//
// Trust: the system's CA store decides, plus, when a pin list is given, the
// root of the verified chain must be in it (SHA-256 of its DER, 64 upper-case
// hex digits, compared as exact text; an empty list accepts no server).
// Redirects are not followed.
//
// Bounds: no compressed encoding is asked for or decoded (an answer the
// server compresses anyway arrives as it was sent); an answer body larger
// than the request's limit fails the transfer with a clear error and its
// bytes are freed; at most a few transfers to one host run at once, so a
// burst of requests shares a few connections. Transfers held for their
// readers are not counted: a request never waits behind readers that may
// take their time (a held transfer keeps its connection, so a host then
// has one more).
//
// Streaming: a request with a body sink gets the body of a successful (2xx)
// answer there, piece by piece as it arrives and on the worker thread,
// instead of in the outcome (whose body is then empty), so a long answer is
// never held whole. The sink is also told the body's announced length, when
// the answer gave one (a reader may size its storage by it; it is only a
// hint, the bytes may end sooner). The limit counts the bytes all the same.
// A failing answer's body, the error text, still comes whole in the outcome.
//
// Flow: a sink whose reader may lag names an HttpBodyFlow. Once more bytes
// handed to the sink wait for the reader than the flow's high-water mark,
// that transfer pauses (no more is read from its connection, so its bytes
// wait in the network, not beside what the reader makes of them) and goes on
// when the reader has taken them down to half the mark. The worker is never
// held: the client's other transfers go on meanwhile. A paused transfer is
// not idle in the sense of the idle time-out, nor does its deadline run
// while it waits (within the bound above); a reader that abandons the flow
// ends the transfer as cancelled.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Result.h"

namespace platform {

class HttpBodyFlow;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Absent: no body. Present (also empty): sent as the body.
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{60000};
    // The whole transfer's limit; absent: `timeout`. Downloads that may
    // take longer name it.
    std::optional<std::chrono::milliseconds> deadline = std::nullopt;
    // Largest answer body accepted; absent: the client's limit (downloads
    // that need more ask for it here).
    std::optional<std::size_t> maxResponseBytes = std::nullopt;
    // Absent: the body comes in the outcome. See "Streaming" above.
    std::function<void(std::string_view bytes, std::optional<std::size_t> announcedBytes)> bodySink = nullptr;
    // With a sink: holds the transfer back while its reader lags (see "Flow").
    std::shared_ptr<HttpBodyFlow> bodyFlow = nullptr;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

// The outcome of one transfer: a response with its body (possibly empty), or
// a transport error (code: the libcurl error number, -1 when cancelled).
struct HttpOutcome {
    std::optional<HttpResponse> response;
    std::optional<std::string> body;
    std::optional<Error> error;
};

struct HttpTrustOptions {
    // Accepted roots; absent means no pinning.
    std::optional<std::vector<std::string>> pinnedRootSha256;
    // Extra CA file trusted instead of the system store (tests only).
    std::optional<std::filesystem::path> caFile;
};

struct HttpClientOptions {
    // Largest answer body of a request that names no limit of its own.
    std::size_t maxResponseBytes = 16u << 20;
    // Transfers to one host that run at once, not counting those held for
    // their readers; further requests wait for one to end or be held.
    long maxConnectionsPerHost = 4;
    // How long the worker waits for the next request before it ends and
    // closes its connections; the next request starts it again.
    std::chrono::milliseconds idleWorkerTimeout{15000};
    // What the deadlines are read on; absent: the system's clock.
    std::shared_ptr<Clock> clock = nullptr;
};

// Error code of an answer larger than the request's limit.
inline constexpr int kHttpResponseTooLarge = 63;  // CURLE_FILESIZE_EXCEEDED
// Error code of a transfer past its time-out or deadline.
inline constexpr int kHttpTimedOut = 28;  // CURLE_OPERATION_TIMEDOUT

class HttpClient {
public:
    using Completion = std::function<void(HttpOutcome)>;

    static std::shared_ptr<HttpClient> create(HttpTrustOptions trust = {}, HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Queues the transfer and returns at once.
    void send(HttpRequest request, Completion completion);

    // True on the client's worker thread (inside a completion).
    bool isCallbackThread() const;

    const HttpTrustOptions& trust() const;

    class Impl;

private:
    explicit HttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// How far a streamed body's reader lags behind its transfer. The reader
// calls taken() from any thread as it deals with the bytes handed to the
// sink, or abandon() when it will take no more.
class HttpBodyFlow {
public:
    explicit HttpBodyFlow(std::size_t highWaterBytes);
    HttpBodyFlow(const HttpBodyFlow&) = delete;
    HttpBodyFlow& operator=(const HttpBodyFlow&) = delete;

    // The reader is done with this many of the bytes handed to the sink.
    void taken(std::size_t bytes);
    // The reader takes no more: the transfer ends as cancelled.
    void abandon();
    // Bytes handed to the sink that the reader has not yet taken.
    std::size_t waitingBytes() const;

private:
    friend class HttpClient::Impl;
    enum class Turn { go, hold, abandoned };

    // The worker's side: whether the next piece may go to the sink (a hold
    // marks the transfer paused until the reader catches up).
    Turn admit();
    void handed(std::size_t bytes);
    // Whether a paused transfer may go on (clears the pause when it may).
    Turn resume();
    void setWake(std::function<void()> wake);

    const std::size_t highWater_;
    mutable std::mutex mutex_;
    std::size_t waiting_ = 0;
    bool held_ = false;
    bool abandoned_ = false;
    std::function<void()> wake_;
};

// The parts of an absolute http(s) URL that callers decide on.
struct HttpUrl {
    std::string scheme;  // lower case
    std::string host;    // without brackets for IPv6
    std::string text;    // the URL as given

    // Accepts only "http" and "https" URLs with a host, made of printable
    // ASCII without blanks or any of  < > " { } | \ ^ `
    static Result<HttpUrl> parse(std::string_view text);

    // "localhost", 127.0.0.0/8 or ::1.
    bool isLoopbackHost() const;
};

// SHA-256 of the bytes as 64 upper-case hex digits.
std::string sha256UpperHex(std::string_view bytes);

}  // namespace platform
