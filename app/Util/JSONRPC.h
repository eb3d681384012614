#pragma once
// A JSON-RPC 2.0 client: every call is one HTTPS POST of a request object to
// the client's one endpoint, with an optional hook that encrypts each
// request body and decrypts each response body.
//
// Promises:
// - Only "https" endpoints are accepted (create() refuses anything else).
// - Each call completes at most once, with its own method name and call id
//   and either the response's "result" value (none when the member is
//   missing or null) or an error. A transport error is handed on as the
//   transport reported it; the client's own failures are JSONRPCError values.
// - Responses are outside input: a body larger than kMaxResponseBytes or
//   nesting deeper than kMaxResponseDepth completes with inResponse.
// - Once the client is gone, a pending call does not complete (the transfers
//   it owned are dropped with it).
// - The encryption delegate is held weakly; the caller keeps it alive.
//
// Threads: call() may be invoked from any thread. Completions run on the
// client's transport thread (one serial queue per client), except the early
// whileSending failures, which complete on the calling thread before call()
// returns.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/HttpClient.h"
#include "platform/Result.h"

namespace qvlogging {
class Logger;
}

namespace app {

class JSONRPC;

struct JSONRPCError {
    enum class Kind { rpcError, whileSending, inResponse, missingResponse, wrongFormat, cryptMissingKey, cryptError };
    Kind kind = Kind::rpcError;
    // rpcError only.
    std::string reason;
    std::optional<std::int64_t> code;
    // whileSending and inResponse: what went wrong underneath.
    std::optional<platform::Error> underlying;

    static JSONRPCError of(Kind kind) { return JSONRPCError{kind, {}, std::nullopt, std::nullopt}; }
    static JSONRPCError wrapping(Kind kind, platform::Error error) {
        return JSONRPCError{kind, {}, std::nullopt, std::move(error)};
    }
};

// What a failed call reports: the transport's error unchanged, or the
// client's own error.
using JSONRPCFailure = std::variant<platform::Error, JSONRPCError>;

// The body hook. Only shared objects can adopt it (the client holds a
// weak_ptr). An error result stands for a throwing hook.
class JSONRPCEnryptionDelegate {
public:
    virtual ~JSONRPCEnryptionDelegate() = default;
    virtual platform::Result<std::string> encrypt(JSONRPC& client, const std::string& data) = 0;
    virtual platform::Result<std::string> decrypt(JSONRPC& client, const std::string& data) = 0;
};

class JSONRPC : public std::enable_shared_from_this<JSONRPC> {
public:
    static constexpr std::size_t kMaxResponseBytes = 4u << 20;
    static constexpr int kMaxResponseDepth = 64;
    // Non-object responses in a row after which the server is taken to have
    // failed to decrypt the request (reported as cryptError).
    static constexpr int kJsonErrorsBeforeCryptError = 4;
    static constexpr const char* kUserAgent = "CalvoriaJSONRPC/1.0";

    using Completion = std::function<void(const std::string& method, std::int64_t callID,
                                          std::optional<nlohmann::json> result,
                                          std::optional<JSONRPCFailure> error)>;
    // Carries one request and calls back exactly once with its outcome.
    using Transport = std::function<void(platform::HttpRequest, platform::HttpClient::Completion)>;

    struct Options {
        // Trust of the client's own HTTP client.
        platform::HttpTrustOptions trust;
        // Replaces the HTTP client (tests of what HTTP cannot produce).
        Transport transport;
        // The application logger; none: the process logger.
        std::shared_ptr<qvlogging::Logger> logger;
    };

    // A client for `endpoint`; an endpoint that is not an https URL is refused.
    static platform::Result<std::shared_ptr<JSONRPC>> create(const std::string& endpoint, Options options = {});
    ~JSONRPC();
    JSONRPC(const JSONRPC&) = delete;
    JSONRPC& operator=(const JSONRPC&) = delete;

    const std::string& endpoint() const { return endpoint_; }
    std::shared_ptr<JSONRPCEnryptionDelegate> encryptionDelegate() const;
    void setEncryptionDelegate(const std::shared_ptr<JSONRPCEnryptionDelegate>& delegate);
    // Non-object JSON responses since the last object response.
    int jsonErrorsCount() const { return jsonErrorsCount_.load(); }

    // Posts {"jsonrpc":"2.0","method":...,"params":...,"id":...}; "params" is
    // left out when `parameter` is none.
    void call(const std::string& method, std::optional<nlohmann::json> parameter, Completion completion);

    // The response half of call(): `responseData` none means no body at all.
    void handleResponse(const std::string& method, std::int64_t callID, std::optional<std::string> responseData,
                        std::optional<platform::HttpResponse> response, const Completion& completion);

private:
    JSONRPC(std::string endpoint, Options options);
    platform::HttpRequest makeRequest(std::string body) const;
    void failSending(const std::string& method, std::int64_t callID, platform::Error error,
                     const Completion& completion) const;
    qvlogging::Logger& log() const;

    std::weak_ptr<JSONRPCEnryptionDelegate> encryptionDelegate_;
    mutable std::mutex delegateMutex_;
    const std::string endpoint_;
    std::shared_ptr<platform::HttpClient> urlSession_;
    Transport transport_;
    std::shared_ptr<qvlogging::Logger> logger_;
    std::atomic<int> jsonErrorsCount_{0};
};

// A fresh call id: a random unsigned 32-bit value from the system's random source.
std::int64_t makeJSONRPCCallID();

}  // namespace app
