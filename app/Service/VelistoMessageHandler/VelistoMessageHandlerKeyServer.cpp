// The library's key-server requests, carried to the PBX's REST API under
// the secure-messaging path with the REST client's authentication.
#include <QVLogging/Logger.h>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// Negative, so they cannot be mistaken for an HTTP status in the same argument. The handler set in
// addCallback also answers -21 when its owner is gone.
constexpr std::int32_t kKeyServerNoClient = -21;
constexpr std::int32_t kKeyServerBadURL = -22;
constexpr std::int32_t kKeyServerFailed = -23;
// Bodies are logged up to this length: key bundles can be long.
constexpr std::size_t kKeyServerLoggedBody = 2048;

// An absolute http(s) URL of printable characters that needs no escaping.
bool keyServerValidURL(std::string_view url) {
    std::string_view rest;
    if (url.rfind("https://", 0) == 0)
        rest = url.substr(8);
    else if (url.rfind("http://", 0) == 0)
        rest = url.substr(7);
    else
        return false;
    if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses spaces, control characters, DEL and every non-ASCII byte, so a relative URL has
        // to arrive percent-escaped.
        if (u <= 0x20 || u >= 0x7f) return false;
        if (c == '<' || c == '>' || c == '"' || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}')
            return false;
    }
    return true;
}

// Checks the shape of the sequences, meaning the lead byte and its continuation bytes, not the
// code points they spell.
bool keyServerUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 0x6)
            extra = 1;
        else if ((c >> 4) == 0xe)
            extra = 2;
        else if ((c >> 3) == 0x1e)
            extra = 3;
        else
            return false;
        // Keeps the loop below inside the text: a lone 0xC3 at the end announces one more byte,
        // but 1 <= 1 holds and the text is refused before that byte is read.
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += extra + 1;
    }
    return true;
}

std::string keyServerBodyText(std::string_view body) {
    // A body that is not UTF-8 text is logged as an empty string. The limit below counts bytes:
    // 2049 bytes are logged as the first 2048 and "...".
    if (!keyServerUtf8(body)) return {};
    if (body.size() <= kKeyServerLoggedBody) return std::string(body);
    return std::string(body.substr(0, kKeyServerLoggedBody)) + "...";
}

}  // namespace

// Each path ends in the completion. Requests refused early and failed tasks answer through
// answerLater, while a finished exchange answers straight from the task's callback.
void VelistoMessageHandler::httpHandler(const std::string& relativeURL, const std::string& method,
                                        const std::vector<std::uint8_t>& requestData, HttpCompletion completion) {
    // Holds its own copy of the completion and answers from the main queue 100 ms later, so a
    // request refused below is not answered from inside the call that made it.
    auto answerLater = [completion](std::optional<std::vector<std::uint8_t>> body, std::int32_t code) {
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(100),
                                        [completion, body = std::move(body), code] { completion(body, code); });
    };
    auto manager = env_.restControllerManager ? env_.restControllerManager() : nullptr;
    if (manager) manager = manager->with(velisto::RestControllerVersion::version3);
    auto controller = manager ? manager->restControllerWithAuthentication() : nullptr;
    if (!controller) {
        answerLater(std::nullopt, kKeyServerNoClient);
        return;
    }
    const std::string url = controller->basePath() + "/api/v1/secure-messaging/" + relativeURL;
    // The joined URL is checked, since the base path and the relative part can each spoil it.
    if (!keyServerValidURL(url)) {
        answerLater(std::nullopt, kKeyServerBadURL);
        return;
    }
    const std::string body(requestData.begin(), requestData.end());
    log().error("HTTPHELPER: Reqeust: " + url + " " + method);
    log().error("HTTPHELPER: Body: " + keyServerBodyText(body));
    velisto::UrlRequest request;
    request.url = url;
    request.allHTTPHeaderFields = controller->defaultHeader();
    request.httpMethod = method;
    request.httpBody = body;
    // Has to follow the assignment of the default headers, which would otherwise replace it; a
    // Content-Type among them is overwritten.
    request.allHTTPHeaderFields["Content-Type"] = "application/json";
    request.timeoutInterval = std::chrono::seconds(60);
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    // The completion is captured by itself and the handler only weakly: if the handler is gone,
    // the answer is still delivered and just the logging is left out.
    controller->generateTask(std::move(request), 0, [weak, completion, answerLater](velisto::TaskAnswer answer) {
        auto self = weak.lock();
        if (answer.error) {
            // An HTTP error hands the server's code and body on to the library. Any other error
            // has neither and becomes kKeyServerFailed without a body.
            const auto* http = answer.error->httpValue();
            if (http) {
                // The error's text may quote the server's body: only its code is logged.
                if (self)
                    self->log().error("HTTPHELPER: HTTPError in HTTP Helper Function http with code " +
                                      std::to_string(http->code));
                std::optional<std::vector<std::uint8_t>> data;
                if (http->data) data = std::vector<std::uint8_t>(http->data->begin(), http->data->end());
                answerLater(std::move(data), http->code);
            } else {
                if (self)
                    self->log().error(std::string("HTTPHELPER: Error in HTTP Helper Function ") +
                                      velisto::toString(answer.error->kind()));
                answerLater(std::nullopt, kKeyServerFailed);
            }
            return;
        }
        const std::int32_t status = answer.response ? answer.response->status : 0;
        if (self) {
            self->log().error("HTTPHELPER: Response: " + std::to_string(status));
            self->log().error("HTTPHELPER: Body: " + keyServerBodyText(answer.data.value_or("")));
        }
        // A missing body stays nullopt, distinct from one that is present but empty.
        std::optional<std::vector<std::uint8_t>> data;
        if (answer.data) data = std::vector<std::uint8_t>(answer.data->begin(), answer.data->end());
        completion(std::move(data), status);
    });
}

}  // namespace app
