#include "platform/HttpClient.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "CurlLibrary.h"
#include "CurlUrl.h"
#include "SharedCaStore.h"
#include "ThreadName.h"
#include "TransferDeadline.h"
#include "platform/RuntimeLog.h"
#include "platform/SystemClock.h"

namespace platform {

using detail::CurlUrl;
using detail::libcurl;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Runs after OpenSSL has built and checked the chain the usual way: the
// pin narrows what the platform accepts, it never widens it.
int verifyChainAndRoot(X509_STORE_CTX* ctx, void* arg) {
    const auto* pins = static_cast<const std::vector<std::string>*>(arg);
    if (X509_verify_cert(ctx) != 1) return 0;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    const int count = chain != nullptr ? sk_X509_num(chain) : 0;
    if (count <= 0) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    X509* root = sk_X509_value(chain, count - 1);
    unsigned char* der = nullptr;
    const int length = i2d_X509(root, &der);
    if (length <= 0) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    const std::string digest = sha256UpperHex(std::string_view(reinterpret_cast<const char*>(der), length));
    OPENSSL_free(der);
    if (std::find(pins->begin(), pins->end(), digest) == pins->end()) {
        RuntimeLog::warning("HTTP: server's root certificate is not among the pinned roots");
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// What a client's TLS connections verify against: the process's shared
// store for its CA file, and the pinned roots when it has any.
struct TlsTrust {
    std::optional<std::filesystem::path> caFile;
    std::vector<std::string>* pins = nullptr;
    // Taken at the first connection that needs it, then kept for the
    // client's life (libcurl kept its own copy the same way).
    detail::CaStore store;
};

CURLcode prepareTls(CURL*, void* sslContext, void* data) {
    auto* trust = static_cast<TlsTrust*>(data);
    if (!trust->store) trust->store = detail::sharedCaStore(trust->caFile);
    if (!trust->store) return CURLE_SSL_CACERT_BADFILE;
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set1_cert_store(context, trust->store.get());
    if (trust->pins) SSL_CTX_set_cert_verify_callback(context, verifyChainAndRoot, trust->pins);
    return CURLE_OK;
}

static_assert(kHttpResponseTooLarge == CURLE_FILESIZE_EXCEEDED);
static_assert(kHttpTimedOut == CURLE_OPERATION_TIMEDOUT);

struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    std::string body;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    // The caller's sink threw: the transfer is ended and reported failed.
    bool sinkFailed = false;
    // The caller's sink and, once the first body byte came, whether this
    // answer's body goes there (a successful status) or into `body`.
    std::function<void(std::string_view, std::optional<std::size_t>)> sink;
    std::optional<bool> streams;
    std::size_t streamed = 0;
    std::optional<std::size_t> announced;
    // The reader's pace: paused while too many bytes wait for it; its
    // reader gave up (the transfer is reported cancelled).
    std::shared_ptr<HttpBodyFlow> flow;
    bool paused = false;
    bool abandoned = false;
    // Its whole-transfer limit, on the client's clock (which outlives it).
    const Clock* clock = nullptr;
    std::optional<detail::TransferDeadline> deadline;
    // Where it goes (scheme, host, port), and whether it was handed to
    // libcurl or still waits for a turn at that host.
    std::string host;
    bool started = false;
    HttpClient::Completion completion;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy != nullptr) libcurl().easy_cleanup(easy);
        if (headerList != nullptr) libcurl().slist_free_all(headerList);
    }
};

HttpOutcome failedOutcome(Error error) {
    HttpOutcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The host a transfer goes to, told apart as libcurl tells its connections
// apart: scheme, host and port. A URL without a scheme is read with the
// scheme libcurl guesses when it fetches it, so it counts against its host
// too. A URL libcurl cannot read stays as it is (its transfer fails at once).
std::string hostOf(const std::string& url) {
    CurlUrl parsed;
    if (!parsed.read(url, CURLU_GUESS_SCHEME)) return url;
    const auto scheme = parsed.part(CURLUPART_SCHEME);
    const auto host = parsed.part(CURLUPART_HOST);
    const auto port = parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return url;
    return lowerCase(*scheme) + "://" + lowerCase(*host) + ":" + *port;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear();  // a new (final or interim) answer starts
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

}  // namespace

HttpBodyFlow::HttpBodyFlow(std::size_t highWaterBytes) : highWater_(std::max<std::size_t>(1, highWaterBytes)) {}

void HttpBodyFlow::taken(std::size_t bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        waiting_ -= std::min(bytes, waiting_);
        if (held_ && waiting_ <= highWater_ / 2) wake = wake_;
    }
    if (wake) wake();
}

void HttpBodyFlow::abandon() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        wake = wake_;
    }
    if (wake) wake();
}

std::size_t HttpBodyFlow::waitingBytes() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

HttpBodyFlow::Turn HttpBodyFlow::admit() {
    std::lock_guard lock(mutex_);
    if (abandoned_) return Turn::abandoned;
    if (waiting_ > highWater_) {
        held_ = true;
        return Turn::hold;
    }
    return Turn::go;
}

void HttpBodyFlow::handed(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    waiting_ += bytes;
}

HttpBodyFlow::Turn HttpBodyFlow::resume() {
    std::lock_guard lock(mutex_);
    if (abandoned_) return Turn::abandoned;
    // Half the mark: the transfer goes on for a while before it pauses
    // again, not for every piece the reader takes.
    if (held_ && waiting_ > highWater_ / 2) return Turn::hold;
    held_ = false;
    return Turn::go;
}

void HttpBodyFlow::setWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

std::string sha256UpperHex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

class HttpClient::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(HttpTrustOptions trust, HttpClientOptions options)
        : trust_(std::move(trust)),
          options_(std::move(options)),
          clock_(options_.clock ? options_.clock : SystemClock::shared()) {
        tls_.caFile = trust_.caFile;
        if (trust_.pinnedRootSha256) tls_.pins = &*trust_.pinnedRootSha256;
    }

    // A clock whose time jumps (a test's) wakes the worker to look at its
    // deadlines again; the system clock's time is waited for in the poll.
    void watchClock() {
        if (clock_->followsSteadyClock()) return;
        clockWatch_ = clock_->onTimeChange([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->wake();
        });
    }

    // A client that never reached its worker opened no libcurl.
    ~Impl() {
        if (multi_) libcurl().multi_cleanup(multi_);
    }

    void shutdown() {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // No transfer handle yet: the worker sees the stop first.
            if (multi_) libcurl().multi_wakeup(multi_);
            worker = std::move(worker_);
        }
        if (!worker.joinable()) return;
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }

    void send(HttpRequest request, Completion completion) {
        std::thread ended;
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                incoming_.emplace_back(std::move(request), std::move(completion));
                completion = nullptr;
                if (!working_) {
                    // The worker keeps the state alive, so the client may
                    // also be released from inside one of its own completions.
                    working_ = true;
                    ended = std::move(worker_);
                    worker_ = std::thread([keep = shared_from_this()] { keep->run(); });
                } else if (multi_) {
                    // No transfer handle yet: the worker takes the request first.
                    libcurl().multi_wakeup(multi_);
                }
            }
        }
        // A worker that ended when idle has left run() already.
        if (ended.joinable()) ended.join();
        if (completion) completion(failedOutcome(Error{-1, "cancelled"}));
    }

    bool isWorker() const { return std::this_thread::get_id() == workerId_.load(); }
    const HttpTrustOptions& trust() const { return trust_; }

    static size_t onBody(char* data, size_t size, size_t count, void* user);

private:
    static constexpr int kNoTimeout = std::numeric_limits<int>::max();

    // The worker starts with a request and ends once it has had nothing
    // to do for the client's idle time: clients are made at the start and
    // most send only now and then, and each idle worker held its stack, its
    // thread's allocator cache and an open libcurl with its connections.
    // libcurl is opened here, on the worker, so a client that never sends
    // opens nothing (opening the library and its dependencies before the
    // first window took the CPU the first frame needed).
    void run() {
        detail::nameThisThread("calvoria-http");
        workerId_ = std::this_thread::get_id();
        {
            std::unique_lock lock(mutex_);
            if (stopping_) {
                // Stopped before it began: what was sent hears once, no
                // library opened for it.
                std::deque<std::pair<HttpRequest, Completion>> rest;
                rest.swap(incoming_);
                lock.unlock();
                for (auto& entry : rest) entry.second(failedOutcome(Error{-1, "cancelled"}));
                return;
            }
        }
        openMulti();
        const auto idleMs = static_cast<int>(
            std::clamp<std::chrono::milliseconds::rep>(options_.idleWorkerTimeout.count(), 1, kNoTimeout));
        // Idleness is counted from the last transfer or request, across
        // turns: a worker woken again and again without work still ends.
        auto idleSince = std::chrono::steady_clock::now();
        for (;;) {
            std::deque<std::pair<HttpRequest, Completion>> batch;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                batch.swap(incoming_);
            }
            for (auto& [request, completion] : batch) start(request, std::move(completion));
            // Once for the whole batch: each start only queues its transfer.
            startWaiting();
            int running = 0;
            libcurl().multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = libcurl().multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            }
            steerFlows();
            const std::optional<Clock::time_point> nextDue = endOverdue();
            // Transfers ended or held this turn make room at their hosts.
            startWaiting();
            // Without transfers nothing is due: the thread sleeps until a
            // request or the shutdown wakes it (curl_multi_wakeup), or its
            // idle time ends. With transfers, the wait ends at the next
            // deadline, and libcurl shortens it to its own next time-out.
            const bool idle = active_.empty();
            if (!batch.empty()) idleSince = std::chrono::steady_clock::now();
            int waitMs = kNoTimeout;
            if (idle) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    options_.idleWorkerTimeout - (std::chrono::steady_clock::now() - idleSince));
                waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, idleMs));
            } else if (nextDue) {
                // Rounded up: a wait that ends just short of the deadline
                // would only turn once more for nothing.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nextDue - clock_->now());
                waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kNoTimeout));
            }
            libcurl().multi_poll(multi_, nullptr, 0, waitMs, nullptr);
            if (!idle) {
                idleSince = std::chrono::steady_clock::now();  // transfers ran until now
            } else if (std::chrono::steady_clock::now() - idleSince >= options_.idleWorkerTimeout && endWhenIdle()) {
                return;
            }
        }
        // Nothing more will be sent: every waiting caller still hears once.
        std::deque<std::pair<HttpRequest, Completion>> rest;
        {
            std::lock_guard lock(mutex_);
            rest.swap(incoming_);
        }
        for (auto& [easy, transfer] : active_) {
            if (transfer->started) libcurl().multi_remove_handle(multi_, easy);
            if (transfer->flow) transfer->flow->setWake(nullptr);
            transfer->completion(failedOutcome(Error{-1, "cancelled"}));
        }
        active_.clear();
        waiting_.clear();
        for (auto& entry : rest) entry.second(failedOutcome(Error{-1, "cancelled"}));
    }

    // Wakes the worker from a reader's thread: its transfer may go on, or
    // is to end.
    void wake() {
        std::lock_guard lock(mutex_);
        if (multi_) libcurl().multi_wakeup(multi_);
    }

    // Goes on with the paused transfers whose readers have caught up and
    // ends those whose readers gave up. Runs on the worker after every
    // turn; a reader's wake makes the next turn come at once.
    void steerFlows() {
        std::vector<std::pair<CURL*, CURLcode>> ended;
        for (auto& [easy, transfer] : active_) {
            if (!transfer->flow) continue;
            switch (transfer->flow->resume()) {
                case HttpBodyFlow::Turn::hold:
                    break;
                case HttpBodyFlow::Turn::abandoned:
                    transfer->abandoned = true;
                    ended.emplace_back(easy, CURLE_OK);
                    break;
                case HttpBodyFlow::Turn::go:
                    if (!transfer->paused) break;
                    transfer->paused = false;
                    transfer->deadline->release(clock_->now());
                    // libcurl hands the kept piece to onBody from in here,
                    // which may pause the transfer again or fail it.
                    if (const CURLcode result = libcurl().easy_pause(easy, CURLPAUSE_CONT); result != CURLE_OK)
                        ended.emplace_back(easy, result);
                    break;
            }
        }
        for (const auto& [easy, result] : ended) finish(easy, result);
    }

    // Hands the transfers waiting for their hosts to libcurl while their
    // hosts have room, in the order they came. The client keeps this queue
    // rather than libcurl (CURLMOPT_MAX_HOST_CONNECTIONS): libcurl counts a
    // connection whose transfer is paused for its reader like any other and
    // takes a transfer it keeps waiting only when one of those ends, so a
    // request could wait behind readers for as long as they take. Here only
    // the transfers that run count; a held one keeps its connection, and
    // the next request to its host may open one beside it. The bound is on
    // transfers, not connections: over HTTP/2, where libcurl puts a host's
    // transfers on one connection, as many run at once there.
    void startWaiting() {
        if (waiting_.empty()) return;
        std::map<std::string_view, long> running;
        for (const auto& [easy, transfer] : active_)
            if (transfer->started && !transfer->paused) ++running[transfer->host];
        const long limit = std::max(1L, options_.maxConnectionsPerHost);
        std::vector<CURL*> failed;
        for (auto next = waiting_.begin(); next != waiting_.end();) {
            Transfer& transfer = *active_.at(*next);
            long& busy = running[transfer.host];
            if (busy >= limit) {
                ++next;
                continue;
            }
            if (libcurl().multi_add_handle(multi_, *next) == CURLM_OK) {
                transfer.started = true;
                ++busy;
            } else {
                std::snprintf(transfer.errorText, sizeof transfer.errorText, "cannot start the transfer");
                failed.push_back(*next);
            }
            next = waiting_.erase(next);
        }
        for (CURL* easy : failed) finish(easy, CURLE_FAILED_INIT);
    }

    // Ends the transfers past their deadlines (see TransferDeadline) and
    // tells when the next one is due.
    std::optional<Clock::time_point> endOverdue() {
        const Clock::time_point now = clock_->now();
        std::optional<Clock::time_point> next;
        std::vector<CURL*> overdue;
        for (auto& [easy, transfer] : active_) {
            const Clock::time_point due = transfer->deadline->due();
            if (due > now) {
                if (!next || due < *next) next = due;
                continue;
            }
            const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(transfer->deadline->limit());
            if (transfer->deadline->holding()) {
                RuntimeLog::warning("HTTP: the body's reader stalled for " + std::to_string(limitMs.count()) +
                                    " ms; the transfer is ended");
                std::snprintf(transfer->errorText, sizeof transfer->errorText,
                              "Operation timed out after %lld milliseconds held for the answer's reader",
                              static_cast<long long>(limitMs.count()));
            } else {
                // In libcurl's words, which those who read the logs know.
                std::snprintf(transfer->errorText, sizeof transfer->errorText,
                              "Operation timed out after %lld milliseconds", static_cast<long long>(limitMs.count()));
            }
            overdue.push_back(easy);
        }
        for (CURL* easy : overdue) finish(easy, CURLE_OPERATION_TIMEDOUT);
        return next;
    }

    void openMulti() {
        CURLM* multi = libcurl().multi_init();
        std::lock_guard lock(mutex_);
        multi_ = multi;
    }

    // Closes libcurl and its connections; true when the worker may end,
    // false when a request came meanwhile (libcurl is then open again for
    // the loop to take it).
    bool endWhenIdle() {
        CURLM* multi = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || !incoming_.empty()) return false;
            multi = std::exchange(multi_, nullptr);
        }
        libcurl().multi_cleanup(multi);
        {
            std::lock_guard lock(mutex_);
            // A stop meanwhile finds nothing to cancel.
            if (incoming_.empty()) {
                working_ = false;
                // A later thread may be given this one's id.
                workerId_ = std::thread::id();
                return true;
            }
        }
        openMulti();
        return false;
    }

    void start(const HttpRequest& request, Completion completion) {
        auto transfer = std::make_unique<Transfer>();
        transfer->completion = std::move(completion);
        transfer->clock = clock_.get();
        transfer->sink = request.bodySink;
        if (request.bodySink && request.bodyFlow) transfer->flow = request.bodyFlow;
        CURL* easy = libcurl().easy_init();
        transfer->easy = easy;
        if (easy == nullptr) {
            transfer->completion(failedOutcome(Error{CURLE_OUT_OF_MEMORY, "cannot create a transfer"}));
            return;
        }
        libcurl().easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        libcurl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        libcurl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        libcurl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // No compression asked for, none undone: what arrives is what counts
        // against the limit.
        libcurl().easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        transfer->maxBody = request.maxResponseBytes.value_or(options_.maxResponseBytes);
        // An announced length past the limit fails before any body byte.
        libcurl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer->maxBody));
        libcurl().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        libcurl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        libcurl().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        libcurl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        libcurl().easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        libcurl().easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

        // Idle time-out: connecting, then at least one byte per period.
        const long timeoutMs = std::max<long>(1, static_cast<long>(request.timeout.count()));
        libcurl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        libcurl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        libcurl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (timeoutMs + 999) / 1000));
        // And an end: a server that sends a byte now and then would keep
        // the idle time-out from ever firing. Kept here, not by libcurl
        // (CURLOPT_TIMEOUT_MS), whose limit runs on while the transfer is
        // held for its reader (endOverdue).
        const long deadlineMs =
            std::max(timeoutMs, static_cast<long>(request.deadline.value_or(request.timeout).count()));
        transfer->deadline.emplace(clock_->now(), std::chrono::milliseconds(deadlineMs));

        libcurl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        libcurl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl reads no CA file of its own: every connection verifies
        // against the shared store (prepareTls).
        libcurl().easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        libcurl().easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        libcurl().easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, prepareTls);
        libcurl().easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &tls_);
        if (trust_.pinnedRootSha256) {
            // A resumed TLS session skips chain verification, and with it the pin.
            libcurl().easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        }

        bool hasContentType = false;
        for (const auto& [name, value] : request.headers) {
            if (equalsIgnoringCase(name, "Content-Type")) hasContentType = true;
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            transfer->headerList = libcurl().slist_append(transfer->headerList, line.c_str());
        }
        transfer->headerList = libcurl().slist_append(transfer->headerList, "Expect:");

        const bool sendsBody = request.body.has_value() || request.method == "POST" || request.method == "PUT";
        if (sendsBody) {
            const std::string& body = request.body ? *request.body : std::string();
            libcurl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            libcurl().easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
            // libcurl would otherwise label every body as a form.
            if (!hasContentType) transfer->headerList = libcurl().slist_append(transfer->headerList, "Content-Type:");
            if (request.method != "POST") libcurl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method == "GET") {
            libcurl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            libcurl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            libcurl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        libcurl().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
        transfer->host = hostOf(request.url);

        // Bound only to a transfer in `active_`: each way out of it (its
        // end, or the worker's stop) lets go of the wake again.
        if (transfer->flow) {
            transfer->flow->setWake([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->wake();
            });
        }
        active_.emplace(easy, std::move(transfer));
        // It starts in this turn when its host has room (startWaiting after
        // the batch).
        waiting_.push_back(easy);
    }

    void finish(CURL* easy, CURLcode result) {
        auto found = active_.find(easy);
        if (found == active_.end()) return;
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        active_.erase(found);
        if (transfer->started) {
            libcurl().multi_remove_handle(multi_, easy);
        } else if (auto queued = std::find(waiting_.begin(), waiting_.end(), easy); queued != waiting_.end()) {
            waiting_.erase(queued);
        }
        if (transfer->flow) transfer->flow->setWake(nullptr);
        HttpOutcome outcome;
        if (transfer->abandoned) {
            RuntimeLog::info("HTTP: the body's reader gave up; the transfer is cancelled");
            outcome.error = Error{-1, "cancelled"};
        } else if (transfer->sinkFailed) {
            outcome.error = Error{CURLE_WRITE_ERROR, "the answer's body could not be taken"};
        } else if (transfer->tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            outcome.error = Error{kHttpResponseTooLarge,
                                  "the answer is larger than the limit of " + std::to_string(transfer->maxBody) + " bytes"};
        } else if (result != CURLE_OK) {
            std::string text = transfer->errorText[0] != '\0' ? transfer->errorText : libcurl().easy_strerror(result);
            outcome.error = Error{static_cast<int>(result), std::move(text)};
        } else {
            long status = 0;
            libcurl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            transfer->response.status = static_cast<int>(status);
            outcome.response = std::move(transfer->response);
            outcome.body = std::move(transfer->body);
        }
        auto completion = std::move(transfer->completion);
        transfer.reset();
        completion(std::move(outcome));
    }

    HttpTrustOptions trust_;
    HttpClientOptions options_;
    const std::shared_ptr<Clock> clock_;
    Cancellable clockWatch_;
    // Used by the worker only (libcurl calls prepareTls there).
    TlsTrust tls_;
    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::pair<HttpRequest, Completion>> incoming_;
    bool stopping_ = false;
    // A worker runs (it may be closing libcurl before it ends).
    bool working_ = false;
    // Every transfer begun, handed to libcurl or still waiting (in
    // `waiting_`, in the order they came) for a turn at its host.
    std::map<CURL*, std::unique_ptr<Transfer>> active_;
    std::deque<CURL*> waiting_;
    std::atomic<std::thread::id> workerId_{};
    std::thread worker_;
};

std::shared_ptr<HttpClient> HttpClient::create(HttpTrustOptions trust, HttpClientOptions options) {
    auto impl = std::make_shared<Impl>(std::move(trust), std::move(options));
    impl->watchClock();
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

size_t HttpClient::Impl::onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string& body = transfer->body;
    if (!transfer->streams) {
        long status = 0;
        if (transfer->sink) libcurl().easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        transfer->streams = status >= 200 && status <= 299;
        curl_off_t announced = -1;
        if (*transfer->streams) libcurl().easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0) transfer->announced = static_cast<std::size_t>(announced);
    }
    if (*transfer->streams) {
        if (transfer->flow) {
            switch (transfer->flow->admit()) {
                case HttpBodyFlow::Turn::go:
                    break;
                case HttpBodyFlow::Turn::hold:
                    // libcurl keeps this piece and offers it again once
                    // the transfer goes on (steerFlows).
                    transfer->paused = true;
                    transfer->deadline->hold(transfer->clock->now());
                    return CURL_WRITEFUNC_PAUSE;
                case HttpBodyFlow::Turn::abandoned:
                    transfer->abandoned = true;
                    return 0;
            }
        }
        if (length > transfer->maxBody - transfer->streamed) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->streamed += length;
        // Counted before the sink runs: its reader may take the bytes on
        // another thread before the sink returns.
        if (transfer->flow) transfer->flow->handed(length);
        // This runs inside libcurl's C code, which an exception must not
        // cross: the transfer is stopped (a short count) and fails instead.
        try {
            transfer->sink(std::string_view(data, length), transfer->announced);
        } catch (...) {
            RuntimeLog::warning("HTTP: the body's receiver failed; the transfer is stopped");
            transfer->sinkFailed = true;
            return 0;
        }
        return length;
    }
    if (length > transfer->maxBody - body.size()) {
        // Past the limit: stop the transfer (a short count aborts it).
        transfer->tooLarge = true;
        return 0;
    }
    // Grow at most to the limit, never to twice a body that nearly fills it.
    if (body.size() + length > body.capacity()) {
        body.reserve(std::min(transfer->maxBody, std::max(body.size() + length, body.capacity() * 2)));
    }
    body.append(data, length);
    return length;
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() { impl_->shutdown(); }

void HttpClient::send(HttpRequest request, Completion completion) {
    impl_->send(std::move(request), std::move(completion));
}

bool HttpClient::isCallbackThread() const { return impl_->isWorker(); }
const HttpTrustOptions& HttpClient::trust() const { return impl_->trust(); }

// ---------------------------------------------------------------------------

Result<HttpUrl> HttpUrl::parse(std::string_view text) {
    for (unsigned char c : text) {
        // libcurl's parser lets raw non-ASCII and these through; a URL we
        // send must not carry them unencoded.
        if (c <= 0x20 || c >= 0x7F || std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos)
            return Error{0, "URL holds a character that must be percent-encoded"};
    }
    CurlUrl url;
    if (!url.made()) return Error{0, "out of memory"};
    const std::string copy(text);
    if (!url.read(copy, 0)) return Error{0, "not a URL"};
    const auto scheme = url.part(CURLUPART_SCHEME);
    auto host = url.part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return Error{0, "not a URL"};
    std::string schemeText = lowerCase(*scheme);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    if (schemeText != "http" && schemeText != "https") return Error{0, "only http and https URLs are supported"};
    return HttpUrl{std::move(schemeText), std::move(*host), copy};
}

bool HttpUrl::isLoopbackHost() const {
    if (equalsIgnoringCase(host, "localhost") || host == "::1") return true;
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

}  // namespace platform
