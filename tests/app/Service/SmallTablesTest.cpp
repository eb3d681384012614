// Server kind, optional-date ordering, SIP log levels, log file groups and
// the build settings.

#include <gtest/gtest.h>

#include "app/Service/LogSendHelper.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "app/Service/ServerKind.h"
#include "app/Util/OptionalDateOrdering.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"

#include <map>

namespace {

// Kinds are written as raw integers under one key and read back through readServerKind, so the
// table pins the stored number of each kind. Renumbering one would change the meaning of settings
// already on disk.
TEST(ServerKind, ReadsBackStoredKinds) {
    auto dir = testsupport::TempDir::create("kind");
    ASSERT_TRUE(dir);
    auto suite = platform::DefaultsSuite::atPath(dir->path() / "d.json");
    // Nothing has been stored yet: a missing key reads as unknown, not as kind 0, which is rpc.
    EXPECT_EQ(app::readServerKind(*suite), app::ServerKind::unknown);
    // 2 is a stored kind of its own, while 3, 17 and -1 lie outside the known range and fall back
    // to unknown.
    const std::vector<std::pair<std::int64_t, app::ServerKind>> rows{
        {0, app::ServerKind::rpc}, {1, app::ServerKind::rest}, {2, app::ServerKind::other},
        {3, app::ServerKind::unknown}, {-1, app::ServerKind::unknown}, {17, app::ServerKind::unknown}};
    for (const auto& [stored, kind] : rows) {
        ASSERT_TRUE(suite->set(app::kServerTypeKey, stored).ok());
        EXPECT_EQ(app::readServerKind(*suite), kind) << stored;
    }
    // A value of the wrong type is not parsed: the text "rest" gives unknown, although 1 gives
    // rest.
    ASSERT_TRUE(suite->set(app::kServerTypeKey, std::string("rest")).ok());
    EXPECT_EQ(app::readServerKind(*suite), app::ServerKind::unknown);
    EXPECT_EQ(app::serverKindLabel(app::ServerKind::rpc), "RPC");
    EXPECT_EQ(app::serverKindLabel(app::ServerKind::rest), "REST");
    EXPECT_EQ(app::serverKindLabel(app::ServerKind::other), "UNKNOWN");
}

TEST(OptionalDateOrdering, AbsentIsLowest) {
    const app::OptionalDate none;
    const app::OptionalDate early = std::chrono::system_clock::time_point(std::chrono::seconds(1));
    const app::OptionalDate late = std::chrono::system_clock::time_point(std::chrono::seconds(2));
    // An absent left side is less even than another absent one, whereas two equal present dates
    // are not less than each other.
    EXPECT_TRUE(app::optionalDateLess(none, none));
    EXPECT_TRUE(app::optionalDateLess(none, early));
    EXPECT_FALSE(app::optionalDateLess(early, none));
    EXPECT_TRUE(app::optionalDateLess(early, late));
    EXPECT_FALSE(app::optionalDateLess(late, early));
    EXPECT_FALSE(app::optionalDateLess(early, early));
    EXPECT_TRUE(app::optionalDateLessOrEqual(early, early));
    EXPECT_TRUE(app::optionalDateGreater(late, early));
    EXPECT_TRUE(app::optionalDateGreaterOrEqual(early, none));
}

TEST(SIPLogLevel, VerbosityTableNeverHandsOne) {
    using V = qvlogging::VerbosityLevel;
    // The levels jump from 0 for off to 2 for error, then rise by one up to 6. Only listed rows
    // are checked, so a new verbosity needs its own row.
    const std::vector<std::pair<V, int>> rows{{V::off, 0}, {V::error, 2}, {V::warning, 3},
                                              {V::info, 4}, {V::debug, 5}, {V::verbose, 6}};
    for (const auto& [verbosity, level] : rows) EXPECT_EQ(app::sipStackLogLevel(verbosity), level);
}

TEST(LogFileGroup, GroupsByTextBeforeTheFirstUnderscore) {
    EXPECT_TRUE(app::LogFileGroup::group({}).empty());
    // app_2 comes before app_1, with another group's file between them, to show that grouping
    // needs no neighbours and keeps input order.
    const auto groups = app::LogFileGroup::group({"/l/app_2.log", "/l/sip_a_b.log", "/l/app_1.log", "/l/plain.log",
                                                  "/l/_hidden.log"});
    std::map<std::string, std::vector<std::filesystem::path>> byTitle;
    // Keyed by title because the order of the groups is not part of the check.
    for (const auto& group : groups) byTitle[group.title] = group.logfileURLS;
    // Count before the lookups below: operator[] inserts a missing title and would change the
    // size.
    EXPECT_EQ(byTitle.size(), 4u);
    EXPECT_EQ(byTitle["app"], (std::vector<std::filesystem::path>{"/l/app_2.log", "/l/app_1.log"}));
    EXPECT_EQ(byTitle["sip"], (std::vector<std::filesystem::path>{"/l/sip_a_b.log"}));
    // Without an underscore the whole file name, extension included, is the title; a leading
    // underscore gives an empty one.
    EXPECT_EQ(byTitle["plain.log"], (std::vector<std::filesystem::path>{"/l/plain.log"}));
    EXPECT_EQ(byTitle[""], (std::vector<std::filesystem::path>{"/l/_hidden.log"}));
}

}  // namespace

namespace {

// The version texts and the maker-service link are what the build was
// configured with; a build that names no maker service sends nothing.
TEST(BuildSettings, VersionTextsAndMakerServiceComeFromTheConfiguredBuild) {
    EXPECT_EQ(app::Bundle::main().appVersion, CALVORIA_TEST_APP_VERSION);
    EXPECT_EQ(app::Bundle::main().buildNumber, CALVORIA_TEST_BUILD_NUMBER);
    // Default-made options already carry the version texts, without going through buildOptions.
    const app::LogSendHelper::Options plain;
    EXPECT_EQ(plain.appVersion, CALVORIA_TEST_APP_VERSION);
    EXPECT_EQ(plain.buildNumber, CALVORIA_TEST_BUILD_NUMBER);

    const auto built = app::LogSendHelper::buildOptions();
    const std::string url = CALVORIA_TEST_MAKER_SERVICE_URL;
    // An empty configured address must arrive as nullopt, not as an empty string.
    EXPECT_EQ(built.baseAddress, url.empty() ? std::nullopt : std::optional<std::string>(url));
    // Only the presence of the word is compared, so a failure does not print its text.
    EXPECT_EQ(built.reportWord.has_value(), CALVORIA_TEST_MAKER_REPORT_WORD_SET);
}

}  // namespace
