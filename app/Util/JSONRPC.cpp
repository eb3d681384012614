#include "app/Util/JSONRPC.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "platform/DepthBoundedJson.h"

namespace app {

namespace {

// Thrown inside the parse only, to stop it at the depth limit.
struct JSONRPCTooDeep {};

// The response body as JSON, read with bounded size and nesting. The error
// never quotes the body.
platform::Result<nlohmann::json> parseJSONRPCResponse(const std::string& body) {
    if (body.size() > JSONRPC::kMaxResponseBytes)
        return platform::Error{0, "response body larger than " + std::to_string(JSONRPC::kMaxResponseBytes) + " bytes"};
    try {
        return platform::parseDepthBoundedJson(body, JSONRPC::kMaxResponseDepth, [] { throw JSONRPCTooDeep{}; });
    } catch (const JSONRPCTooDeep&) {
        return platform::Error{0, "response nests deeper than " + std::to_string(JSONRPC::kMaxResponseDepth) + " levels"};
    } catch (const nlohmann::json::parse_error& e) {
        return platform::Error{e.id, "not JSON (syntax error at byte " + std::to_string(e.byte) + ")"};
    } catch (const nlohmann::json::exception& e) {
        return platform::Error{e.id, "not JSON"};
    }
}

// The "error" member for the log line: escaped and cut short, so a server
// cannot flood or forge log lines.
std::string printedJSONRPCMember(const nlohmann::json& member) {
    constexpr std::size_t kLimit = 256;
    std::string text = member.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (text.size() > kLimit) text = text.substr(0, kLimit) + "...";
    return text;
}

}  // namespace

std::int64_t makeJSONRPCCallID() {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t n = getrandom(bytes + filled, sizeof value - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) break;
    }
    return static_cast<std::int64_t>(value);
}

platform::Result<std::shared_ptr<JSONRPC>> JSONRPC::create(const std::string& endpoint, Options options) {
    auto url = platform::HttpUrl::parse(endpoint);
    if (!url) return url.error();
    if (url->scheme != "https") return platform::Error{EINVAL, "JSON-RPC endpoints must be https URLs"};
    return std::shared_ptr<JSONRPC>(new JSONRPC(endpoint, std::move(options)));
}

JSONRPC::JSONRPC(std::string endpoint, Options options)
    : endpoint_(std::move(endpoint)), transport_(std::move(options.transport)), logger_(std::move(options.logger)) {
    if (!transport_) urlSession_ = platform::HttpClient::create(std::move(options.trust));
}

JSONRPC::~JSONRPC() = default;

qvlogging::Logger& JSONRPC::log() const { return logger_ ? *logger_ : *qvlogging::LoggerProvider::shared(); }

std::shared_ptr<JSONRPCEnryptionDelegate> JSONRPC::encryptionDelegate() const {
    std::lock_guard lock(delegateMutex_);
    return encryptionDelegate_.lock();
}

void JSONRPC::setEncryptionDelegate(const std::shared_ptr<JSONRPCEnryptionDelegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    encryptionDelegate_ = delegate;
}

platform::HttpRequest JSONRPC::makeRequest(std::string body) const {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", "application/json"},
                       {"User-Agent", kUserAgent},
                       {"Content-Length", std::to_string(body.size())}};
    request.body = std::move(body);
    // One byte over the limit is enough to tell an oversized answer.
    request.maxResponseBytes = kMaxResponseBytes + 1;
    return request;
}

void JSONRPC::failSending(const std::string& method, std::int64_t callID, platform::Error error,
                          const Completion& completion) const {
    log().error("JSONRPC: method " + method + " error whileSending " + error.message);
    completion(method, callID, std::nullopt, JSONRPCError::wrapping(JSONRPCError::Kind::whileSending, std::move(error)));
}

void JSONRPC::call(const std::string& method, std::optional<nlohmann::json> parameter, Completion completion) {
    const std::int64_t callID = makeJSONRPCCallID();
    nlohmann::json request = {{"jsonrpc", "2.0"}, {"method", method}, {"id", callID}};
    if (parameter) request["params"] = std::move(*parameter);
    std::string body;
    try {
        body = request.dump();
    } catch (const nlohmann::json::exception& e) {
        failSending(method, callID, platform::Error{e.id, "the request cannot be written as JSON"}, completion);
        return;
    }
    if (auto delegate = encryptionDelegate()) {
        auto encrypted = delegate->encrypt(*this, body);
        if (!encrypted) {
            failSending(method, callID, encrypted.error(), completion);
            return;
        }
        body = std::move(encrypted.value());
    }

    std::weak_ptr<JSONRPC> weak = weak_from_this();
    auto onOutcome = [weak, method, callID, completion](platform::HttpOutcome outcome) {
        auto self = weak.lock();
        if (outcome.error) {
            if (outcome.error->code == platform::kHttpResponseTooLarge) {
                // The transport stopped reading an oversized answer: a bad
                // response, not a bad connection.
                if (!self) return;
                self->log().error("JSONRPC: method " + method + " error in Response " + outcome.error->message);
                completion(method, callID, std::nullopt,
                           JSONRPCError::wrapping(JSONRPCError::Kind::inResponse, *outcome.error));
                return;
            }
            // The transfers of a client that is gone end cancelled; that is
            // the client going away, not something to report.
            if (!self && outcome.error->code == -1) return;
            completion(method, callID, std::nullopt, JSONRPCFailure(*outcome.error));
            return;
        }
        if (!self) return;
        self->handleResponse(method, callID, std::move(outcome.body), std::move(outcome.response), completion);
    };
    auto post = makeRequest(std::move(body));
    if (transport_) transport_(std::move(post), std::move(onOutcome));
    else urlSession_->send(std::move(post), std::move(onOutcome));
}

void JSONRPC::handleResponse(const std::string& method, std::int64_t callID, std::optional<std::string> responseData,
                             std::optional<platform::HttpResponse> response, const Completion& completion) {
    using Kind = JSONRPCError::Kind;
    if (!responseData) {
        log().error("JSONRPC: method " + method + " missing response");
        completion(method, callID, std::nullopt, JSONRPCError::of(Kind::missingResponse));
        return;
    }
    if (response && response->status == 400) {
        completion(method, callID, std::nullopt, JSONRPCError::of(Kind::cryptError));
        return;
    }
    std::string body = std::move(*responseData);
    std::optional<platform::Error> failure;
    if (auto delegate = encryptionDelegate()) {
        auto decrypted = delegate->decrypt(*this, body);
        if (decrypted) body = std::move(decrypted.value());
        else failure = decrypted.error();
    }
    platform::Result<nlohmann::json> parsed = platform::Error{};
    if (!failure) {
        log().verbose("Receivec " + std::to_string(body.size()) + " Bytes");
        parsed = parseJSONRPCResponse(body);
        if (!parsed) failure = parsed.error();
    }
    if (failure) {
        log().error("JSONRPC: method " + method + " error in Response " + failure->message);
        completion(method, callID, std::nullopt, JSONRPCError::wrapping(Kind::inResponse, std::move(*failure)));
        return;
    }

    nlohmann::json& value = parsed.value();
    if (!value.is_object()) {
        // A run of non-object answers means the server could not read what
        // it was sent: reported once as cryptError, then counted afresh.
        if (++jsonErrorsCount_ >= kJsonErrorsBeforeCryptError) {
            jsonErrorsCount_ = 0;
            log().error("JSONRPC: method " + method + " wrong Format");
            completion(method, callID, std::nullopt, JSONRPCError::of(Kind::cryptError));
            return;
        }
        log().error("JSONRPC: method " + method + " wrong Format");
        completion(method, callID, std::nullopt, JSONRPCError::of(Kind::wrongFormat));
        return;
    }
    jsonErrorsCount_ = 0;

    if (auto error = value.find("error"); error != value.end()) {
        JSONRPCError rpc = JSONRPCError::of(Kind::rpcError);
        rpc.reason = "unknown";
        if (error->is_object()) {
            if (auto message = error->find("message"); message != error->end() && message->is_string())
                rpc.reason = message->get<std::string>();
            if (auto code = error->find("code"); code != error->end() && code->is_number_integer())
                rpc.code = code->get<std::int64_t>();
        } else if (error->is_string()) {
            rpc.reason = error->get<std::string>();
        }
        log().error("JSONRPC: method " + method + " rpcerror " + printedJSONRPCMember(*error));
        completion(method, callID, std::nullopt, std::move(rpc));
        return;
    }

    std::optional<nlohmann::json> result;
    if (auto member = value.find("result"); member != value.end() && !member->is_null()) result = std::move(*member);
    completion(method, callID, std::move(result), std::nullopt);
}

}  // namespace app
