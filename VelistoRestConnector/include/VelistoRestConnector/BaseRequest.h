#pragma once
// A request before and after it becomes the transport's request.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class HttpBodyFlow;
}

namespace velisto {

// What the transport sends: the "URL request".
struct UrlRequest {
    std::string url;
    std::string httpMethod = "GET";
    std::map<std::string, std::string> allHTTPHeaderFields{};
    std::optional<std::string> httpBody{};
    std::chrono::milliseconds timeoutInterval{60000};
    // The whole exchange's limit; absent: the time-out. Downloads name a
    // longer one.
    std::optional<std::chrono::milliseconds> deadline{};
    // Largest answer body taken; none: the client's limit.
    std::optional<std::size_t> maxResponseBytes{};
    // Where a successful answer's body goes as it arrives, on the
    // transport's worker; none: the body comes whole with the answer.
    std::function<void(std::string_view bytes, std::optional<std::size_t> announcedBytes)> bodySink{};
    // With a sink: holds the transfer back while the sink's reader lags.
    std::shared_ptr<platform::HttpBodyFlow> bodyFlow{};
};

struct BaseRequest {
    enum class Method { post, delete_, put, get };

    std::string url;
    std::map<std::string, std::string> allHTTPHeaderFields{};
    Method httpMethod = Method::get;
    std::optional<std::string> httpBody{};

    // The URL request: the method in upper case, a 60-second time-out.
    UrlRequest urlRequest() const;

    // "post", "delete", "put", "get"; matching is case-sensitive.
    static std::string_view rawValue(Method method) noexcept;
    static std::optional<Method> methodFromRawValue(std::string_view raw) noexcept;
};

}  // namespace velisto
