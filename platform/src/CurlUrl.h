#pragma once
// A URL read by libcurl's parser, its handle freed with the object, and its
// parts handed out as strings (libcurl's copies freed at once).

#include <optional>
#include <string>

#include "CurlLibrary.h"

namespace platform::detail {

class CurlUrl {
public:
    CurlUrl() : url_(libcurl().url()) {}
    ~CurlUrl() {
        if (url_ != nullptr) libcurl().url_cleanup(url_);
    }
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;

    // False when libcurl could not make a handle (out of memory).
    bool made() const { return url_ != nullptr; }
    // Reads `text` as the whole URL (flags as curl_url_set takes them).
    bool read(const std::string& text, unsigned int flags) {
        return url_ != nullptr && libcurl().url_set(url_, CURLUPART_URL, text.c_str(), flags) == CURLUE_OK;
    }
    // One part of the URL read; none when it has none or libcurl refuses.
    std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const {
        if (url_ == nullptr) return std::nullopt;
        char* text = nullptr;
        const bool got = libcurl().url_get(url_, which, &text, flags) == CURLUE_OK && text != nullptr;
        std::optional<std::string> copy = got ? std::optional<std::string>(text) : std::nullopt;
        libcurl().free(text);
        return copy;
    }

private:
    CURLU* url_;
};

}  // namespace platform::detail
