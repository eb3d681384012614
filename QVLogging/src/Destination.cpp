#include "QVLogging/Destination.h"

#include "QVLogging/Logger.h"
#include "DeliveryContext.h"
#include "ThreadNames.h"

#include <algorithm>
#include <ctime>

namespace qvlogging {
namespace {

// Local time "yyyy-MM-dd HH:mm:ss.SSS"; the seconds part is cached per thread.
void appendDefaultDate(std::string& out, TimePoint date) {
    thread_local std::time_t cachedSecond = -1;
    thread_local char cached[32];
    thread_local std::size_t cachedLength = 0;

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    std::time_t second = static_cast<std::time_t>(ms / 1000);
    long milli = static_cast<long>(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --second;
    }
    if (second != cachedSecond) {
        std::tm parts{};
        ::localtime_r(&second, &parts);
        cachedLength = std::strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S", &parts);
        cachedSecond = second;
    }
    out.append(cached, cachedLength);
    const char digits[4] = {'.', static_cast<char>('0' + milli / 100), static_cast<char>('0' + milli / 10 % 10),
                            static_cast<char>('0' + milli % 10)};
    out.append(digits, 4);
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    const bool negative = value < 0;
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

// A record's text often quotes what came from outside (a caller's name, a
// stanza's id): written as it stands, a line break in it would start a line
// that reads as a record of its own, a terminal's control sequence would act
// on whoever reads the file, and one huge value would fill the file. So a
// line break inside the text is followed by an indent that no record starts
// with, other control characters are written as \xHH (tab and the CR of a
// CR LF stay), and the text is cut after kMaxRecordText bytes.
constexpr std::size_t kMaxRecordText = 64 * 1024;

void appendRecordText(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t kept = std::min(text.size(), kMaxRecordText);
    // The cut falls between characters, never inside one.
    while (kept < text.size() && kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    const auto plain = [](unsigned char c) { return c >= 0x20 && c != 0x7F; };
    for (std::size_t i = 0; i < kept;) {
        std::size_t run = i;
        while (run < kept && plain(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.data() + i, run - i);
        if (run == kept) break;
        const auto c = static_cast<unsigned char>(text[run]);
        if (c == '\n') {
            out += '\n';
            if (run + 1 < kept) out += "  ";
        } else if (c == '\t' || (c == '\r' && run + 1 < text.size() && text[run + 1] == '\n')) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        i = run + 1;
    }
    if (kept < text.size()) {
        out += " ... (";
        appendNumber(out, static_cast<std::int64_t>(text.size() - kept));
        out += " bytes left out)";
    }
}

// Last path component; our own source files lose their ".cpp".
std::string_view displayFileName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    constexpr std::string_view kOwnSourceExtension = ".cpp";
    if (path.ends_with(kOwnSourceExtension)) path.remove_suffix(kOwnSourceExtension.size());
    return path;
}

}  // namespace

Destination::Destination(std::string identifier) : identifier_(std::move(identifier)) {
    pipelines_.push_back(std::make_unique<const Pipeline>());
    current_.store(pipelines_.back().get(), std::memory_order_release);
}

Destination::~Destination() = default;

bool Destination::isEnabledFor(LogLevel level) const {
    const LogLevel threshold = outputLevel();
    return threshold != LogLevel::none && level != LogLevel::none && level >= threshold;
}

template <class Change>
void Destination::changePipeline(Change&& change) {
    std::lock_guard lock(pipelineMutex_);
    auto next = std::make_unique<Pipeline>(pipeline());
    change(*next);
    current_.store(next.get(), std::memory_order_release);
    pipelines_.push_back(std::move(next));
}

Destination::Filters Destination::filters() const { return pipeline().filters; }

void Destination::setFilters(Filters filters) {
    changePipeline([&](Pipeline& p) { p.filters = std::move(filters); });
}

void Destination::addFilter(std::shared_ptr<const LogFilter> filter) {
    changePipeline([&](Pipeline& p) { p.filters.push_back(std::move(filter)); });
}

Destination::Formatters Destination::formatters() const { return pipeline().formatters; }

void Destination::setFormatters(Formatters formatters) {
    changePipeline([&](Pipeline& p) { p.formatters = std::move(formatters); });
}

void Destination::setLevelDescription(LogLevel level, std::string text) {
    changePipeline([&](Pipeline& p) { p.levelDescriptions[static_cast<std::size_t>(level)] = std::move(text); });
}

void Destination::clearOwnerIf(const Logger* owner) {
    const Logger* expected = owner;
    owner_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void Destination::process(const LogDetails& details) { processCustom(details, false); }

void Destination::processCustom(const LogDetails& details, bool showTags) {
    const Logger* logger = owner();
    if (logger == nullptr) return;

    const Pipeline& steps = pipeline();
    for (const auto& filter : steps.filters) {
        if (filter->shouldExclude(details, details.message)) return;
    }
    std::string formatted;
    const std::string* message = &details.message;
    if (!steps.formatters.empty()) {
        formatted = details.message;
        for (const auto& formatter : steps.formatters) formatter->format(details, formatted);
        message = &formatted;
    }

    // The line is built in a buffer the thread keeps; a destination that logs
    // from its own output step gets a fresh one.
    thread_local std::string threadBuffer;
    thread_local int depth = 0;
    std::string nestedBuffer;
    std::string& line = depth == 0 ? threadBuffer : nestedBuffer;
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(depth);
    line.clear();
    // The delivering logger hands its appearance down; other callers ask the owner.
    std::shared_ptr<const Logger::Appearance> ownersAppearance;
    const Logger::Appearance* appearance = nullptr;
    auto ownerAppearance = [&]() -> const Logger::Appearance& {
        if (appearance == nullptr) {
            if (detail::delivery.logger == logger) {
                appearance = detail::delivery.appearance;
            } else {
                ownersAppearance = logger->appearance();
                appearance = ownersAppearance.get();
            }
        }
        return *appearance;
    };
    if (showDate()) {
        if (ownerAppearance().dateFormatter) {
            line += (*appearance->dateFormatter)(details.date);
        } else {
            appendDefaultDate(line, details.date);
        }
        line += ' ';
    }
    if (showLevel()) {
        line += '[';
        const auto index = static_cast<std::size_t>(details.level);
        if (const auto& own = steps.levelDescriptions[index]) {
            line += *own;
        } else {
            if (const auto& owners = ownerAppearance().levelDescriptions[index]) {
                line += *owners;
            } else {
                line += levelName(details.level);
            }
        }
        line += "] ";
    }
    if (showLogIdentifier()) {
        line += '[';
        line += logger->identifier();
        line += "] ";
    }
    if (showTags) {
        if (auto tags = tagString(details)) {
            line += '[';
            line += *tags;
            line += "] ";
        }
    }
    if (showThreadName()) {
        line += '[';
        detail::appendThreadDescription(line);
        line += "] ";
    }
    if (showFileName()) {
        line += '[';
        line += displayFileName(details.source.file);
        if (showLineNumber()) {
            line += ':';
            appendNumber(line, details.source.line);
        }
        line += "] ";
    } else if (showLineNumber()) {
        line += '[';
        appendNumber(line, details.source.line);
        line += "] ";
    }
    if (showFunctionName()) {
        line += details.source.functionName();
        line += ' ';
    }
    line += "> ";
    appendRecordText(line, *message);
    output(details, line);
    if (line.capacity() > 64 * 1024) std::string().swap(line);
}

}  // namespace qvlogging
