// Attachment transfer against the HTTPS test server as attachment server:
// the real library encrypts, splits and decrypts; the server keeps what is
// PUT and serves it back. A second server stands for a foreign host.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>
#include <random>

#include "PatternBytes.h"
#include "ServiceTestSupport.h"
#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"
#include "framework/Edition/Davirazizu.h"
#include "platform/DefaultsSuite.h"
#include "platform/HttpClient.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace {

using app::Attatchments;
using app::AttatchmentsError;

constexpr const char* kApiKey = "Zq8wX2cV4bN6mL1kJ3hG5fD7sA9pO0iU";
constexpr const char* kPrefix = "/chat/attachment/file/";


class AttatchmentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto createdCa = testsupport::TestCa::create();
        ASSERT_TRUE(createdCa);
        ca = std::move(*createdCa).release();
        auto started = testsupport::RestTestServer::start(*ca);
        ASSERT_TRUE(started);
        server = std::move(*started).release();
        auto foreignStarted = testsupport::RestTestServer::start(*ca);
        ASSERT_TRUE(foreignStarted);
        foreign = std::move(*foreignStarted).release();
    }
    static void TearDownTestSuite() {
        delete foreign;
        delete server;
        delete ca;
    }
    void SetUp() override {
        logger->add(capture);
        for (auto* s : {server, foreign}) {
            ASSERT_TRUE(s->clearRoutes());
            ASSERT_TRUE(s->clearRequests());
        }
        testsupport::HttpRoute store;
        store.method = "*";
        store.path = std::string(kPrefix) + "*";
        store.status = 201;
        store.store = true;
        store.requiredHeader = std::make_pair(std::string("X-API-KEY"), std::string(kApiKey));
        ASSERT_TRUE(server->setRoute(store));
        auto made = testsupport::TempDir::create("att");
        ASSERT_TRUE(made);
        dir = std::make_unique<testsupport::TempDir>(std::move(*made));
        config.serverAddress = server->baseUrl();
        config.apiKey = kApiKey;
        config.cachesFolder = dir->path() / "caches";
        config.documentsFolder = dir->path() / "documents";
        config.http = platform::HttpClient::create({std::nullopt, server->caFile()});
        config.logger = logger;
        config.timeout = std::chrono::milliseconds(5000);
    }

    struct Sent {
        std::optional<dazererkit::AttachmentDescriptorModel> descriptor;
        std::optional<AttatchmentsError> splitError;
        std::optional<AttatchmentsError> uploadError;
    };
    Sent send(const app::LocalAttachmentDescriptor& attachment) {
        Sent sent;
        std::promise<void> uploaded;
        Attatchments::encryptSplitAndUpload(
            config, attachment,
            [&](app::AttatchmentsResult<dazererkit::AttachmentDescriptorModel> r) {
                if (auto* d = std::get_if<dazererkit::AttachmentDescriptorModel>(&r)) sent.descriptor = *d;
                else sent.splitError = std::get<AttatchmentsError>(r);
            },
            [&](std::optional<AttatchmentsError> e) {
                sent.uploadError = e;
                uploaded.set_value();
            });
        EXPECT_EQ(uploaded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return sent;
    }
    // The assembled file's bytes; the file is removed.
    app::AttatchmentsResult<std::vector<std::uint8_t>> receive(const dazererkit::AttachmentDescriptorModel& d) {
        std::promise<app::AttatchmentsResult<std::filesystem::path>> done;
        Attatchments::downloadAndDecrypt(config, d, [&](auto r) { done.set_value(std::move(r)); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto result = future.get();
        if (auto* error = std::get_if<AttatchmentsError>(&result)) return *error;
        const auto file = std::get<std::filesystem::path>(result);
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        return bytes;
    }
    std::vector<testsupport::RecordedRequest> requestsOf(testsupport::RestTestServer& s) {
        auto list = s.requests();
        return list ? *list : std::vector<testsupport::RecordedRequest>{};
    }
    // Every file below the temporary folder, relative to it.
    std::set<std::string> filesOutsideWorkingFolders() {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->path())) {
            if (!entry.is_regular_file()) continue;
            const auto relative = std::filesystem::relative(entry.path(), dir->path()).string();
            if (relative.rfind("caches/attUpload", 0) == 0 || relative.rfind("caches/attDownload", 0) == 0) continue;
            if (relative.rfind("documents", 0) == 0) continue;
            found.insert(relative);
        }
        return found;
    }

    static inline testsupport::TestCa* ca = nullptr;
    static inline testsupport::RestTestServer* server = nullptr;
    static inline testsupport::RestTestServer* foreign = nullptr;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("att");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::unique_ptr<testsupport::TempDir> dir;
    Attatchments::Configuration config;
};

TEST_F(AttatchmentsTest, ThreeChunksTravelWithTheKeyAndComeBackDecrypted) {
    const auto bytes = apptest::patternBytes(2621440, 1);
    const auto sent = send({bytes, std::string("photo.jpg")});
    ASSERT_TRUE(sent.descriptor);
    EXPECT_FALSE(sent.uploadError) << sent.uploadError->description();
    ASSERT_EQ(sent.descriptor->chunks->size(), 3u);
    EXPECT_EQ(sent.descriptor->fileName, "photo.jpg");
    EXPECT_EQ(sent.descriptor->baseUriRemote, server->baseUrl() + kPrefix);
    const auto puts = requestsOf(*server);
    ASSERT_EQ(puts.size(), 3u);
    for (const auto& put : puts) {
        EXPECT_EQ(put.method, "PUT");
        EXPECT_EQ(put.header("X-API-KEY"), kApiKey);
    }
    const auto received = receive(*sent.descriptor);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(received))
        << std::get<AttatchmentsError>(received).description();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(received), bytes);
    EXPECT_TRUE(std::filesystem::is_empty(config.cachesFolder / "attDownload")) << "no chunk is left behind";
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find(kApiKey), std::string::npos) << line.second;
}

// The sender's message carries the descriptor the split hands over, and it
// goes out when the upload ends: the descriptor must be handed over first,
// however slowly its taker stores it. Before, the upload ran meanwhile and a
// one-chunk file's message could go out as its text alone.
TEST_F(AttatchmentsTest, TheDescriptorIsHandedOverBeforeTheUploadEnds) {
    std::atomic<bool> taken{false};
    std::optional<bool> takenAtUploadEnd;
    std::promise<void> uploaded;
    Attatchments::encryptSplitAndUpload(
        config, {apptest::patternBytes(10, 4), std::string("note.txt")},
        [&](app::AttatchmentsResult<dazererkit::AttachmentDescriptorModel> r) {
            EXPECT_TRUE(std::holds_alternative<dazererkit::AttachmentDescriptorModel>(r));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a slow store on a busy machine
            taken = true;
        },
        [&](std::optional<AttatchmentsError> e) {
            EXPECT_FALSE(e);
            takenAtUploadEnd = taken.load();
            uploaded.set_value();
        });
    ASSERT_EQ(uploaded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(takenAtUploadEnd, true);
}

TEST_F(AttatchmentsTest, LocalCopiesKeepOneFilePerContentAndNumberOthers) {
    const auto a = apptest::patternBytes(1000, 2), b = apptest::patternBytes(1000, 3);
    auto first = Attatchments::storeLocal(config, a, std::string("photo.jpg"), std::nullopt, "bob@x/desk");
    auto again = Attatchments::storeLocal(config, a, std::string("photo.jpg"), std::nullopt, "bob@x/desk");
    auto other = Attatchments::storeLocal(config, b, std::string("photo.jpg"), std::nullopt, "bob@x/desk");
    auto third = Attatchments::storeLocal(config, apptest::patternBytes(10, 4), std::string("photo.jpg"), std::nullopt, "bob@x/desk");
    ASSERT_TRUE(std::holds_alternative<framework::LocalData>(first));
    EXPECT_EQ(std::get<framework::LocalData>(first).pathInDocuments, "bob@xdesk/photo.jpg");
    EXPECT_EQ(std::get<framework::LocalData>(again).pathInDocuments, "bob@xdesk/photo.jpg");
    EXPECT_EQ(std::get<framework::LocalData>(other).pathInDocuments, "bob@xdesk/photo_1.jpg");
    EXPECT_EQ(std::get<framework::LocalData>(third).pathInDocuments, "bob@xdesk/photo_1_1.jpg");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(config.documentsFolder / "bob@xdesk")) ++files;
    EXPECT_EQ(files, 3u);
}

TEST_F(AttatchmentsTest, ReceivedFileNamesStayInTheReceiversFolder) {
    struct Case {
        std::optional<std::string> name;
        std::optional<app::DataMimeType> type;
        std::string expectPrefix, expectSuffix;
    };
    const std::vector<Case> cases{
        {"../../a", std::nullopt, "carol@x/a", "a"},
        {"..", app::DataMimeType::fromRawValue("image/png"), "carol@x/", ".png"},
        {std::string("bad\nname"), std::nullopt, "carol@x/", ""},
        {std::nullopt, app::DataMimeType::fromRawValue("application/pdf"), "carol@x/", ".pdf"},
        {std::nullopt, app::DataMimeType::fromRawValue("x/unknown"), "carol@x/", ""},
    };
    unsigned seed = 10;
    for (const auto& c : cases) {
        auto stored = Attatchments::storeLocal(config, apptest::patternBytes(50, seed++), c.name, c.type, "carol@x");
        ASSERT_TRUE(std::holds_alternative<framework::LocalData>(stored)) << c.name.value_or("-");
        const auto path = std::get<framework::LocalData>(stored).pathInDocuments;
        EXPECT_EQ(path.rfind(c.expectPrefix, 0), 0u) << path;
        EXPECT_TRUE(path.size() >= c.expectSuffix.size() &&
                    path.compare(path.size() - c.expectSuffix.size(), c.expectSuffix.size(), c.expectSuffix) == 0)
            << path;
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
    }
    EXPECT_TRUE(filesOutsideWorkingFolders().empty());
}

TEST_F(AttatchmentsTest, BadDescriptorsFailWithoutFetchingOrWritingOutside) {
    const auto sent = send({apptest::patternBytes(5000, 5), std::nullopt});
    ASSERT_TRUE(sent.descriptor);
    ASSERT_TRUE(server->clearRequests());
    const auto good = *sent.descriptor;

    auto escaping = good;
    (*escaping.chunks)[0].filename = "../x";
    auto foreignHost = good;
    foreignHost.baseUriRemote = foreign->baseUrl() + kPrefix;
    auto fileUrl = good;
    fileUrl.baseUriRemote = "file:///etc/";
    auto plainHttp = good;
    plainHttp.baseUriRemote = "http://localhost:" + std::to_string(server->port()) + kPrefix;
    // Past the largest attachment: more chunks, larger chunks, or none.
    auto tooMany = good;
    tooMany.chunks = std::vector<dazererkit::ChunkDescriptorEncryptionModel>(Attatchments::kMaxAttachmentChunks + 1,
                                                                             (*good.chunks)[0]);
    auto tooLarge = good;
    tooLarge.chunkSize = static_cast<std::int64_t>(2 * Attatchments::kChunkSize);
    auto noChunks = good;
    noChunks.chunks->clear();
    for (const auto* bad : {&escaping, &foreignHost, &fileUrl, &plainHttp, &tooMany, &tooLarge, &noChunks}) {
        const auto result = receive(*bad);
        EXPECT_TRUE(std::holds_alternative<AttatchmentsError>(result));
    }
    EXPECT_TRUE(requestsOf(*server).empty());
    EXPECT_TRUE(requestsOf(*foreign).empty());
    EXPECT_TRUE(filesOutsideWorkingFolders().empty());

    // A 404 with an HTML body and an oversized answer are refused.
    const std::string chunkPath = std::string(kPrefix) + *(*good.chunks)[0].filename;
    testsupport::HttpRoute notFound{"GET", chunkPath, {}, 404, {{"Content-Type", "text/html"}}, "<html>gone</html>", 0, false, false, std::nullopt};
    ASSERT_TRUE(server->setRoute(notFound));
    auto result = receive(good);
    ASSERT_TRUE(std::holds_alternative<AttatchmentsError>(result));
    EXPECT_EQ(std::get<AttatchmentsError>(result).underlying, "Recevied HTTP Code 404");
    testsupport::HttpRoute huge{"GET", chunkPath, {}, 200, {}, std::string(Attatchments::kChunkSize + 33, 'x'), 0, false, false, std::nullopt};
    ASSERT_TRUE(server->setRoute(huge));
    EXPECT_TRUE(std::holds_alternative<AttatchmentsError>(receive(good)));
}

TEST_F(AttatchmentsTest, ARefusedChunkFailsTheUploadAfterTheOthersWereTried) {
    const auto work = dir->path() / "work";
    std::filesystem::create_directories(work);
    std::vector<dazererkit::ChunkDescriptorEncryptionModel> chunks(4);
    const std::vector<std::string> names{"c1.chunk", "c2.chunk", "", "c3.chunk"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;  // a chunk without a name is skipped
        chunks[i].filename = names[i];
        std::ofstream(work / names[i]) << "body " << i;
    }
    testsupport::HttpRoute tooLarge{"PUT", std::string(kPrefix) + "c2.chunk", {}, 413, {}, "", 0, false, false, std::nullopt};
    ASSERT_TRUE(server->setRoute(tooLarge));
    const auto error = Attatchments::uploadChunks(config, chunks, Attatchments::attachmentBaseUrl(config), work);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->underlying, "Recevied HTTP Code 413");
    std::vector<std::string> paths;
    for (const auto& r : requestsOf(*server)) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{std::string(kPrefix) + "c1.chunk", std::string(kPrefix) + "c2.chunk",
                                               std::string(kPrefix) + "c3.chunk"}));
    EXPECT_EQ(capture->count("Recevied HTTP Code 413"), 1);
}

// A server that takes the request and answers only much later, while the
// connection stays open: the upload is given up at the request limit and
// reported, not waited for.
TEST_F(AttatchmentsTest, AnUploadWithoutAnAnswerEndsAtTheRequestLimit) {
    const auto file = dir->path() / "slow.chunk";
    std::ofstream(file) << "body";
    testsupport::HttpRoute slow{"PUT", std::string(kPrefix) + "slow.chunk", {}, 200, {}, "", 4000, false, false,
                                std::nullopt};
    ASSERT_TRUE(server->setRoute(slow));
    config.timeout = std::chrono::milliseconds(20000);
    config.requestLimit = std::chrono::milliseconds(500);
    const auto begun = std::chrono::steady_clock::now();
    const auto error = Attatchments::upload(config, file, Attatchments::attachmentBaseUrl(config) + "slow.chunk",
                                            {{"X-API-KEY", kApiKey}});
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(3000));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->underlying, "no answer within 500 ms");
    EXPECT_EQ(capture->count("An attachment request did not end within 500 ms: given up"), 1);
}

TEST_F(AttatchmentsTest, AnUploadToAnInvalidAddressSendsNothing) {
    const auto file = dir->path() / "chunk";
    std::ofstream(file) << "x";
    const auto error = Attatchments::upload(config, file, "https://bad host/x", {{"X-API-KEY", kApiKey}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->underlying, "Wrrong Remote ULR");
    EXPECT_TRUE(requestsOf(*server).empty());
}

// The program's own client trusts the system's store unless it is given a
// CA: a server whose certificate that trust does not cover is refused
// before anything is sent, and a given CA replaces the store, it does not
// widen it.
TEST_F(AttatchmentsTest, TheProgramsClientTrustsOnlyWhatItIsGiven) {
    auto suite = platform::DefaultsSuite::atPath(dir->path() / "standard.json");
    suite->set("chatAttachmentServer", server->baseUrl());
    suite->set("chatAttachmentApiKey", std::string(kApiKey));
    const struct {
        const char* trust;
        std::optional<std::filesystem::path> caFile;
        bool accepted;
    } cases[] = {
        {"the system's store", std::nullopt, false},
        {"another CA", ca->foreignCaCertFile(), false},
        {"the server's CA", server->caFile(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trust);
        ASSERT_TRUE(server->clearRequests());
        config = Attatchments::standardConfiguration(suite, {std::nullopt, c.caFile});
        config.logger = logger;
        const auto file = dir->path() / "chunk";
        std::ofstream(file) << "x";
        const auto error = Attatchments::upload(config, file, Attatchments::attachmentBaseUrl(config) + "c1",
                                                {{"X-API-KEY", kApiKey}});
        EXPECT_EQ(!error, c.accepted) << (error ? error->description() : "sent");
        EXPECT_EQ(requestsOf(*server).size(), c.accepted ? 1u : 0u);
    }
}

}  // namespace

namespace {

TEST(AttatchmentsConfiguration, SettingsOverrideTheEditionValues) {
    auto dir = testsupport::TempDir::create("attcfg");
    ASSERT_TRUE(dir);
    auto suite = platform::DefaultsSuite::atPath(dir->path() / "standard.json");
    const auto edition = Attatchments::standardConfiguration(suite);
    EXPECT_EQ(edition.serverAddress, framework::Davirazizu::config().chatAttachmentServer());
    suite->set("chatAttachmentServer", std::string("https://files.test:8443"));
    suite->set("chatAttachmentApiKey", std::string(kApiKey));
    const auto configured = Attatchments::standardConfiguration(suite);
    EXPECT_EQ(Attatchments::attachmentBaseUrl(configured), "https://files.test:8443/chat/attachment/file/");
    EXPECT_EQ(configured.apiKey, kApiKey);
    EXPECT_TRUE(Attatchments::isConfiguredServer(configured, "HTTPS://files.TEST:8443/chat/"));
    EXPECT_FALSE(Attatchments::isConfiguredServer(configured, "https://files.test/chat/"));
    EXPECT_FALSE(Attatchments::isConfiguredServer(configured, "https://files.test:8443@evil.test/"));
    EXPECT_FALSE(Attatchments::isConfiguredServer(configured, "http://files.test:8443/"));
}

}  // namespace
