/*
 * Builds and reads an error value made of a case tag and, for the cases that carry details, a
 * shared payload that is not changed once made. Each factory sets the tag and the matching variant
 * alternative together, and the accessors test the tag before they hand out a pointer into the
 * payload. Such a pointer stays valid while some copy of the error still holds that payload. Two
 * cases wrap another error, so the status code and the description are found by recursing inwards.
 */
#include "VelistoRestConnector/BaseRestControllerError.h"

#include <nlohmann/json.hpp>

#include "platform/Utf8.h"

#include <cstdint>
#include <variant>

namespace velisto {

// Defined here because the variant holds a BaseRestControllerError by value, which needs the
// complete class; the class itself holds the payload through a pointer, which ends the recursion.
struct BaseRestControllerError::Payload {
    std::variant<Http, UnderlyingError, BaseRestControllerError, Invalid> value;
};

namespace {

std::optional<std::map<std::string, std::string>> objectOf(const std::string& bytes) {
    // nlohmann reads UTF-8 only; a body in another Unicode encoding simply
    // gives no object here.
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    // Parsing reports failure as a discarded value instead of throwing, so an empty body, broken
    // JSON and a top-level array all end here.
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    std::map<std::string, std::string> members;
    // Values are kept as JSON text, not unwrapped: {"error":"denied","n":3} gives error with its
    // quotes still on, and n as 3.
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        members.emplace(it.key(), it.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return members;
}

}  // namespace

BaseRestControllerError BaseRestControllerError::http(Http value) {
    BaseRestControllerError error(Case::http);
    error.m_payload = std::make_shared<const Payload>(Payload{std::move(value)});
    return error;
}

BaseRestControllerError BaseRestControllerError::underlying(UnderlyingError value) {
    BaseRestControllerError error(Case::underlying);
    error.m_payload = std::make_shared<const Payload>(Payload{std::move(value)});
    return error;
}

BaseRestControllerError BaseRestControllerError::refreshTokenRejected(BaseRestControllerError inner) {
    BaseRestControllerError error(Case::refreshTokenRejected);
    error.m_payload = std::make_shared<const Payload>(Payload{std::move(inner)});
    return error;
}

BaseRestControllerError BaseRestControllerError::invalid(std::string username, BaseRestControllerError inner) {
    BaseRestControllerError error(Case::invalid);
    // The inner error gets a shared_ptr of its own here. statusCode() and description() follow it
    // without a null check, so a value of this case must come with it set.
    error.m_payload = std::make_shared<const Payload>(
        Payload{Invalid{std::move(username), std::make_shared<const BaseRestControllerError>(std::move(inner))}});
    return error;
}

BaseRestControllerError BaseRestControllerError::makeHTTPError(int code, const std::optional<std::string>& data) {
    Http value;
    value.code = code;
    if (data) {
        value.data = data;
        // Bytes that are not valid UTF-8 stay in data alone; string and dictionary are left empty.
        if (platform::isValidUtf8(*data)) {
            value.string = *data;
            value.dictionary = objectOf(*data);
        }
    }
    return http(std::move(value));
}

BaseRestControllerError BaseRestControllerError::makePipelineHTTPError(int code, const std::optional<std::string>& data) {
    Http value;
    value.code = code;
    if (data) {
        value.data = data;
        // Unlike in makeHTTPError, the object is tried whatever the UTF-8 check says.
        // generateError() builds its errors here.
        value.dictionary = objectOf(*data);
        if (platform::isValidUtf8(*data)) value.string = *data;
    }
    return http(std::move(value));
}

const BaseRestControllerError::Http* BaseRestControllerError::httpValue() const noexcept {
    // The tag test comes first because m_payload is dereferenced right after it, and a case
    // without details has none set.
    return m_case == Case::http ? std::get_if<Http>(&m_payload->value) : nullptr;
}

const UnderlyingError* BaseRestControllerError::underlyingValue() const noexcept {
    return m_case == Case::underlying ? std::get_if<UnderlyingError>(&m_payload->value) : nullptr;
}

const BaseRestControllerError* BaseRestControllerError::rejectedValue() const noexcept {
    return m_case == Case::refreshTokenRejected ? std::get_if<BaseRestControllerError>(&m_payload->value) : nullptr;
}

const BaseRestControllerError::Invalid* BaseRestControllerError::invalidValue() const noexcept {
    return m_case == Case::invalid ? std::get_if<Invalid>(&m_payload->value) : nullptr;
}

// Wrapped errors answer with the status inside them: invalid around http 401 gives 401. An
// underlying error gives nullopt, although it has a code, since that is no HTTP status.
std::optional<int> BaseRestControllerError::statusCode() const noexcept {
    if (const auto* value = httpValue()) return value->code;
    if (const auto* inner = rejectedValue()) return inner->statusCode();
    if (const auto* value = invalidValue()) return value->underlying->statusCode();
    return std::nullopt;
}

std::string BaseRestControllerError::description() const {
    switch (m_case) {
        case Case::http:
            // The body may echo what was sent; only the status is told.
            return "http(code: " + std::to_string(httpValue()->code) + ")";
        case Case::underlying: {
            const auto* value = underlyingValue();
            // Indexed by the enumerator's number, so the order must match UnderlyingError::Domain,
            // and a new domain needs its entry here.
            static constexpr const char* kDomains[] = {"transport", "coding", "insecureTransport", "other"};
            return std::string("underlying(") + kDomains[static_cast<int>(value->domain)] + " " +
                   std::to_string(value->code) + ": " + value->message + ")";
        }
        case Case::refreshTokenRejected:
            // Nested text, for example refreshTokenRejected(http(code: 400)).
            return "refreshTokenRejected(" + rejectedValue()->description() + ")";
        case Case::invalid:
            return "invalid(username: " + invalidValue()->username + ", " + invalidValue()->underlying->description() + ")";
        default:
            return toString(m_case);
    }
}

const char* toString(BaseRestControllerError::Case c) noexcept {
    using C = BaseRestControllerError::Case;
    switch (c) {
        case C::http: return "http";
        case C::underlying: return "underlying";
        case C::refreshTokenRejected: return "refreshTokenRejected";
        case C::invalid: return "invalid";
        case C::unknown: return "unknown";
        case C::noData: return "noData";
        case C::invalidFormat: return "invalidFormat";
        case C::malformedURL: return "malformedURL";
        case C::noRefreshToken: return "noRefreshToken";
        case C::missingBasePath: return "missingBasePath";
        case C::refreshTokenExpired: return "refreshTokenExpired";
    }
    return "unknown";
}

}  // namespace velisto
