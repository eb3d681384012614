#pragma once
// The request pipeline every REST controller shares.
//
// generateTask() gives a request a tracing id ("Referer: TRACE_iOS_<UUID>"),
// asks the authentication delegate for a bearer token, sends it, reloads the
// token and resends once after HTTP 401, forms the error of a failing status
// and tells the delegate of failures. generateTask() completes on the
// session's callback thread.
//
// The operations (performDecoded, performRaw, performStatusOnly) hand each
// answer to the controller's own serial answer queue on the process pool:
// the answer is decoded and the completion runs there, one at a time and in
// the order this controller's answers came. The controllers of a manager
// share one session, whose one worker thus only moves bytes: a long list's
// decode holds back no other controller's answer (a token refresh among
// them). The early failures of the operations (empty base path, URL that
// does not parse, body that cannot be encoded) complete on the calling
// thread before the operation returns.
//
// Bearer tokens are never sent over plain http to a host other than a
// loopback address: such a request fails with an insecureTransport error.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VelistoRestConnector/AuthToken.h"
#include "VelistoRestConnector/BaseRequest.h"
#include "VelistoRestConnector/BaseRestControllerError.h"
#include "VelistoRestConnector/Result.h"
#include "VelistoRestConnector/SSLPinningInformation.h"
#include "VelistoRestConnector/dto/CodingResult.h"
#include "platform/DispatchQueue.h"
#include "platform/HttpClient.h"

namespace velisto {

class BaseRestController;

// What a task hands back: the response and body the transport gave, and the
// error (transport errors as underlying, failing statuses as http).
struct TaskAnswer {
    std::optional<platform::HttpResponse> response;
    std::optional<std::string> data;
    std::optional<BaseRestControllerError> error;
};
using TaskCompletion = std::function<void(TaskAnswer)>;

template <class T>
using RestResult = Result<T, BaseRestControllerError>;
template <class T>
using RestCompletion = std::function<void(RestResult<T>)>;
using TokenCompletion = RestCompletion<AuthToken>;

class BaseRestControllerDelegate {
public:
    virtual ~BaseRestControllerDelegate() = default;
    virtual void didFailTaskWithError(BaseRestController&, const BaseRestControllerError&,
                                      const std::optional<UrlRequest>&) {}
    virtual void didFinishRequestWithoutError(BaseRestController&, const std::optional<UrlRequest>&) = 0;
    virtual void didDownloadData(BaseRestController&, const std::string&) = 0;
};

class BaseRestControllerAuthenticationDelegate {
public:
    virtual ~BaseRestControllerAuthenticationDelegate() = default;
    // The completion may run on any thread.
    virtual void authenticate(BaseRestController&, bool forceReloadToken, TokenCompletion completion) = 0;
};

// One query item; an absent value sends no item.
using QueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What a controller operation sends.
struct RestOperation {
    BaseRequest::Method method = BaseRequest::Method::get;
    std::string pathTemplate;                      // "/api/v1/pushtokens/{deviceId}"
    std::map<std::string, std::string> pathValues;  // "deviceId" -> text (encoded as one segment)
    QueryItems query;
    // A JSON body already encoded, or the encoding's failure.
    std::optional<Result<std::string, BaseRestControllerError>> jsonBody;
    // The exchange's limit when it is longer than the time-out (downloads).
    std::optional<std::chrono::milliseconds> deadline;
    // Largest answer body taken (downloads that need more than the client's limit).
    std::optional<std::size_t> maxResponseBytes;
};

// Decodes an answer's body as it arrives: fed the body's bytes in order on
// the controller's answer queue while the transfer runs, then asked once for
// the result when the answer is in. Only a successful answer's body is fed.
// With each piece it hears the body's announced length, when the answer
// gave one.
template <class Record>
class StreamedBodyDecoder {
public:
    virtual ~StreamedBodyDecoder() = default;
    virtual void expectBytes(std::size_t) {}
    virtual void feed(std::string_view bytes) = 0;
    virtual CodingResult<Record> finish() = 0;
};

class BaseRestController : public std::enable_shared_from_this<BaseRestController> {
public:
    virtual ~BaseRestController();
    BaseRestController(const BaseRestController&) = delete;
    BaseRestController& operator=(const BaseRestController&) = delete;

    const std::string& basePath() const { return m_basePath; }
    const std::optional<SSLPinningInformation>& sslPinningInformation() const { return m_pinning; }

    std::weak_ptr<BaseRestControllerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<BaseRestControllerDelegate> delegate);
    std::weak_ptr<BaseRestControllerAuthenticationDelegate> authenticationDelegate() const;
    void setAuthenticationDelegate(std::weak_ptr<BaseRestControllerAuthenticationDelegate> delegate);

    // Created at first use with the controller's pinning; replaceable.
    std::shared_ptr<platform::HttpClient> session();
    void setSession(std::shared_ptr<platform::HttpClient> session);

    std::map<std::string, std::string> defaultHeader() const;
    void setDefaultHeader(std::map<std::string, std::string> header);

    void handleSuccessullRequest(const BaseRequest& request);

    void generateTask(const BaseRequest& request, TaskCompletion completion);
    void generateTask(UrlRequest request, TaskCompletion completion);
    void generateTask(UrlRequest request, int retries, TaskCompletion completion);
    void generateTaskAndExecuteWithKnownAuthentication(UrlRequest request, int retries, TaskCompletion completion);

    // The pipeline's response check; absent when the answer is a success.
    static std::optional<BaseRestControllerError> generateError(const std::optional<platform::HttpResponse>& response,
                                                                const std::optional<std::string>& data,
                                                                const std::optional<BaseRestControllerError>& error);

    // Controller operations. Each builds the request, reports its early
    // failures before returning, and completes exactly once.
    template <class Record>
    void performDecoded(const RestOperation& operation, RestCompletion<Record> completion,
                        std::function<CodingResult<Record>(std::string_view)> decode);
    // The same with the body decoded while it arrives, so a long answer's
    // text is never held whole beside what it decodes to.
    template <class Record>
    void performDecoded(const RestOperation& operation, RestCompletion<Record> completion,
                        std::unique_ptr<StreamedBodyDecoder<Record>> decoder);
    void performRaw(const RestOperation& operation, RestCompletion<std::string> completion);
    void performStatusOnly(const RestOperation& operation, RestCompletion<Unit> completion);

    // The URL text of an operation: base path + template with encoded
    // placeholders + encoded query. Exposed for tests of the encoding.
    std::string urlText(const RestOperation& operation) const;

protected:
    BaseRestController(std::string basePath, std::optional<SSLPinningInformation> pinning,
                       RestTransportOptions transport = {});

    // Builds and sends; `onAnswer` gets the request and the task's answer.
    // With `onBodyBytes`, a successful answer's body goes there piece by
    // piece on the answer queue as it arrives, before `onAnswer` runs, and
    // the answer's own data is then empty.
    void perform(const RestOperation& operation, std::function<void(BaseRestControllerError)> onEarlyFailure,
                 std::function<void(const BaseRequest&, TaskAnswer)> onAnswer,
                 std::function<void(std::string_view, std::optional<std::size_t>)> onBodyBytes = nullptr);

    const RestTransportOptions& transportOptions() const { return m_transport; }

private:
    void send(UrlRequest request, int retries, TaskCompletion completion, const std::string& tracingId);
    void handleAnswer(UrlRequest sent, int retries, TaskCompletion completion, platform::HttpOutcome outcome);
    void finishAnswer(const UrlRequest& sent, const TaskCompletion& completion, platform::HttpOutcome outcome);
    bool sendsCredentialsInClear(const std::string& url) const;
    // A decoded operation's answer: its error, no data, the decode's error,
    // or the records (and the request then counts as successful).
    template <class Record, class Decode>
    static void completeDecoded(const std::weak_ptr<BaseRestController>& weakSelf,
                                const RestCompletion<Record>& completion, const BaseRequest& request,
                                const TaskAnswer& answer, const Decode& decode);

    const std::string m_basePath;
    const std::optional<SSLPinningInformation> m_pinning;
    const RestTransportOptions m_transport;
    mutable std::mutex m_mutex;
    std::weak_ptr<BaseRestControllerDelegate> m_delegate;
    std::weak_ptr<BaseRestControllerAuthenticationDelegate> m_authenticationDelegate;
    std::shared_ptr<platform::HttpClient> m_session;
    std::map<std::string, std::string> m_defaultHeader;
    const platform::DispatchQueue m_answers{"rest answers"};
};

// A new random UUID in upper-case canonical form.
std::string makeUpperUuid();

template <class Record, class Decode>
void BaseRestController::completeDecoded(const std::weak_ptr<BaseRestController>& weakSelf,
                                         const RestCompletion<Record>& completion, const BaseRequest& request,
                                         const TaskAnswer& answer, const Decode& decode) {
    if (answer.error) return completion(*answer.error);
    if (!answer.data) return completion(BaseRestControllerError::noData());
    CodingResult<Record> decoded = decode();
    if (!decoded) {
        return completion(BaseRestControllerError::underlying(
            {UnderlyingError::Domain::coding, 0, decoded.error().description()}));
    }
    completion(std::move(decoded).value());
    if (auto self = weakSelf.lock()) self->handleSuccessullRequest(request);
}

template <class Record>
void BaseRestController::performDecoded(const RestOperation& operation, RestCompletion<Record> completion,
                                        std::function<CodingResult<Record>(std::string_view)> decode) {
    auto weakSelf = weak_from_this();
    perform(
        operation, [completion](BaseRestControllerError early) { completion(std::move(early)); },
        [weakSelf, completion, decode](const BaseRequest& request, TaskAnswer answer) {
            completeDecoded<Record>(weakSelf, completion, request, answer, [&] {
                auto decoded = decode(*answer.data);
                // The records are what is kept: the body goes before they
                // are handed on, so a long list is not held twice while its
                // caller builds its own models from it.
                answer.data.reset();
                return decoded;
            });
        });
}

template <class Record>
void BaseRestController::performDecoded(const RestOperation& operation, RestCompletion<Record> completion,
                                        std::unique_ptr<StreamedBodyDecoder<Record>> decoder) {
    auto weakSelf = weak_from_this();
    std::shared_ptr<StreamedBodyDecoder<Record>> shared = std::move(decoder);
    perform(
        operation, [completion](BaseRestControllerError early) { completion(std::move(early)); },
        [weakSelf, completion, shared](const BaseRequest& request, TaskAnswer answer) {
            completeDecoded<Record>(weakSelf, completion, request, answer, [&] { return shared->finish(); });
        },
        [shared](std::string_view bytes, std::optional<std::size_t> announced) {
            if (announced) shared->expectBytes(*announced);
            shared->feed(bytes);
        });
}

}  // namespace velisto
