/*
 * Trades a password or a refresh token for an AuthToken, and revokes a token with a DELETE. Both
 * kinds of grant meet in one requestAuthToken overload, which builds the form, refuses plain http
 * to a remote host, sends, and decodes the answer. Requests go straight to the session and not
 * through generateTask, so fetching a token never asks the authentication delegate for one, and a
 * 401 is not retried. Early failures call the completion before the method returns; later results
 * arrive in the session's callback. Those callbacks do not keep the controller alive, yet still
 * complete when it is gone.
 */
#include "VelistoRestConnector/OAuthRestController.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "../Helper/RestLog.h"
#include "VelistoRestConnector/PercentEncoding.h"

namespace velisto {

namespace {

// The token answer as received, before it becomes an AuthToken: lifetimes are still relative
// seconds, not instants.
struct InternalAuthToken {
    std::string access_token;
    std::string token_type;
    std::string refresh_token;
    std::int64_t expires_in = 0;
    std::optional<std::int64_t> refresh_expires_in;
    std::optional<std::string> session_state;
    std::optional<std::string> scope;
};

// Strict: required members present, non-null, of their kind; optional ones
// may be missing or null; other keys are ignored.
std::optional<InternalAuthToken> decodeTokenAnswer(const std::string& body, std::string& failure) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        failure = "dataCorrupted: the token answer is not a JSON object";
        return std::nullopt;
    }
    InternalAuthToken token;
    // Each failing return uses the comma operator: it stores the message in failure, then yields
    // false. A null member counts as missing, so it reports keyNotFound and not typeMismatch.
    auto text = [&](const char* key, std::string& out) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return failure = std::string("keyNotFound: ") + key, false;
        if (!it->is_string()) return failure = std::string("typeMismatch: ") + key, false;
        out = it->get<std::string>();
        return true;
    };
    auto integer = [&](const char* key, std::int64_t& out) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return failure = std::string("keyNotFound: ") + key, false;
        // 3600 passes; 3600.0 and "3600" are both a typeMismatch.
        if (!it->is_number_integer()) return failure = std::string("typeMismatch: ") + key, false;
        out = it->get<std::int64_t>();
        return true;
    };
    // The checks stop at the first failure, so the message names the first bad member in this
    // order.
    if (!text("access_token", token.access_token) || !text("token_type", token.token_type) ||
        !text("refresh_token", token.refresh_token) || !integer("expires_in", token.expires_in))
        return std::nullopt;
    // Absence and null are ruled out first, so the helper can fail here just for a wrong kind, and
    // that fails the whole answer.
    if (json.contains("refresh_expires_in") && !json["refresh_expires_in"].is_null()) {
        std::int64_t value = 0;
        if (!integer("refresh_expires_in", value)) return std::nullopt;
        token.refresh_expires_in = value;
    }
    // Each key is paired with the address of the optional it fills. A scope of 5 rejects the
    // answer, while a null scope leaves the member empty.
    for (auto [key, member] : {std::pair{"session_state", &token.session_state}, std::pair{"scope", &token.scope}}) {
        if (json.contains(key) && !json[key].is_null()) {
            std::string value;
            if (!text(key, value)) return std::nullopt;
            *member = value;
        }
    }
    return token;
}

// Formats for the log in UTC, which makes the literal +0000 true; fractions of a second are
// dropped. gmtime_r fills the local tm, so concurrent callbacks share no static buffer.
std::string instantText(Instant instant) {
    const auto seconds = static_cast<std::time_t>(instant.time_since_epoch().count());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

BaseRestControllerError insecureError() {
    return BaseRestControllerError::underlying(
        {UnderlyingError::Domain::insecureTransport, 0,
         "refusing to send credentials over plain http to a non-loopback host; use https"});
}

// Used before credentials or a token are sent: https passes for every host, plain http for
// loopback hosts alone.
bool isClearTextToRemoteHost(const platform::HttpUrl& url) { return url.scheme == "http" && !url.isLoopbackHost(); }

}  // namespace

std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // An equals sign is written for every field, so the body is empty just before the first
        // one: a=1 and b=2 become a=1&b=2.
        if (!body.empty()) body.push_back('&');
        body += percentEncodePathSegment(name) + "=" + percentEncodePathSegment(value);
    }
    return body;
}

OAuthRestController::OAuthRestController(std::string basePath, std::optional<SSLPinningInformation> pinning,
                                         RestTransportOptions transport, std::shared_ptr<WallClock> clock)
    : BaseRestController(std::move(basePath), std::move(pinning), std::move(transport)), m_clock(std::move(clock)) {}

std::shared_ptr<OAuthRestController> OAuthRestController::create(std::string basePath,
                                                                 std::optional<SSLPinningInformation> pinning,
                                                                 RestTransportOptions transport,
                                                                 std::shared_ptr<WallClock> clock) {
    // The object must be owned by a shared_ptr, because deleteToken() calls shared_from_this(),
    // which throws without such an owner.
    return std::shared_ptr<OAuthRestController>(
        new OAuthRestController(std::move(basePath), std::move(pinning), std::move(transport), std::move(clock)));
}

void OAuthRestController::requestAuthToken(const std::string& username, const std::string& password,
                                           const std::string& clientID, const std::string& deviceID,
                                           TokenCompletion completion) {
    requestAuthToken(of2<AuthToken, UsrPsw>(UsrPsw{username, password, deviceID, clientID}),
                     [username, completion = std::move(completion)](RestResult<AuthToken> result) {
                         // A 401 for a password grant is rewrapped with the username, and the
                         // original error stays inside, so statusCode() still gives 401. The kind
                         // is tested first because httpValue() is null for other cases. Other
                         // failures pass unchanged.
                         if (!result && result.error().kind() == BaseRestControllerError::Case::http &&
                             result.error().httpValue()->code == 401) {
                             return completion(BaseRestControllerError::invalid(username, result.error()));
                         }
                         completion(std::move(result));
                     });
}

// A refresh reads just the client id and refresh token of the old token. A 401 stays a plain http
// error here, without the rewrapping of the password grant.
void OAuthRestController::requestAuthToken(const AuthToken& token, TokenCompletion completion) {
    requestAuthToken(of2<AuthToken, UsrPsw>(token), std::move(completion));
}

void OAuthRestController::requestAuthToken(const of2<AuthToken, UsrPsw>& grant, TokenCompletion completion) {
    const std::string tracingId = makeUpperUuid();
    std::vector<std::pair<std::string, std::string>> fields;
    // Kept beside the form because the decoded answer has no client id, and the new token needs it
    // for its own later refresh.
    std::string clientID;
    // The handlers fill the locals by reference and the body is built from them right after, so
    // the chosen one has to run before on() returns.
    grant.on(
        [&](const AuthToken& token) {
            restLogger()->info("tracing id (refresh): " + tracingId);
            fields = {{"grant_type", "refresh_token"}, {"client_id", token.clientID}, {"refresh_token", token.refreshToken}};
            clientID = token.clientID;
        },
        [&](const UsrPsw& credentials) {
            restLogger()->info("tracing id (psw): " + tracingId);
            fields = {{"grant_type", "password"},
                      {"client_id", credentials.clientID},
                      {"username", credentials.username},
                      {"password", credentials.password},
                      {"device_id", credentials.deviceID}};
            clientID = credentials.clientID;
        });
    // Percent-encoding every byte cannot fail, so the "uf8 failed" path of
    // a text encoder has no counterpart here.
    std::string body = formURLEncoded(fields);

    auto url = platform::HttpUrl::parse(basePath() + kOAuthTokenPath);
    if (!url) {
        restLogger()->error("malformed url");
        return completion(BaseRestControllerError::malformedURL());
    }
    // The form holds a password or refresh token, so this check must stay ahead of the send.
    if (isClearTextToRemoteHost(url.value())) {
        restLogger()->error("token request refused: plain http to a non-loopback host");
        return completion(insecureError());
    }

    platform::HttpRequest request;
    request.method = "POST";
    request.url = url->text;
    // The Referer carries the id logged above, so a log line can be matched to its request.
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"cache-control", "no-cache"},
                       {"Referer", "TRACE_iOS_" + tracingId}};
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(10);

    // A local copy lets the callback hold the clock itself and not the controller, which may be
    // gone by then.
    auto clock = m_clock;
    session()->send(std::move(request), [clock, clientID, completion = std::move(completion)](platform::HttpOutcome outcome) {
        std::optional<BaseRestControllerError> transport;
        if (outcome.error)
            transport = BaseRestControllerError::underlying(
                {UnderlyingError::Domain::transport, outcome.error->code, outcome.error->message});
        // A transport error wins over the status. Past this point there is no transport error, and
        // a response, if present, has a status from 200 to 299.
        if (auto error = BaseRestController::generateError(outcome.response, outcome.body, transport)) {
            restLogger()->error(error->description());
            return completion(*error);
        }
        if (!outcome.body) {
            restLogger()->error("No Data");
            return completion(BaseRestControllerError::noData());
        }
        std::string failure;
        auto answer = decodeTokenAnswer(*outcome.body, failure);
        if (!answer) {
            restLogger()->error(failure);
            return completion(BaseRestControllerError::underlying({UnderlyingError::Domain::coding, 0, failure}));
        }
        // Read once, after the answer is in, so both expiries count from the same instant: with
        // expires_in 300, an answer handled at 12:00:00 expires at 12:05:00.
        const Instant now = clock->now();
        AuthToken token{
            .accessToken = answer->access_token,
            .tokenType = answer->token_type,
            .refreshToken = answer->refresh_token,
            .expires = now + std::chrono::duration<double>(static_cast<double>(answer->expires_in)),
            .refreshExpiration = std::nullopt,
            .sessionState = answer->session_state,
            .scope = answer->scope,
            .clientID = clientID,
        };
        // Zero or a negative value is treated like a missing one: refreshExpiration stays empty,
        // not set to an instant already reached.
        if (answer->refresh_expires_in && *answer->refresh_expires_in > 0)
            token.refreshExpiration = now + std::chrono::duration<double>(static_cast<double>(*answer->refresh_expires_in));
        restLogger()->info("returned new token valid until " + instantText(token.expires));
        completion(std::move(token));
    });
}

// Authorises with the token being deleted, not with one from the delegate. Failures reach the
// completion alone; the delegate hears of success only.
void OAuthRestController::deleteToken(const AuthToken& token, RestCompletion<Unit> completion) {
    auto url = platform::HttpUrl::parse(basePath() + kOAuthRevocationPath);
    if (!url) return completion(BaseRestControllerError::malformedURL());
    if (isClearTextToRemoteHost(url.value())) return completion(insecureError());

    UrlRequest request{url->text, "DELETE", defaultHeader(), std::nullopt, std::chrono::seconds(60)};
    // Set after the default headers are copied, so it replaces a default entry of the same name.
    request.allHTTPHeaderFields["Authorization"] = token.tokenType + " " + token.accessToken;
    platform::HttpRequest http{request.httpMethod, request.url, {}, std::nullopt, request.timeoutInterval};
    for (const auto& header : request.allHTTPHeaderFields) http.headers.push_back(header);

    // Weak, so a pending request does not prolong the controller's life; it is needed just to
    // reach the delegate.
    auto weakSelf = std::weak_ptr<BaseRestController>(shared_from_this());
    session()->send(std::move(http), [weakSelf, request, completion = std::move(completion)](platform::HttpOutcome outcome) {
        if (outcome.error) {
            return completion(BaseRestControllerError::underlying(
                {UnderlyingError::Domain::transport, outcome.error->code, outcome.error->message}));
        }
        // Checked before the status, so a 401 without a body also ends as noData.
        if (!outcome.response || !outcome.body) return completion(BaseRestControllerError::noData());
        const int status = outcome.response->status;
        if (status >= 200 && status <= 299) {
            // The delegate is told before the completion runs, the reverse of performStatusOnly().
            if (auto self = weakSelf.lock()) {
                if (auto delegate = self->delegate().lock()) delegate->didFinishRequestWithoutError(*self, request);
            }
            return completion(Unit{});
        }
        completion(BaseRestControllerError::makeHTTPError(status, outcome.body));
    });
}

}  // namespace velisto
