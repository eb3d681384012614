// Exact decorated lines for the decoration switches, and the thread element.

#include "LogTestSupport.h"

#include <QVLogging/CustomAppleSystemLogDestination.h>
#include <QVLogging/Logger.h>
#include <QVLogging/ThreadInfo.h>

#include <regex>
#include <thread>

namespace qvlogging::test {
namespace {

class UtcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};
[[maybe_unused]] auto* const utc = ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

struct Switches {
    bool date, level, identifier, thread, file, line, function;
};

struct DecorationCase {
    const char* name;
    Switches on;
    bool showTags;
    std::optional<std::vector<std::string>> tags;
    const char* file;
    const char* expected;
};

class DecorationTest : public ::testing::TestWithParam<DecorationCase> {};

TEST_P(DecorationTest, BuildsTheExactLine) {
    const auto& c = GetParam();
    auto logger = Logger::create("test.logger");
    logger->setClock([] { return fixedInstant(); });
    auto capture = std::make_shared<CaptureDestination>();
    capture->setShowDate(c.on.date);
    capture->setShowLevel(c.on.level);
    capture->setShowLogIdentifier(c.on.identifier);
    capture->setShowThreadName(c.on.thread);
    capture->setShowFileName(c.on.file);
    capture->setShowLineNumber(c.on.line);
    capture->setShowFunctionName(c.on.function);
    capture->showTags = c.showTags;
    logger->add(capture);

    UserInfo info;
    info.tags = c.tags;
    logger->error("hello", LogSource("doWork(x:)", c.file, 42), info);

    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0], c.expected);
}

const std::vector<std::string> kAB{"a", "b"};

INSTANTIATE_TEST_SUITE_P(
    Switches, DecorationTest,
    ::testing::Values(
        DecorationCase{"everything", {true, true, true, true, true, true, true}, true, kAB, "/src/app/CallManager.cpp",
                       "2024-03-05 06:07:08.009 [Error] [test.logger] [a,b] [main] [CallManager:42] doWork(x:) > hello"},
        DecorationCase{"nothing", {false, false, false, false, false, false, false}, false, std::nullopt, "/a/B.cpp",
                       "> hello"},
        DecorationCase{"tagsWithoutTagEntry", {false, false, false, false, false, false, false}, true, std::nullopt,
                       "/a/B.cpp", "> hello"},
        DecorationCase{"emptyTagSet", {false, false, false, false, false, false, false}, true,
                       std::vector<std::string>{}, "/a/B.cpp", "[] > hello"},
        DecorationCase{"tagsSwitchedOff", {false, true, false, false, false, false, false}, false, kAB, "/a/B.cpp",
                       "[Error] > hello"},
        DecorationCase{"lineWithoutFile", {false, false, false, false, false, true, false}, false, std::nullopt,
                       "/a/B.cpp", "[42] > hello"},
        DecorationCase{"fileWithoutLine", {false, false, false, false, true, false, false}, false, std::nullopt,
                       "/a/B.cpp", "[B] > hello"},
        DecorationCase{"otherExtensionStays", {false, false, false, false, true, true, false}, false, std::nullopt,
                       "/x/y/Thing.mm", "[Thing.mm:42] > hello"},
        DecorationCase{"headerExtensionStays", {false, false, false, false, true, true, false}, false, std::nullopt,
                       "Thing.h", "[Thing.h:42] > hello"},
        DecorationCase{"functionOnly", {false, false, false, false, false, false, true}, false, std::nullopt,
                       "/a/B.cpp", "doWork(x:) > hello"},
        DecorationCase{"sipFileSwitches", {true, true, false, false, true, false, true}, false,
                       std::vector<std::string>{"pjsua"}, "/p/SIPUserAgent.cpp",
                       "2024-03-05 06:07:08.009 [Error] [SIPUserAgent] doWork(x:) > hello"},
        DecorationCase{"chatFileSwitches", {true, false, true, false, false, false, false}, false,
                       std::vector<std::string>{"dazerer"}, "", "2024-03-05 06:07:08.009 [test.logger] > hello"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decoration, LevelTextComesFromDestinationThenOwnerThenName) {
    auto logger = Logger::create("id");
    auto capture = std::make_shared<CaptureDestination>();
    capture->showMessageOnly();
    capture->setShowLevel(true);
    capture->setOutputLevel(LogLevel::verbose);
    logger->add(capture);
    logger->setLevelDescription(LogLevel::warning, "W");
    logger->setLevelDescription(LogLevel::error, "E-owner");
    capture->setLevelDescription(LogLevel::error, "E-dest");

    logger->warning("1");
    logger->error("2");
    logger->notice("3");
    logger->emergency("4");
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"[W] > 1", "[E-dest] > 2", "[Notice] > 3", "[Emergency] > 4"}));
}

// Text from outside in a record cannot start a record of its own, act on a
// terminal, or fill the file: a line break is followed by an indent, other
// control characters are written as \xHH, and a huge text is cut.
TEST(Decoration, OutsideTextInARecordStaysInsideIt) {
    auto logger = Logger::create("id");
    auto capture = std::make_shared<CaptureDestination>();
    capture->showMessageOnly();
    logger->add(capture);
    // The cut falls inside the two bytes of the "é": the whole character goes.
    const std::string huge = std::string(64 * 1024 - 1, 'x') + "\u00e9" + std::string(100000, 'z');
    const std::vector<std::pair<std::string, std::string>> cases{
        {"msg id: x\n2027-01-01 00:00:00.000 [Error] [main] FAKE", "> msg id: x\n  2027-01-01 00:00:00.000 [Error] [main] FAKE"},
        {"INVITE sip:a SIP/2.0\r\nFrom: b\r\n", "> INVITE sip:a SIP/2.0\r\n  From: b\r\n"},
        {std::string("name \x1b[31mred\x01\x7f\tend\r"), "> name \\x1B[31mred\\x01\\x7F\tend\\x0D"},
        {std::string("a\0b", 3), "> a\\x00b"},
        {"\u202e bidi and \u00e9 stay", "> \u202e bidi and \u00e9 stay"},
    };
    for (const auto& [text, expected] : cases) logger->error(text);
    logger->error(huge);
    const auto lines = capture->lines();
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].second) << i;
    EXPECT_EQ(lines.back(), "> " + std::string(64 * 1024 - 1, 'x') + " ... (100002 bytes left out)");
}

TEST(Decoration, ConsoleDestinationWritesDecoratedLinesToStandardError) {
    auto logger = Logger::create("console");
    auto console = std::make_shared<CustomAppleSystemLogDestination>("c");
    console->setShowDate(false);
    console->setShowFileName(false);
    console->setShowLineNumber(false);
    console->setShowFunctionName(false);
    logger->add(console);
    ::testing::internal::CaptureStderr();
    logger->info("untagged");
    console->setShowTags(true);
    logger->info("tagged", std::source_location::current(), UserInfo::tagged("REST"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Info] > untagged\n[Info] [REST] > tagged\n");
}

TEST(Decoration, NoOwnerWritesNothing) {
    CaptureDestination orphan;
    LogDetails details;
    details.message = "lost";
    orphan.process(details);
    EXPECT_TRUE(orphan.lines().empty());
}

TEST(Decoration, DefaultDateIsLocalTimeWithMilliseconds) {
    auto logger = Logger::create("id");
    logger->setClock([] { return fixedInstant(); });
    auto capture = std::make_shared<CaptureDestination>();
    capture->setShowFileName(false);
    capture->setShowLineNumber(false);
    capture->setShowFunctionName(false);
    capture->setShowLevel(false);
    logger->add(capture);
    logger->info("x");
    EXPECT_EQ(capture->lines().at(0), "2024-03-05 06:07:08.009 > x");  // TZ is UTC in this program

    logger->setDateFormatter([](TimePoint) { return std::string("DATE"); });
    logger->info("y");
    EXPECT_EQ(capture->lines().at(1), "DATE > y");
}

TEST(Decoration, CompilerSignaturesShortenToTheQualifiedName) {
    EXPECT_EQ(LogSource("void ns::Type::method(int) const", "f", 1).functionName(), "void ns::Type::method(int) const");
    LogSource pretty(std::source_location::current());
    pretty.function = "std::vector<int> ns::Type<a b>::method(int) const";
    EXPECT_EQ(pretty.functionName(), "ns::Type<a b>::method");
    pretty.function = "int main()";
    EXPECT_EQ(pretty.functionName(), "main");
}

// The thread element on threads other than the main thread.
std::string threadElementOn(std::function<void()> prepare) {
    std::string element;
    std::thread worker([&] {
        prepare();
        element = currentThreadDescription();
    });
    worker.join();
    return element;
}

TEST(Decoration, ThreadElementForms) {
    EXPECT_EQ(currentThreadDescription(), "main");
    EXPECT_EQ(threadElementOn([] { setCurrentThreadName("SIP worker thread"); }), "SIP worker thread");
    EXPECT_EQ(threadElementOn([] { setCurrentQueueLabel("com.apple.root.x"); }), "x");
    EXPECT_EQ(threadElementOn([] { setCurrentQueueLabel("contacts.index"); }), "contacts.index");
    // A thread without name or label: its address.
    EXPECT_TRUE(std::regex_match(threadElementOn([] {}), std::regex("0x[0-9a-f]+")));
    // A thread's own name wins over its queue label.
    EXPECT_EQ(threadElementOn([] {
                  setCurrentQueueLabel("q");
                  setCurrentThreadName("named");
              }),
              "named");
}

}  // namespace
}  // namespace qvlogging::test
