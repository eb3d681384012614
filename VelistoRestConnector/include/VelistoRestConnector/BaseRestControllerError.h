#pragma once
// The one error of every REST operation.
//
// The cases with values hold them out of line and shared, so an error is a
// small value that is cheap to copy through completions. Texts made from an
// error (description()) never hold a password or a token.

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velisto {

// A failure that is not the server's answer.
struct UnderlyingError {
    enum class Domain {
        transport,          // libcurl: no connection, TLS or pin failure, time-out, cancelled
        coding,             // JSON encoding or decoding of a record
        insecureTransport,  // credentials would travel over plain http
        other,
    };
    Domain domain = Domain::other;
    int code = 0;  // libcurl error number for transport, -1 when cancelled
    std::string message;
};

class BaseRestControllerError {
public:
    enum class Case {
        http,
        underlying,
        refreshTokenRejected,
        invalid,
        unknown,
        noData,
        invalidFormat,
        malformedURL,
        noRefreshToken,
        missingBasePath,
        refreshTokenExpired,
    };

    struct Http {
        int code = 0;
        // The body's JSON object: each member's value as compact JSON text.
        std::optional<std::map<std::string, std::string>> dictionary;
        std::optional<std::string> string;
        std::optional<std::string> data;
    };

    // The refused credentials: the user name only. The password the user
    // typed is never kept in an error value.
    struct Invalid {
        std::string username;
        std::shared_ptr<const BaseRestControllerError> underlying;
    };

    static BaseRestControllerError http(Http value);
    static BaseRestControllerError underlying(UnderlyingError error);
    static BaseRestControllerError refreshTokenRejected(BaseRestControllerError error);
    static BaseRestControllerError invalid(std::string username, BaseRestControllerError underlying);
    static BaseRestControllerError unknown() { return BaseRestControllerError(Case::unknown); }
    static BaseRestControllerError noData() { return BaseRestControllerError(Case::noData); }
    static BaseRestControllerError invalidFormat() { return BaseRestControllerError(Case::invalidFormat); }
    static BaseRestControllerError malformedURL() { return BaseRestControllerError(Case::malformedURL); }
    static BaseRestControllerError noRefreshToken() { return BaseRestControllerError(Case::noRefreshToken); }
    static BaseRestControllerError missingBasePath() { return BaseRestControllerError(Case::missingBasePath); }
    static BaseRestControllerError refreshTokenExpired() { return BaseRestControllerError(Case::refreshTokenExpired); }

    // The response check of the status-only results, the refresh mapping
    // and the token endpoint: JSON is parsed only from valid UTF-8.
    static BaseRestControllerError makeHTTPError(int code, const std::optional<std::string>& data);
    // The pipeline's own error formation: JSON is parsed whatever the
    // encoding, the text decoded separately.
    static BaseRestControllerError makePipelineHTTPError(int code, const std::optional<std::string>& data);

    Case kind() const noexcept { return m_case; }

    // Each only for its case, else null.
    const Http* httpValue() const noexcept;
    const UnderlyingError* underlyingValue() const noexcept;
    const BaseRestControllerError* rejectedValue() const noexcept;  // refreshTokenRejected
    const Invalid* invalidValue() const noexcept;

    // The status code of an http error, also inside refreshTokenRejected or
    // invalid; absent for every other case.
    std::optional<int> statusCode() const noexcept;

    std::string description() const;

private:
    explicit BaseRestControllerError(Case c) : m_case(c) {}
    struct Payload;
    Case m_case;
    std::shared_ptr<const Payload> m_payload;
};

const char* toString(BaseRestControllerError::Case c) noexcept;

}  // namespace velisto
