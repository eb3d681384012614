#pragma once
// One HTTPS test server as the PBX for the whole test program, with the
// answers the login road needs.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "StoredToken.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

namespace apptest {

inline constexpr const char* kRestPrefix = "/velistorestservice";

// An authentication-info answer with chat and desktop SIP accounts.
inline constexpr const char* kAuthInfo =
    R"({"attachmentServer":"files.example","customerId":12,"displayName":"Ann","imPassword":"chatpw",)"
    R"("imServer":"chat.example","imUserName":"ann","sipPassword":"sippw","sipServer":"sip.example",)"
    R"("sipUserName":"12a","wsUrl":"wss://ws.example"})";

struct Pbx {
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::RestTestServer> server;
};

inline Pbx& pbx() {
    static Pbx instance = [] {
        Pbx p;
        auto ca = testsupport::TestCa::create();
        if (!ca) return p;
        p.ca = std::move(*ca);
        auto server = testsupport::RestTestServer::start(*p.ca);
        if (server) p.server = std::move(*server);
        return p;
    }();
    return instance;
}

// A running server without routes or recorded requests, with the version
// answer of a server at API version 9 when asked for.
inline bool resetPbx(bool withVersion = true) {
    if (!pbx().server || !pbx().server->clearRoutes() || !pbx().server->clearRequests()) return false;
    if (!withVersion) return true;
    return static_cast<bool>(pbx().server->setRoute({"GET", std::string(kRestPrefix) + "/api/version", {}, 200,
                                                     {{"Content-Type", "application/json"}},
                                                     R"({"apiVersion":9,"buildInfos":"b","serverVersion":"5.1"})"}));
}

inline std::string serverHost() { return "localhost:" + std::to_string(pbx().server->port()); }

inline testsupport::Status route(const std::string& method, const std::string& path, int status, std::string body,
                                 std::string contentType = "application/json") {
    return pbx().server->setRoute(
        {method, std::string(kRestPrefix) + path, {}, status, {{"Content-Type", contentType}}, std::move(body)});
}

inline std::string tokenAnswer(const std::string& access, const std::string& refresh) {
    return R"({"access_token":")" + access + R"(","token_type":"Bearer","refresh_token":")" + refresh +
           R"(","expires_in":300,"refresh_expires_in":1800})";
}

inline framework::VelistoAuthToken validStoredToken() { return freshStoredToken(); }

// Waits (real time, bounded) for a completion's one value.
template <class T>
struct Waiter {
    std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    std::function<void(T)> callback() {
        auto p = promise;
        return [p](T value) { p->set_value(std::move(value)); };
    }
    std::optional<T> get(std::chrono::seconds limit = std::chrono::seconds(10)) {
        if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
};

}  // namespace apptest
