/*
 * Performs one blocking HTTP request with libcurl. performHttpRequest sets up a new easy handle,
 * and while curl_easy_perform runs, libcurl calls the two collect functions, which fill the
 * response through the pointers given as their user data. Requests that ask for it keep their
 * connections in one share object of the process, beyond the life of the handle. A status such as
 * 404 is a normal response; an Error means that the request could not be carried out.
 */
#include "testsupport/HttpRequest.h"

#include <curl/curl.h>

#include <mutex>

namespace testsupport {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    // Older libcurl versions cannot run this from several threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    // A body can arrive in pieces, hence append. Returning another count than the one received
    // makes libcurl abort the transfer.
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();  // a new response (after 100 Continue or a redirect)
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r\n");
            const auto e = s.find_last_not_of(" \t\r\n");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

// The connections kept open between requests that ask for it: a share
// object of the process, locked as libcurl asks.
class ConnectionPool {
public:
    static CURLSH* shared() {
        static ConnectionPool pool;
        return pool.share_;
    }

private:
    ConnectionPool() : share_(curl_share_init()) {
        // shared() then returns null, and the request goes on without the pool.
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // One mutex per kind of data lets connections and TLS sessions be locked apart. unlock()
        // must compute the same index.
        static_cast<ConnectionPool*>(user)->mutexes_[static_cast<std::size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<ConnectionPool*>(user)->mutexes_[static_cast<std::size_t>(data) % kLocks].unlock();
    }

    static constexpr std::size_t kLocks = 8;
    std::mutex mutexes_[kLocks];
    CURLSH* share_;
};

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<HttpResponse> performHttpRequest(const HttpRequest& request) {
    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return Error{"curl_easy_init failed"};
    }
    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The custom method changes just the word sent; without NOBODY libcurl would wait for a body
    // that a HEAD response does not have.
    if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    // libcurl does not copy this body, so request must live until the transfer ends. The explicit
    // size keeps zero bytes in the data, and an empty POST still sends a length of 0.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
        // With the folder unset, the certificates in caFile count and not those of the system's
        // folder.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Proxy variables in the environment could otherwise divert requests meant for a local server.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
    if (request.reuseConnection) {
        if (CURLSH* pool = ConnectionPool::shared()) curl_easy_setopt(c, CURLOPT_SHARE, pool);
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // errorText stays empty when libcurl has no detail to give; the general text for the code
        // then takes its place.
        return Error{request.method + " " + request.url + " failed: " +
                     (errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc)))};
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace testsupport
