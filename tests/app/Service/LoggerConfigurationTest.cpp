// The application's logger set-up as the program runs it at launch, in a
// private application-group folder: which file each kind of line lands in,
// the run's first lines, the SIP layer's tagged lines, and a repeated set-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "PrivateProcessFolders.h"
#include "ServiceTestSupport.h"
#include "QVLogging/LogConfiguration.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPLogger.h"

namespace {

using qvlogging::LogLevel;
using qvlogging::Tag;

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The process as the program sets it up: its own app-group folder (so the
// settings store and the log folder are private), the service object's
// environment installed before its first use.
class LoggerConfiguration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto dir = testsupport::TempDir::create("logcfg");
        ASSERT_TRUE(dir);
        folder = new testsupport::TempDir(std::move(*dir));  // lives as long as the shared service object
        auto env = apptest::usePrivateProcessFolders(folder->path());
        env.deviceName = [] { return std::string("ThinkStation P3"); };
        app::QVServiceManager::installEnvironment(env);
    }

    static std::filesystem::path logFile(const std::string& suffix) {
        for (const auto& file : qvlogging::LogConfiguration::shared().allFilesInLogDirectory()) {
            const std::string name = file.filename().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return file;
        }
        return {};
    }
    static std::string mainText() { return fileText(logFile(".app.log")); }
    static std::string taggedText(const Tag& tag) {
        return fileText(qvlogging::LogConfiguration::shared().logDirectory() /
                        qvlogging::LogConfiguration::shared().fileName({tag}));
    }
    static void flush() { qvlogging::LoggerProvider::shared()->flush(); }

    static testsupport::TempDir* folder;
};
testsupport::TempDir* LoggerConfiguration::folder = nullptr;

// Runs first, while the log folder is still empty.
TEST_F(LoggerConfiguration, LogFileGroupsCoverEveryFileOfTheLogFolder) {
    EXPECT_TRUE(app::LogFileGroup::loadAll().empty());
    const auto dir = qvlogging::LogConfiguration::shared().logDirectory();
    std::filesystem::create_directories(dir);
    for (const char* name : {"calls_2.log", "calls_1.log", "plain.log", "_hidden.log", "sip_a_b.log"})
        std::ofstream(dir / name) << "x\n";
    const auto listing = qvlogging::LogConfiguration::shared().allFilesInLogDirectory();
    const auto groups = app::LogFileGroup::loadAll();
    std::map<std::string, std::vector<std::filesystem::path>> byTitle;
    std::size_t files = 0;
    for (const auto& group : groups) {
        EXPECT_TRUE(byTitle.emplace(group.title, group.logfileURLS).second) << "one group per title";
        files += group.logfileURLS.size();
    }
    EXPECT_EQ(files, listing.size());
    EXPECT_EQ(byTitle.size(), 4u);
    // Files of a group keep the listing's order.
    std::vector<std::filesystem::path> calls;
    for (const auto& file : listing)
        if (file.filename().string().rfind("calls_", 0) == 0) calls.push_back(file);
    EXPECT_EQ(byTitle["calls"], calls);
    EXPECT_EQ(byTitle["plain.log"], std::vector<std::filesystem::path>{dir / "plain.log"});
    EXPECT_EQ(byTitle[""], std::vector<std::filesystem::path>{dir / "_hidden.log"});
    EXPECT_EQ(byTitle["sip"], std::vector<std::filesystem::path>{dir / "sip_a_b.log"});
    for (const auto& file : listing) std::filesystem::remove(file);
}

TEST_F(LoggerConfiguration, LinesLandInTheirFilesAndTheRunStartsWithItsTwoLines) {
    framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::warning);
    auto capture = std::make_shared<apptest::LogCapture>();
    const auto& log = qvlogging::LoggerProvider::shared();
    log->add(capture);

    app::ServiceLogging::configureLogger();
    // The log folder is the test's own.
    EXPECT_EQ(qvlogging::LogConfiguration::shared().logDirectory().string().rfind(folder->path().string(), 0), 0u);
    const std::string header = app::QVServiceManager::sharedInstance()->logging().logHeader();
    EXPECT_TRUE(capture->has(LogLevel::error, app::ServiceLogging::kAppStartText));
    EXPECT_TRUE(capture->has(LogLevel::error, header));

    log->info("an info line stays out at verbosity warning");
    log->warning("a warning line");
    log->error("a pjsua line", std::source_location::current(), qvlogging::UserInfo::tagged("pjsua"));
    log->error("a dazerer line", std::source_location::current(), qvlogging::UserInfo::tagged("dazerer"));
    log->error("a REST line", std::source_location::current(), qvlogging::UserInfo::tagged("REST"));
    sip::SIPLogger::shared().error([] { return std::optional<std::string>("a SIP layer line"); }, "sipFunction");
    flush();

    const std::string main = mainText();
    const auto start = main.find(app::ServiceLogging::kAppStartText);
    // A record's later lines are indented in the file.
    std::string writtenHeader;
    for (std::size_t i = 0; i < header.size(); ++i) {
        writtenHeader += header[i];
        if (header[i] == '\n' && i + 1 < header.size()) writtenHeader += "  ";
    }
    const auto headerAt = main.find(writtenHeader);
    ASSERT_NE(start, std::string::npos) << main;
    ASSERT_NE(headerAt, std::string::npos) << main;
    // The two lines come right after the log set-up's own lines, before
    // anything the run writes.
    EXPECT_LT(start, headerAt);
    EXPECT_LT(headerAt, main.find("a warning line"));
    EXPECT_EQ(main.find("an info line"), std::string::npos);
    for (const char* line : {"a pjsua line", "a dazerer line", "a SIP layer line"})
        EXPECT_EQ(main.find(line), std::string::npos) << line << " reached the main file";
    // REST lines get a file of their own and stay in the main file too:
    // only pjsua and dazerer are kept out of it.
    EXPECT_NE(main.find("a REST line"), std::string::npos);

    const std::string pjsua = taggedText(Tag::pjsua());
    EXPECT_NE(pjsua.find("a pjsua line"), std::string::npos);
    EXPECT_NE(pjsua.find("a SIP layer line"), std::string::npos) << "SIP-layer lines arrive tagged pjsua";
    EXPECT_EQ(pjsua.find("a dazerer line"), std::string::npos);
    const std::string dazerer = taggedText(Tag::dazerer());
    EXPECT_NE(dazerer.find("a dazerer line"), std::string::npos);
    EXPECT_EQ(dazerer.find("a pjsua line"), std::string::npos);
    const std::string rest = taggedText(Tag{"REST"});
    EXPECT_NE(rest.find("a REST line"), std::string::npos);
    EXPECT_EQ(rest.find("a pjsua line"), std::string::npos);

    // A second set-up replaces the files' destinations: nothing doubles.
    app::ServiceLogging::configureLogger();
    log->error("after the second set-up");
    sip::SIPLogger::shared().error([] { return std::optional<std::string>("a second SIP line"); }, "sipFunction");
    flush();
    EXPECT_EQ(occurrences(mainText(), "after the second set-up"), 1);
    EXPECT_EQ(occurrences(taggedText(Tag::pjsua()), "a second SIP line"), 1);
    EXPECT_EQ(capture->count("a second SIP line"), 1);
    log->remove(capture);
}

}  // namespace
