// Writes 1 000 000 decorated lines to a rolling file destination of our own
// and the same lines through spdlog's rotating file sink, in one run, and
// prints lines per second for both and their ratio. Both roll at 1 MiB and
// keep 20 files; both sides end with everything written to the files.

#include <QVLogging/CustomAutoRotatingFileDestination.h>
#include <QVLogging/FileLoggerQueue.h>
#include <QVLogging/Logger.h>

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kLines = 1000000;
constexpr std::size_t kMaxFileSize = 1048576;
constexpr std::size_t kKeptFiles = 20;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double runOurs(const std::filesystem::path& dir) {
    auto queue = std::make_shared<qvlogging::FileLoggerQueue>();
    auto logger = qvlogging::Logger::create("QVLogging.shared");
    qvlogging::AutoRotatingFileDestination::Options options;
    options.file = dir / "bench.app.log";
    options.identifier = "advancedLogger.rollingfileDestination";
    options.maxFileSize = kMaxFileSize;
    options.maxTimeInterval = 86400;
    options.targetMaxLogFiles = kKeptFiles;
    auto file = std::make_shared<qvlogging::CustomAutoRotatingFileDestination>(options);
    // The standard switches of the application's files.
    file->setShowDate(true);
    file->setShowLevel(true);
    file->setShowThreadName(true);
    file->setShowFileName(true);
    file->setShowLineNumber(true);
    file->setShowFunctionName(true);
    file->setLogQueue(queue);
    logger->add(file);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
        logger->info([i] { return fmt::format("call {} changed state to {}", i, "confirmed"); },
                     qvlogging::LogSource(__func__, __FILE__, __LINE__));
    }
    logger->flush();
    return secondsSince(start);
}

double runSpdlog(const std::filesystem::path& dir) {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "bench.log").string(), kMaxFileSize,
                                                                       kKeptFiles);
    spdlog::logger logger("QVLogging.shared", sink);
    logger.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%t] [%s:%#] %! > %v");
    logger.set_level(spdlog::level::info);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
        logger.log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::info,
                   "call {} changed state to {}", i, "confirmed");
    }
    logger.flush();
    return secondsSince(start);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/qvlogging-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root(pattern);
    std::filesystem::create_directories(root / "ours");
    std::filesystem::create_directories(root / "spdlog");

    const double ours = runOurs(root / "ours");
    const double theirs = runSpdlog(root / "spdlog");
    std::filesystem::remove_all(root);

    const double oursRate = kLines / ours;
    const double theirsRate = kLines / theirs;
    const double ratio = oursRate / theirsRate;
    std::printf("QVLogging rolling file: %12.0f lines/s (%.3f s)\n", oursRate, ours);
    std::printf("spdlog rotating file:   %12.0f lines/s (%.3f s)\n", theirsRate, theirs);
    std::printf("ratio QVLogging/spdlog: %.2f (target >= 0.50: %s)\n", ratio, ratio >= 0.5 ? "met" : "NOT met");
    return 0;
}
