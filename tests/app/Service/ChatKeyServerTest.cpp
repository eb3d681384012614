// The chat engine's key-server requests through the chat service's HTTP
// handler against the HTTPS test server, with the service object's REST
// client and its stored login.
#include <atomic>
#include <future>

#include "PbxServer.h"
#include "ScriptedChatEngine.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Keychain/RESTUserData.h"

namespace {

using apptest::pbx;
using apptest::route;

struct Answer {
    std::optional<std::vector<std::uint8_t>> body;
    std::int32_t status = 0;
};

class ChatKeyServer : public apptest::ChatServiceFixture {
protected:
    void SetUp() override {
        ChatServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx(false)) << "test server not ready";
        env.restControllerManager = [this] {
            return manager ? manager->restControllerManager() : nullptr;
        };
        service = app::VelistoMessageHandler::make(env);
    }
    void login(const std::string& host, std::int64_t apiVersion) {
        settings->restControllerManagerVersion.setWrappedValue(apiVersion);
        ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(host, apptest::validStoredToken()))
                        .ok());
        auto serviceEnv = environment();
        serviceEnv.restOptions.transport.caFile = pbx().server->caFile();
        manager = app::QVServiceManager::create(serviceEnv);
        ASSERT_TRUE(manager->restControllerManager());
    }
    // Sends one request; the answer's promise is kept by the test.
    std::future<Answer> send(const std::string& path, const std::string& method = "GET", const std::string& body = "") {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        service->httpHandler(path, method, std::vector<std::uint8_t>(body.begin(), body.end()),
                             [promise](std::optional<std::vector<std::uint8_t>> data, std::int32_t status) {
                                 promise->set_value(Answer{std::move(data), status});
                             });
        return future;
    }
    static bool ready(const std::future<Answer>& answer) {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // An answer queued by the handler itself for the main queue 0.1 s
    // later: not before, then at once.
    Answer delayed(std::future<Answer>& answer) {
        loop->advance(std::chrono::milliseconds(90));
        EXPECT_FALSE(ready(answer));
        loop->advance(std::chrono::milliseconds(20));
        EXPECT_TRUE(ready(answer));
        return answer.get();
    }
    // The REST client's thread queues the answer: it comes only while the
    // main queue's clock moves on.
    bool answeredOnTheMainQueue(std::future<Answer>& answer) {
        return waitFor([&] {
            loop->advance(std::chrono::milliseconds(50));
            return ready(answer);
        });
    }
    int keyServerRequests() {
        int n = 0;
        if (auto requests = pbx().server->requests())
            for (const auto& r : *requests) n += r.path.find("/secure-messaging/") != std::string::npos;
        return n;
    }

    std::shared_ptr<app::QVServiceManager> manager;
};

TEST_F(ChatKeyServer, WithoutAuthenticatedClientOrNewEnoughServer) {
    auto answer = send("devices");
    auto result = delayed(answer);
    EXPECT_EQ(result.status, -21);
    EXPECT_FALSE(result.body);

    login(apptest::serverHost(), 2);
    answer = send("devices");
    result = delayed(answer);
    EXPECT_EQ(result.status, -21);
    EXPECT_EQ(keyServerRequests(), 0);
}

TEST_F(ChatKeyServer, AnUnformableURLIsNotRequested) {
    login(apptest::serverHost(), 9);
    for (const char* path : {"devices/a b", "devices\n", "devices/\"x\""}) {
        auto answer = send(path);
        EXPECT_EQ(delayed(answer).status, -22) << path;
    }
    EXPECT_EQ(keyServerRequests(), 0);
}

TEST_F(ChatKeyServer, AnswersOfTheServer) {
    login(apptest::serverHost(), 9);
    ASSERT_TRUE(route("GET", "/api/v1/secure-messaging/bundles/u1", 404, R"({"error":"no bundle"})"));
    ASSERT_TRUE(route("POST", "/api/v1/secure-messaging/devices", 200, ""));

    // An HTTP error: its body and status, on the main queue.
    auto missing = send("bundles/u1");
    ASSERT_TRUE(answeredOnTheMainQueue(missing));
    const auto notFound = missing.get();
    EXPECT_EQ(notFound.status, 404);
    ASSERT_TRUE(notFound.body);
    EXPECT_EQ(std::string(notFound.body->begin(), notFound.body->end()), R"({"error":"no bundle"})");

    // A success comes at once, on the REST client's thread.
    auto stored = send("devices", "POST", R"({"deviceId":"7"})");
    ASSERT_EQ(stored.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto ok = stored.get();
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(!ok.body || ok.body->empty());

    auto requests = pbx().server->requests();
    ASSERT_TRUE(requests);
    const testsupport::RecordedRequest* post = nullptr;
    for (const auto& r : *requests)
        if (r.method == "POST" && r.path == std::string(apptest::kRestPrefix) + "/api/v1/secure-messaging/devices") post = &r;
    ASSERT_TRUE(post);
    EXPECT_EQ(post->body, R"({"deviceId":"7"})");
    EXPECT_EQ(post->header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(post->header("Authorization"), std::optional<std::string>("bearer access"));
}

TEST_F(ChatKeyServer, ARefusedConnectionHasNoStatus) {
    // Port 1 is privileged and unused here: the connection is refused.
    login("localhost:1", 9);
    auto answer = send("devices");
    ASSERT_TRUE(answeredOnTheMainQueue(answer));
    const auto result = answer.get();
    EXPECT_EQ(result.status, -23);
    EXPECT_FALSE(result.body);
}

}  // namespace
