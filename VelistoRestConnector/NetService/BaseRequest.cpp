/*
 * Turns a request description into the UrlRequest that the controller sends, keeping the method as
 * a lower-case name that can be parsed back.
 */
#include "VelistoRestConnector/BaseRequest.h"

#include <algorithm>
#include <cctype>

namespace velisto {

std::string_view BaseRequest::rawValue(Method method) noexcept {
    switch (method) {
        case Method::post: return "post";
        case Method::delete_: return "delete";
        case Method::put: return "put";
        case Method::get: return "get";
    }
    return "get";
}

// The match is exact and case-sensitive: "get" gives Method::get, while "GET" gives nullopt.
std::optional<BaseRequest::Method> BaseRequest::methodFromRawValue(std::string_view raw) noexcept {
    for (Method m : {Method::post, Method::delete_, Method::put, Method::get})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

UrlRequest BaseRequest::urlRequest() const {
    std::string method(rawValue(httpMethod));
    // The wire form is upper case, so delete_ leaves as "DELETE".
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return UrlRequest{url, std::move(method), allHTTPHeaderFields, httpBody, std::chrono::milliseconds(60000)};
}

}  // namespace velisto
