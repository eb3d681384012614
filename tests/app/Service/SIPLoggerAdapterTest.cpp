// The application logger as the SIP layer's logger: every level reaches the
// logger's call of the same level with the call site and tags unchanged.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/Logger.h>

#include <mutex>

#include "app/Service/QVServiceManager/SIPLoggerAdapter.h"

namespace {

using qvlogging::LogLevel;

// Copies each log entry into strings of its own, so that the test can compare the details after
// the logging calls have returned.
class DetailCapture final : public qvlogging::Destination {
public:
    // The lowest level is let through, as a stricter one would drop the verbose and debug rows.
    DetailCapture() : Destination("details") { setOutputLevel(LogLevel::verbose); }
    struct Line {
        LogLevel level;
        std::string message, function, file;
        std::int64_t line;
        std::optional<std::vector<std::string>> tags;
    };
    std::vector<Line> lines;

protected:
    // The record is built from the details alone; the text passed as second argument is not used.
    void output(const qvlogging::LogDetails& d, std::string_view) override {
        lines.push_back({d.level, d.message, std::string(d.source.function), std::string(d.source.file), d.source.line,
                         d.userInfo.tags});
    }
};

TEST(SIPLoggerAdapter, EveryLevelPassesItsArgumentsThroughUnchanged) {
    auto logger = qvlogging::Logger::create("adapter-test");
    auto capture = std::make_shared<DetailCapture>();
    logger->add(capture);
    app::SIPLoggerAdapter adapter(logger);

    using Call = void (app::SIPLoggerAdapter::*)(sip::MessageProducer, const char*, const char*, std::int64_t,
                                                 const sip::SIPLogUserInfo&);
    // The order of the rows matters: they are called from first to last, so row i must have logged
    // "text i+1".
    const std::vector<std::pair<Call, LogLevel>> table{
        {&app::SIPLoggerAdapter::error, LogLevel::error},     {&app::SIPLoggerAdapter::info, LogLevel::info},
        {&app::SIPLoggerAdapter::warning, LogLevel::warning}, {&app::SIPLoggerAdapter::debug, LogLevel::debug},
        {&app::SIPLoggerAdapter::verbose, LogLevel::verbose}, {&app::SIPLoggerAdapter::severe, LogLevel::severe},
    };
    const sip::SIPLogUserInfo tagged{{app::SIPLoggerAdapter::kTagsKey, std::vector<std::string>{"Call"}}};
    // Counts how often a message is made and also numbers it, so a second evaluation would shift
    // each later text.
    int evaluations = 0;
    auto produce = [&evaluations]() -> std::optional<std::string> {
        ++evaluations;
        return "text " + std::to_string(evaluations);
    };
    for (const auto& [call, level] : table) (adapter.*call)(produce, "addAccount(config:)", "SIPAccountManager.cpp", 42, tagged);
    // A producer that yields nothing writes no line.
    adapter.error([]() -> std::optional<std::string> { return std::nullopt; }, "f", "g", 1, {});

    // Six calls made six lines, so the empty producer above added none. Asserted, since the loop
    // reads the lines by index.
    ASSERT_EQ(capture->lines.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& line = capture->lines[i];
        EXPECT_EQ(line.level, table[i].second);
        EXPECT_EQ(line.message, "text " + std::to_string(i + 1));
        EXPECT_EQ(line.function, "addAccount(config:)");
        EXPECT_EQ(line.file, "SIPAccountManager.cpp");
        EXPECT_EQ(line.line, 42);
        EXPECT_EQ(line.tags, std::vector<std::string>{"Call"});
    }
    // Six calls, six evaluations: a level check or the destination must not ask the producer a
    // second time.
    EXPECT_EQ(evaluations, 6) << "each message is made once";
}

}  // namespace
