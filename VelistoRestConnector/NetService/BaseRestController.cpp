#include "VelistoRestConnector/BaseRestController.h"

#include <uuid/uuid.h>

#include <atomic>

#include "../Helper/RestLog.h"
#include "VelistoRestConnector/PercentEncoding.h"
#include "platform/FreedMemory.h"

namespace velisto {

namespace {

constexpr const char* kTracingPrefix = "TRACE_iOS_";

BaseRestControllerError transportError(const platform::Error& error) {
    return BaseRestControllerError::underlying({UnderlyingError::Domain::transport, error.code, error.message});
}

BaseRestControllerError cancelledError() {
    return BaseRestControllerError::underlying({UnderlyingError::Domain::transport, -1, "cancelled"});
}

TaskAnswer failedAnswer(BaseRestControllerError error) {
    TaskAnswer answer;
    answer.error = std::move(error);
    return answer;
}

platform::HttpRequest toHttpRequest(const UrlRequest& request) {
    platform::HttpRequest http;
    http.method = request.httpMethod;
    http.url = request.url;
    for (const auto& header : request.allHTTPHeaderFields) http.headers.push_back(header);
    http.body = request.httpBody;
    http.timeout = request.timeoutInterval;
    http.deadline = request.deadline;
    http.maxResponseBytes = request.maxResponseBytes;
    http.bodySink = request.bodySink;
    http.bodyFlow = request.bodyFlow;
    return http;
}

// An answer at least this long hands back to the system what its decoding
// freed once its records are made and handed on (a small one is left alone).
constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;

// A streamed body moves from the transport's worker to the answer queue in
// pieces of about this size: few enough hand-overs, little held between.
constexpr std::size_t kRelayPieceBytes = std::size_t{64} << 10;

// Text that waits for its decoding beyond this holds the transfer back: the
// rest waits in the network instead of beside the records made of it.
constexpr std::size_t kRelayHighWaterBytes = std::size_t{256} << 10;

// A held transfer resumes once what waits falls to half the mark, and up to
// a piece's worth waits in the relay, not yet handed on, until more arrives:
// with pieces as large as that half, the bytes no decode can take would hold
// the transfer for good.
static_assert(kRelayHighWaterBytes / 2 > kRelayPieceBytes);

// Carries a streamed body from the transport's worker to the answer queue,
// where it is decoded, so the worker still only moves bytes; the transfer
// is held back while too much of it waits there.
class BodyRelay {
public:
    BodyRelay(platform::DispatchQueue answers, std::function<void(std::string_view, std::optional<std::size_t>)> onBytes)
        : answers_(std::move(answers)),
          onBytes_(std::make_shared<const Feed>(std::move(onBytes))),
          flow_(std::make_shared<platform::HttpBodyFlow>(kRelayHighWaterBytes)),
          dropped_(std::make_shared<std::atomic<bool>>(false)) {}

    const std::shared_ptr<platform::HttpBodyFlow>& flow() const { return flow_; }

    // Whether a piece went undecoded. Asked by the answer's step, which runs
    // after every piece: a transfer that had already ended cannot be
    // cancelled, so its answer is failed there instead.
    bool dropped() const { return dropped_->load(); }

    void take(std::string_view bytes, std::optional<std::size_t> announced) {
        std::lock_guard lock(mutex_);
        announced_ = announced;
        total_ += bytes.size();
        pending_.append(bytes);
        if (pending_.size() >= kRelayPieceBytes) postPending();
    }

    // Hands on what is left; the answer's own step is queued after it.
    std::size_t flush() {
        std::lock_guard lock(mutex_);
        if (!pending_.empty()) postPending();
        return total_;
    }

private:
    using Feed = std::function<void(std::string_view, std::optional<std::size_t>)>;

    // A piece's bytes count as waiting until it is decoded. One dropped
    // undecoded (its decoding threw, or its queue went away) leaves a gap
    // no later piece can mend: the transfer is then cancelled, not resumed,
    // and the relay is marked so an answer already in fails all the same.
    class Credit {
    public:
        Credit(std::shared_ptr<platform::HttpBodyFlow> flow, std::shared_ptr<std::atomic<bool>> dropped,
               std::size_t bytes)
            : flow_(std::move(flow)), dropped_(std::move(dropped)), bytes_(bytes) {}
        Credit(const Credit&) = delete;
        Credit& operator=(const Credit&) = delete;
        ~Credit() {
            if (decoded_) {
                flow_->taken(bytes_);
                return;
            }
            dropped_->store(true);
            flow_->abandon();
        }
        void decoded() { decoded_ = true; }

    private:
        const std::shared_ptr<platform::HttpBodyFlow> flow_;
        const std::shared_ptr<std::atomic<bool>> dropped_;
        const std::size_t bytes_;
        bool decoded_ = false;
    };

    void postPending() {
        // A piece holds no room beyond its bytes: the queue then holds at
        // most the body's text once, however far its decoding falls behind.
        pending_.shrink_to_fit();
        auto credit = std::make_shared<Credit>(flow_, dropped_, pending_.size());
        answers_.async([onBytes = onBytes_, piece = std::move(pending_), announced = announced_, dropped = dropped_,
                        credit = std::move(credit)] {
            // Past a gap the decoder would make records of a body it never
            // saw whole; the answer fails, so none is made.
            if (dropped->load()) return;
            (*onBytes)(piece, announced);
            credit->decoded();
        });
        pending_ = std::string();
    }

    const platform::DispatchQueue answers_;
    const std::shared_ptr<const Feed> onBytes_;
    const std::shared_ptr<platform::HttpBodyFlow> flow_;
    const std::shared_ptr<std::atomic<bool>> dropped_;
    std::mutex mutex_;
    std::string pending_;
    std::size_t total_ = 0;
    std::optional<std::size_t> announced_;
};

}  // namespace

std::string makeUpperUuid() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

BaseRestController::BaseRestController(std::string basePath, std::optional<SSLPinningInformation> pinning,
                                       RestTransportOptions transport)
    : m_basePath(std::move(basePath)), m_pinning(std::move(pinning)), m_transport(std::move(transport)) {}

BaseRestController::~BaseRestController() = default;

std::weak_ptr<BaseRestControllerDelegate> BaseRestController::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void BaseRestController::setDelegate(std::weak_ptr<BaseRestControllerDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::weak_ptr<BaseRestControllerAuthenticationDelegate> BaseRestController::authenticationDelegate() const {
    std::lock_guard lock(m_mutex);
    return m_authenticationDelegate;
}

void BaseRestController::setAuthenticationDelegate(std::weak_ptr<BaseRestControllerAuthenticationDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_authenticationDelegate = std::move(delegate);
}

std::shared_ptr<platform::HttpClient> BaseRestController::session() {
    std::lock_guard lock(m_mutex);
    if (!m_session) {
        platform::HttpTrustOptions trust;
        if (m_pinning) trust.pinnedRootSha256 = m_pinning->supportedRootSHA256Hashes;
        trust.caFile = m_transport.caFile;
        m_session = platform::HttpClient::create(std::move(trust));
    }
    return m_session;
}

void BaseRestController::setSession(std::shared_ptr<platform::HttpClient> session) {
    std::lock_guard lock(m_mutex);
    m_session = std::move(session);
}

std::map<std::string, std::string> BaseRestController::defaultHeader() const {
    std::lock_guard lock(m_mutex);
    return m_defaultHeader;
}

void BaseRestController::setDefaultHeader(std::map<std::string, std::string> header) {
    std::lock_guard lock(m_mutex);
    m_defaultHeader = std::move(header);
}

void BaseRestController::handleSuccessullRequest(const BaseRequest& request) {
    if (auto delegate = this->delegate().lock()) delegate->didFinishRequestWithoutError(*this, request.urlRequest());
}

void BaseRestController::generateTask(const BaseRequest& request, TaskCompletion completion) {
    generateTask(request.urlRequest(), 1, std::move(completion));
}

void BaseRestController::generateTask(UrlRequest request, TaskCompletion completion) {
    generateTask(std::move(request), 1, std::move(completion));
}

bool BaseRestController::sendsCredentialsInClear(const std::string& url) const {
    auto parsed = platform::HttpUrl::parse(url);
    return parsed && parsed->scheme == "http" && !parsed->isLoopbackHost();
}

void BaseRestController::generateTask(UrlRequest request, int retries, TaskCompletion completion) {
    const std::string tracingId = makeUpperUuid();
    const auto query = request.url.find('?');
    restLogger()->info("Create Request to: " + request.url.substr(0, query) + " with tracing " + tracingId);

    auto auth = authenticationDelegate().lock();
    if (!auth) {
        request.allHTTPHeaderFields["Referer"] = kTracingPrefix + tracingId;
        return generateTaskAndExecuteWithKnownAuthentication(std::move(request), retries, std::move(completion));
    }
    if (sendsCredentialsInClear(request.url)) {
        auto error = BaseRestControllerError::underlying(
            {UnderlyingError::Domain::insecureTransport, 0,
             "refusing to send a bearer token over plain http to a non-loopback host"});
        restLogger()->error("refused an authorised request over plain http");
        if (auto delegate = this->delegate().lock()) delegate->didFailTaskWithError(*this, error, request);
        return completion(failedAnswer(error));
    }
    auto weakSelf = weak_from_this();
    auth->authenticate(*this, false,
                       [weakSelf, request = std::move(request), retries, completion = std::move(completion),
                        tracingId](RestResult<AuthToken> token) mutable {
                           auto self = weakSelf.lock();
                           if (!self) return completion(failedAnswer(cancelledError()));
                           if (!token) {
                               if (auto delegate = self->delegate().lock())
                                   delegate->didFailTaskWithError(*self, token.error(), request);
                               return completion(failedAnswer(token.error()));
                           }
                           request.allHTTPHeaderFields["Authorization"] =
                               token.value().tokenType + " " + token.value().accessToken;
                           request.allHTTPHeaderFields["Referer"] = kTracingPrefix + tracingId;
                           self->generateTaskAndExecuteWithKnownAuthentication(std::move(request), retries,
                                                                               std::move(completion));
                       });
}

void BaseRestController::generateTaskAndExecuteWithKnownAuthentication(UrlRequest request, int retries,
                                                                       TaskCompletion completion) {
    auto weakSelf = weak_from_this();
    auto http = toHttpRequest(request);
    session()->send(std::move(http), [weakSelf, request = std::move(request), retries,
                                      completion = std::move(completion)](platform::HttpOutcome outcome) mutable {
        auto self = weakSelf.lock();
        if (!self) {
            // The controller is gone: no delegate to tell, the caller still hears.
            auto error = outcome.error ? std::optional(transportError(*outcome.error)) : std::nullopt;
            auto formed = generateError(outcome.response, outcome.body, error);
            return completion(TaskAnswer{std::move(outcome.response), std::move(outcome.body), std::move(formed)});
        }
        self->handleAnswer(std::move(request), retries, std::move(completion), std::move(outcome));
    });
}

void BaseRestController::handleAnswer(UrlRequest sent, int retries, TaskCompletion completion,
                                      platform::HttpOutcome outcome) {
    auto auth = authenticationDelegate().lock();
    if (outcome.response && outcome.response->status == 401 && retries > 0 && auth) {
        auto weakSelf = weak_from_this();
        auth->authenticate(*this, true,
                           [weakSelf, sent = std::move(sent), retries, completion = std::move(completion),
                            outcome = std::move(outcome)](RestResult<AuthToken> token) mutable {
                               auto self = weakSelf.lock();
                               if (!self) return completion(failedAnswer(cancelledError()));
                               if (token)
                                   self->generateTask(std::move(sent), retries - 1, std::move(completion));
                               else
                                   self->finishAnswer(sent, completion, std::move(outcome));
                           });
        return;
    }
    finishAnswer(sent, completion, std::move(outcome));
}

void BaseRestController::finishAnswer(const UrlRequest& sent, const TaskCompletion& completion,
                                      platform::HttpOutcome outcome) {
    auto transport = outcome.error ? std::optional(transportError(*outcome.error)) : std::nullopt;
    auto error = generateError(outcome.response, outcome.body, transport);
    if (error) {
        if (auto delegate = this->delegate().lock()) delegate->didFailTaskWithError(*this, *error, sent);
    }
    completion(TaskAnswer{std::move(outcome.response), std::move(outcome.body), std::move(error)});
}

std::optional<BaseRestControllerError> BaseRestController::generateError(
    const std::optional<platform::HttpResponse>& response, const std::optional<std::string>& data,
    const std::optional<BaseRestControllerError>& error) {
    if (error) return error;
    if (response && (response->status < 200 || response->status > 299))
        return BaseRestControllerError::makePipelineHTTPError(response->status, data);
    return std::nullopt;
}

std::string BaseRestController::urlText(const RestOperation& operation) const {
    std::string text = m_basePath + operation.pathTemplate;
    for (const auto& [name, value] : operation.pathValues) {
        const std::string placeholder = "{" + name + "}";
        const std::string encoded = percentEncodePathSegment(value);
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + encoded.size()))
            text.replace(at, placeholder.size(), encoded);
    }
    const std::string query = encodeQuery(operation.query);
    if (!query.empty()) text += "?" + query;
    return text;
}

void BaseRestController::perform(const RestOperation& operation,
                                 std::function<void(BaseRestControllerError)> onEarlyFailure,
                                 std::function<void(const BaseRequest&, TaskAnswer)> onAnswer,
                                 std::function<void(std::string_view, std::optional<std::size_t>)> onBodyBytes) {
    if (m_basePath.empty()) return onEarlyFailure(BaseRestControllerError::missingBasePath());
    const std::string text = urlText(operation);
    if (!platform::HttpUrl::parse(text)) return onEarlyFailure(BaseRestControllerError::malformedURL());
    BaseRequest request{text, defaultHeader(), operation.method, std::nullopt};
    if (operation.jsonBody) {
        if (!operation.jsonBody->ok()) return onEarlyFailure(operation.jsonBody->error());
        request.allHTTPHeaderFields["Content-Type"] = "application/json";
        request.httpBody = operation.jsonBody->value();
    }
    auto url = request.urlRequest();
    url.deadline = operation.deadline;
    url.maxResponseBytes = operation.maxResponseBytes;
    std::shared_ptr<BodyRelay> relay;
    if (onBodyBytes) {
        relay = std::make_shared<BodyRelay>(m_answers, std::move(onBodyBytes));
        url.bodySink = [relay](std::string_view bytes, std::optional<std::size_t> announced) {
            relay->take(bytes, announced);
        };
        url.bodyFlow = relay->flow();
    }
    // The answer leaves the session's worker at once: decoding a long list
    // there would hold back every other controller's answers. The queue
    // handle keeps the queue alive for an answer that outlives its
    // controller, whose caller still hears.
    generateTask(std::move(url), 1,
                 [request, answers = m_answers, onAnswer = std::move(onAnswer), relay](TaskAnswer answer) mutable {
                     const std::size_t streamed = relay ? relay->flush() : 0;
                     answers.async([request, onAnswer, answer = std::move(answer), streamed, relay]() mutable {
                         if (relay && relay->dropped() && !answer.error) {
                             restLogger()->error("a piece of a streamed answer was not decoded; the answer fails");
                             answer = failedAnswer(cancelledError());
                         }
                         const std::size_t bodyBytes = streamed + (answer.data ? answer.data->size() : 0);
                         onAnswer(request, std::move(answer));
                         if (bodyBytes >= kLargeAnswerBytes) platform::returnMemoryFreedByALargeLoad();
                     });
                 });
}

void BaseRestController::performRaw(const RestOperation& operation, RestCompletion<std::string> completion) {
    auto weakSelf = weak_from_this();
    perform(
        operation, [completion](BaseRestControllerError early) { completion(std::move(early)); },
        [weakSelf, completion](const BaseRequest& request, TaskAnswer answer) {
            if (answer.error) return completion(*answer.error);
            if (!answer.data) return completion(BaseRestControllerError::noData());
            completion(std::move(*answer.data));
            if (auto self = weakSelf.lock()) self->handleSuccessullRequest(request);
        });
}

void BaseRestController::performStatusOnly(const RestOperation& operation, RestCompletion<Unit> completion) {
    auto weakSelf = weak_from_this();
    perform(
        operation, [completion](BaseRestControllerError early) { completion(std::move(early)); },
        [weakSelf, completion](const BaseRequest& request, TaskAnswer answer) {
            if (answer.error) return completion(*answer.error);
            if (answer.response && answer.response->status >= 200 && answer.response->status <= 299) {
                completion(Unit{});
                if (auto self = weakSelf.lock()) self->handleSuccessullRequest(request);
                return;
            }
            completion(BaseRestControllerError::makeHTTPError(answer.response ? answer.response->status : 0,
                                                              answer.data));
        });
}

}  // namespace velisto
