// The update channel choice and the appcast feed, read from the HTTPS test
// server standing in for the distribution service.

#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "UpdateFeedEditions.h"
#include "app/Service/MacUpdateService.h"
#include "framework/Edition/CalvoriaConfig.h"
#include "platform/HttpClient.h"

namespace {

using apptest::pbx;
using app::AppCastInfo;
using app::MacUpdateService;
using app::XMLUpdateInfo;
using Version = AppCastInfo::Version;
using namespace std::chrono_literals;

// The flags say which channels have a token in the edition.
framework::CalvoriaConfig editionWith(bool live, bool beta, bool alpha) {
    return apptest::updateFeedEdition(live, beta, alpha);
}

// feedItem("Fixes", "2.1", "120") gives an item whose enclosure carries
// sparkle:shortVersionString="2.1" and sparkle:version="120". An empty version or build leaves its
// attribute out, which is how a test makes an unusable entry. The notes go in unescaped, so they
// must already be XML text.
std::string feedItem(const std::string& notes, const std::string& shortVersion, const std::string& build) {
    std::string enclosure = "<enclosure url=\"https://example.invalid/a.deb\"";
    if (!shortVersion.empty()) enclosure += " sparkle:shortVersionString=\"" + shortVersion + "\"";
    if (!build.empty()) enclosure += " sparkle:version=\"" + build + "\"";
    return "<item><title>v</title><description>" + notes + "</description>" + enclosure + "/></item>";
}

// The root declares the sparkle prefix because feedItem writes prefixed attributes, which would be
// unbound without it. The items are inserted as they are, so a test can add plain padding as well.
std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Calvoria</title>" +
           items + "</channel></rss>";
}

class RecordingScreen final : public app::VersionInfoViewControllerLink {
public:
    std::vector<XMLUpdateInfo> updateInfo;
    std::string title;
    void setUpdateInfo(std::vector<XMLUpdateInfo> info) override { updateInfo = std::move(info); }
    void setTitle(const std::string& text) override { title = text; }
};

// Hands out recording screens and keeps the ones that were opened, so a test can tell a screen
// that was made from one that was shown.
class RecordingPresenter final : public app::ReleaseNotesPresenterLink {
public:
    std::vector<bool> styles;
    std::vector<std::shared_ptr<RecordingScreen>> opened;
    std::shared_ptr<app::VersionInfoViewControllerLink> makeVersionInfoViewController(bool insetGrouped) override {
        styles.push_back(insetGrouped);
        return std::make_shared<RecordingScreen>();
    }
    void openCustomPopOver(std::shared_ptr<app::VersionInfoViewControllerLink> screen) override {
        // The cast is valid because makeVersionInfoViewController makes nothing but
        // RecordingScreen objects; a screen from any other source must not be passed in.
        opened.push_back(std::static_pointer_cast<RecordingScreen>(screen));
    }
};

// A test picks the edition's tokens, serves a feed under the live token, and runs either load()
// for the bare outcome or checkReleaseNotes() for the whole way to the presenter and the stored
// build number.
class UpdateFeed : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx(false)) << "test server not ready";
        // The client gets the test server's CA file, as the HTTPS connection could not be verified
        // without it.
        http = platform::HttpClient::create({std::nullopt, pbx().server->caFile()});
    }

    // Reads installedBuild when called, so a test that wants another build sets the member first.
    // The edition is passed on by address and must outlive the returned service, which is why
    // tests keep it in a local declared before the service.
    MacUpdateService service(const framework::DavirazizuConfig& edition, bool testAccount = false) {
        MacUpdateService::Options options;
        options.baseAddress = pbx().server->baseUrl();
        options.http = http;
        options.sharedDefaults = settings;
        options.edition = &edition;
        options.isTestAccount = [testAccount] { return testAccount; };
        options.logger = logger;
        options.installedBuild = installedBuild;
        options.presenter = presenter;
        // Short enough for the time-out row, whose answer is held back for 2000 ms.
        options.timeout = 500ms;
        // 65536 bytes; the oversized row exceeds it with 70 * 1024 = 71680 bytes of padding alone.
        options.maxFeedBytes = 64 * 1024;
        return MacUpdateService(options);
    }

    // The path ends in the token of the live member below, so load() and checkReleaseNotes() reach
    // this route. Another call replaces the answer, which the table of bad feeds uses row by row.
    void serveFeed(std::string body, int status = 200, int delayMs = 0) {
        ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(MacUpdateService::kFeedPath) + "live-token", {}, status,
                                            {{"Content-Type", "application/xml"}}, std::move(body), delayMs}));
    }

    MacUpdateService::AvailableVersion load(const MacUpdateService& s, bool force = false) {
        apptest::Waiter<MacUpdateService::AvailableVersion> done;
        s.loadAvailableVersion(live, force, done.callback());
        auto outcome = done.get();
        EXPECT_TRUE(outcome);
        // A missing answer has already failed the expectation above; the default error just gives
        // the caller something to inspect.
        return outcome ? *outcome : MacUpdateService::AvailableVersion(app::SimpleError{});
    }

    // Runs checkForReleaseNotes to its end on the main queue.
    void checkReleaseNotes(const MacUpdateService& s, bool force) {
        // checkForReleaseNotes has no completion, so its end is read from its effects: a newly
        // opened screen or a new log line. Both counts are taken before the call, since lines left
        // by an earlier check would otherwise end the wait at once.
        const std::size_t opened = presenter->opened.size();
        const int handled = handledCount();
        s.checkForReleaseNotes(live, force);
        EXPECT_TRUE(loop->runUntil([&] { return presenter->opened.size() > opened || handledCount() > handled; }));
    }
    // Counts the two log texts that mark an end without a screen: nothing to show, or an error.
    int handledCount() const { return capture->count("noReleaseNotesToShow") + capture->count("error. "); }

    std::shared_ptr<platform::HttpClient> http;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::string installedBuild = "120";
    AppCastInfo live{"live-token", Version::live, "Calvoria Test"};
};

// Without a test account the live channel comes first and beta is the fallback; with includeBeta
// on it is beta or nothing, even if a live token exists. A test account also tries live first
// while includeBeta is off, then alpha, then beta, and with includeBeta on it starts at alpha.
// Falling back from live switches includeBeta on, but finding no channel leaves it as it was.
TEST_F(UpdateFeed, ChannelFollowsTestAccountIncludeBetaAndTokens) {
    struct Row {
        bool testAccount, includeBeta, live, beta, alpha;
        std::optional<Version> channel;
        bool includeBetaAfter;
    };
    const std::vector<Row> rows{
        {false, false, true, true, true, Version::live, false},
        {false, false, false, true, true, Version::beta, true},  // fallback switches includeBeta on
        {false, false, false, false, true, std::nullopt, false},
        {false, true, true, true, true, Version::beta, true},
        {false, true, true, false, true, std::nullopt, true},
        {true, false, true, true, true, Version::live, false},
        {true, false, false, true, true, Version::alpha, true},
        {true, false, false, true, false, Version::beta, true},
        {true, false, false, false, false, std::nullopt, false},
        {true, true, true, true, true, Version::alpha, true},
        {true, true, true, true, false, Version::beta, true},
        {true, true, true, false, false, std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "test " << row.testAccount << " beta " << row.includeBeta << " tokens "
                                        << row.live << row.beta << row.alpha);
        // Set anew for each row, because a fallback in the row before may have switched it on.
        settings->includeBeta.setWrappedValue(row.includeBeta);
        const auto edition = editionWith(row.live, row.beta, row.alpha);
        const auto info = service(edition, row.testAccount).appCastInfo();
        ASSERT_EQ(info.has_value(), row.channel.has_value());
        if (info) {
            EXPECT_EQ(info->version, *row.channel);
            // The edition's tokens are named after their channel, for example beta-token, so a
            // token taken from the wrong channel shows up here.
            EXPECT_EQ(info->token, std::string(AppCastInfo::rawValue(*row.channel)) + "-token");
            EXPECT_EQ(info->davirAzizu, "Calvoria Test");
        }
        EXPECT_EQ(settings->includeBeta.wrappedValue(), row.includeBetaAfter);
    }
    EXPECT_GT(capture->count("No Beta infos angefordert aber kein live link vorhanden. gehe wieder auf beta"), 0);
}

// Asking for a channel by name gives that channel's token or nothing: with just a beta token, live
// and alpha stay empty instead of falling back to beta.
TEST_F(UpdateFeed, ExplicitChannelNeverChangesIncludeBeta) {
    const auto edition = editionWith(false, true, false);
    settings->includeBeta.setWrappedValue(false);
    auto s = service(edition);
    EXPECT_EQ(s.appCastInfo(Version::beta)->token, "beta-token");
    EXPECT_FALSE(s.appCastInfo(Version::live));
    EXPECT_FALSE(s.appCastInfo(Version::alpha));
    EXPECT_FALSE(settings->includeBeta.wrappedValue());
    EXPECT_EQ(AppCastInfo::versionFromRawValue("alpha"), Version::alpha);
    // Raw values are matched with regard to case.
    EXPECT_FALSE(AppCastInfo::versionFromRawValue("Live"));
}

// The installed build is 120 and so is the first entry. The first check opens the screen and
// stores 120, the second finds 120 stored and opens nothing, and the forced one ignores the stored
// number.
TEST_F(UpdateFeed, ReleaseNotesOnceForTheInstalledBuildThenOnlyWhenForced) {
    const auto edition = editionWith(true, true, true);
    serveFeed(feed(feedItem("Fixes", "2.1", "120") + feedItem("Older", "2.0", "110")));
    auto s = service(edition);

    checkReleaseNotes(s, false);
    ASSERT_EQ(presenter->opened.size(), 1u);
    const std::vector<XMLUpdateInfo> expected{{"Fixes", "2.1", 120}, {"Older", "2.0", 110}};
    EXPECT_EQ(presenter->opened[0]->updateInfo, expected);
    EXPECT_FALSE(presenter->opened[0]->title.empty());
    EXPECT_EQ(presenter->styles, std::vector<bool>{true});
    EXPECT_EQ(settings->releaseNotesShownMacBuildNumber.wrappedValue(), 120);
    const auto sent = pbx().server->requests();
    ASSERT_TRUE(sent);
    ASSERT_FALSE(sent->empty());
    EXPECT_EQ(sent->back().path, "/v0.1/public/sparkle/apps/live-token");

    checkReleaseNotes(s, false);  // already shown
    EXPECT_EQ(presenter->opened.size(), 1u);
    EXPECT_EQ(capture->count("noReleaseNotesToShow"), 1);

    // Any number other than 120 will do: the last expectation then proves that the forced check
    // wrote the value again and did not just find the old one.
    settings->releaseNotesShownMacBuildNumber.setWrappedValue(7);
    checkReleaseNotes(s, true);  // forced: shown again, stored again
    EXPECT_EQ(presenter->opened.size(), 2u);
    EXPECT_EQ(settings->releaseNotesShownMacBuildNumber.wrappedValue(), 120);
}

// The feed offers 121 while 120 is installed, so an unforced load has nothing to show; a forced
// load returns the entries regardless.
TEST_F(UpdateFeed, AnotherInstalledBuildShowsNothingUnlessForced) {
    const auto edition = editionWith(true, false, false);
    serveFeed(feed(feedItem("Fixes", "2.1", "121")));
    auto s = service(edition);
    EXPECT_TRUE(std::holds_alternative<MacUpdateService::NothingToShow>(load(s)));
    auto forced = load(s, true);
    ASSERT_TRUE(std::holds_alternative<std::vector<XMLUpdateInfo>>(forced));
    EXPECT_EQ(std::get<std::vector<XMLUpdateInfo>>(forced).front().build, 121);
}

// Three entries drop out: one without a short version, one whose build 12x is not a number, and
// one without an enclosure. The last entry shows that attributes without a prefix are accepted too
// and that a missing description becomes empty notes.
TEST_F(UpdateFeed, ItemsWithoutAUsableVersionAreSkippedAndNamespacedAttributesFound) {
    const auto edition = editionWith(true, false, false);
    serveFeed(feed(feedItem("No short version", "", "130") + feedItem("Bad build", "2.2", "12x") +
                   "<item><description>No enclosure</description></item>" + feedItem("Good", "2.1", "120") +
                   "<item><enclosure shortVersionString=\"2.0\" version=\"110\"/></item>"));
    auto s = service(edition);
    // Unforced on purpose: the installed build 120 has to be found even though three skipped
    // entries stand before it.
    auto outcome = load(s);
    ASSERT_TRUE(std::holds_alternative<std::vector<XMLUpdateInfo>>(outcome));
    const std::vector<XMLUpdateInfo> expected{{"Good", "2.1", 120}, {"", "2.0", 110}};
    EXPECT_EQ(std::get<std::vector<XMLUpdateInfo>>(outcome), expected);
    EXPECT_EQ(capture->count("missing version"), 3);
}

// Each row is loaded once for the kind of error and then run through the full release-notes check,
// which must neither open a screen nor store a build number, although both runs are forced.
TEST_F(UpdateFeed, BadFeedsAreErrorsAndOpenOrStoreNothing) {
    const auto edition = editionWith(true, false, false);
    // Entity d expands to 8 * 8 * 8 * 10 = 5120 letters. The document itself is far below the size
    // limit, so that limit cannot be what refuses it.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<rss><channel><item><description>&d;</description>"
        "<enclosure shortVersionString=\"2.1\" version=\"120\"/></item></channel></rss>";
    // The entity points to a local file, whose text must turn up neither in the error message nor
    // in the log.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<rss><channel><item><description>&x;</description>"
        "<enclosure shortVersionString=\"2.1\" version=\"120\"/></item></channel></rss>";
    struct Row {
        const char* name;
        int status;
        std::string body;
        int delayMs;
        std::optional<app::SimpleError::Case> kind;  // none: a message error
    };
    // The last two rows are answers with status 200 that yield no usable entry: a channel without
    // items, and notes in which the byte 0xE9 is followed by a plain character, which is not valid
    // UTF-8.
    const std::vector<Row> rows{
        {"not XML", 200, "{\"version\": 120}", 0, std::nullopt},
        {"500 with an HTML page", 500, "<html><body><h1>Internal Server Error</h1><br></body></html>", 0, std::nullopt},
        {"entity expansion", 200, laughs, 0, std::nullopt},
        {"external entity", 200, external, 0, std::nullopt},
        {"oversized", 200, feed(std::string(70 * 1024, ' ') + feedItem("Fixes", "2.1", "120")), 0, std::nullopt},
        {"time-out", 200, feed(feedItem("Fixes", "2.1", "120")), 2000, std::nullopt},
        {"no item", 200, feed(""), 0, app::SimpleError::Case::noVersionAvailable},
        {"not UTF-8", 200, feed(feedItem("Caf\xe9", "2.1", "120")), 0, app::SimpleError::Case::noVersionAvailable},
    };
    auto s = service(edition);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        serveFeed(row.body, row.status, row.delayMs);
        auto outcome = load(s, true);
        ASSERT_TRUE(std::holds_alternative<app::SimpleError>(outcome));
        const auto& error = std::get<app::SimpleError>(outcome);
        if (row.kind) {
            EXPECT_EQ(error.kind, *row.kind);
        } else {
            EXPECT_EQ(error.kind, app::SimpleError::Case::withMessage);
            // The message must not quote expanded entity text; four letters in a row are enough to
            // notice it.
            EXPECT_EQ(error.message.find("aaaa"), std::string::npos);
            EXPECT_EQ(error.message.find("root:"), std::string::npos);
        }
        checkReleaseNotes(s, true);
        EXPECT_TRUE(presenter->opened.empty());
        EXPECT_EQ(settings->releaseNotesShownMacBuildNumber.wrappedValue(), 0);
    }
    // Looks through the log of all rows together, once the loop is done.
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("root:"), std::string::npos);
}

// Two inputs are refused before a feed is judged: an address that is not HTTPS, and an installed
// build that is not an integer.
TEST_F(UpdateFeed, OnlyAnHttpsAddressIsFetched) {
    const auto edition = editionWith(true, false, false);
    MacUpdateService::Options options;
    // The port is that of the running test server, so a request sent in spite of the scheme would
    // still have somewhere to go.
    options.baseAddress = "http://localhost:" + std::to_string(pbx().server->port());
    options.http = http;
    options.sharedDefaults = settings;
    options.edition = &edition;
    options.isTestAccount = [] { return false; };
    options.logger = logger;
    options.installedBuild = "120";
    MacUpdateService plain(options);
    EXPECT_FALSE(plain.feedAddress(live));
    apptest::Waiter<MacUpdateService::AvailableVersion> done;
    plain.loadAvailableVersion(live, true, done.callback());
    auto outcome = done.get();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<app::SimpleError>(*outcome));
    EXPECT_EQ(std::get<app::SimpleError>(*outcome).kind, app::SimpleError::Case::wrongFormat);
    // The refusal has to come before any network traffic, not from a failed connection.
    EXPECT_TRUE(pbx().server->requests()->empty());

    installedBuild = "1.0";  // not an integer
    serveFeed(feed(feedItem("Fixes", "2.1", "120")));
    // Even a forced load fails here, so the installed build is parsed although forcing ignores
    // whether it matches.
    auto outcomeBadBuild = load(service(edition), true);
    ASSERT_TRUE(std::holds_alternative<app::SimpleError>(outcomeBadBuild));
    EXPECT_EQ(std::get<app::SimpleError>(outcomeBadBuild).kind, app::SimpleError::Case::unknown);
}

}  // namespace
