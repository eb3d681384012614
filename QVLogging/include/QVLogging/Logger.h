#pragma once
// A logger: an identifier, a list of destinations and the logging calls.
//
// Messages are taken unevaluated: pass a text, or a callable that yields a
// text (std::string, string_view, const char*) or std::optional<std::string>.
// A callable runs only when some destination takes the line's level and the
// line rate limit lets the line through; a callable that yields no value
// writes no line (it still counts against the limit).
//
//     log->info("plain text");
//     log->debug([&] { return fmt::format("{} calls", n); });
//     log->error("with tags", std::source_location::current(), UserInfo::tagged("REST"));

#include <QVLogging/Clock.h>
#include <QVLogging/LogDetails.h>
#include <QVLogging/Tag.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvlogging {

class Destination;

namespace detail {

inline std::optional<std::string> toText(std::optional<std::string> v) { return v; }
inline std::optional<std::string> toText(std::string_view v) { return std::string(v); }
inline std::optional<std::string> toText(const char* v) {
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}
inline std::optional<std::string> toText(std::string&& v) { return std::optional<std::string>(std::move(v)); }
inline std::optional<std::string> toText(const std::string& v) { return v; }

template <class M>
std::optional<std::string> evaluate(M&& message) {
    if constexpr (std::is_invocable_v<M&>) {
        return toText(message());
    } else {
        return toText(std::forward<M>(message));
    }
}

}  // namespace detail

class Logger : public std::enable_shared_from_this<Logger> {
public:
    using DateFormatter = std::function<std::string(TimePoint)>;

    // Loggers are shared: tagged loggers hold their parent.
    static std::shared_ptr<Logger> create(std::string identifier);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& identifier() const { return identifier_; }

    void add(std::shared_ptr<Destination> destination);
    bool remove(const std::shared_ptr<Destination>& destination);
    std::vector<std::shared_ptr<Destination>> destinations() const;
    // True when at least one destination takes the level.
    bool isEnabledFor(LogLevel level) const;

    // The clock that dates lines.
    void setClock(Clock clock);
    // At most `perSecond` lines per call site and second, then one summary
    // line per site with the count dropped (see LineRateLimit); 0 lifts it.
    // The summaries come with the first line after the second, or a second
    // after the first line left out, whichever is first.
    void setLineRateLimit(std::uint64_t perSecond);
    // Writes the summaries of the seconds now over in which lines were left
    // out (the logger has it done itself; see setLineRateLimit).
    void writeLeftOutSummaries();
    // Formats the date element; none renders local time "yyyy-MM-dd HH:mm:ss.SSS".
    void setDateFormatter(DateFormatter formatter);
    std::optional<DateFormatter> dateFormatter() const;
    // Display text of a level for this logger's destinations.
    void setLevelDescription(LogLevel level, std::string text);
    std::optional<std::string> levelDescription(LogLevel level) const;

    template <class M>
    void log(LogLevel level, M&& message, const LogSource& source = std::source_location::current(),
             UserInfo userInfo = {}) {
        if (level == LogLevel::none) return;
        const auto state = currentState();
        if (!anyEnabled(*state, level)) return;
        // The line rate limit is asked before the text is built: a flood's
        // dropped lines cost no formatting.
        const auto date = admit(*state, level, source);
        if (!date) return;
        auto text = detail::evaluate(std::forward<M>(message));
        if (text) write(*state, level, *date, std::move(*text), source, std::move(userInfo));
    }

#define QVLOGGING_LEVEL_CALL(name)                                                                       \
    template <class M>                                                                                   \
    void name(M&& message, const LogSource& source = std::source_location::current(), UserInfo userInfo = {}) { \
        log(LogLevel::name, std::forward<M>(message), source, std::move(userInfo));                      \
    }
    QVLOGGING_LEVEL_CALL(verbose)
    QVLOGGING_LEVEL_CALL(debug)
    QVLOGGING_LEVEL_CALL(info)
    QVLOGGING_LEVEL_CALL(notice)
    QVLOGGING_LEVEL_CALL(warning)
    QVLOGGING_LEVEL_CALL(error)
    QVLOGGING_LEVEL_CALL(severe)
    QVLOGGING_LEVEL_CALL(alert)
    QVLOGGING_LEVEL_CALL(emergency)
#undef QVLOGGING_LEVEL_CALL

    // Life-cycle lines: the "LC" tag is added to the line's tags.
    template <class M>
    void errorLC(M&& message, const LogSource& source = std::source_location::current(), UserInfo userInfo = {}) {
        log(LogLevel::error, std::forward<M>(message), source, std::move(userInfo.addTag(Tag::appLifeCycleTag().name)));
    }
    template <class M>
    void infoLC(M&& message, const LogSource& source = std::source_location::current(), UserInfo userInfo = {}) {
        log(LogLevel::info, std::forward<M>(message), source, std::move(userInfo.addTag(Tag::appLifeCycleTag().name)));
    }

    // Logs at level severe and returns; it checks nothing.
    template <class M>
    void assertLog(M&& message, const LogSource& source = std::source_location::current(), UserInfo userInfo = {}) {
        log(LogLevel::severe, std::forward<M>(message), source, std::move(userInfo));
    }

    // Logs at level severe, writes out every destination, then aborts with
    // "Fatal error: <message>" ("fatal Error" when the message yields nothing).
    template <class M>
    [[noreturn]] void fatal(M&& message, const LogSource& source = std::source_location::current(),
                            UserInfo userInfo = {}) {
        auto text = detail::evaluate(std::forward<M>(message));
        if (text) {
            const auto state = currentState();
            if (anyEnabled(*state, LogLevel::severe)) deliver(*state, LogLevel::severe, *text, source, std::move(userInfo));
        }
        stop(text ? *text : std::string("fatal Error"));
    }

    // A new logger whose lines carry `tag` and reach this logger's destinations.
    std::shared_ptr<Logger> taggedLogger(const Tag& tag);
    std::shared_ptr<Logger> tagedLogger(const Tag& tag) { return taggedLogger(tag); }

    // Writes out what every destination has accepted so far.
    void flush();

    // Hands an already built line to every destination that takes its level.
    void deliver(LogDetails details);

    // How this logger's destinations render dates and level names.
    struct Appearance {
        std::optional<DateFormatter> dateFormatter;
        std::array<std::optional<std::string>, kLogLevelCount> levelDescriptions;
    };

private:
    explicit Logger(std::string identifier);
    // Everything a logging call reads, replaced as a whole on every change so
    // that a call takes one lock.
    struct State;
    std::shared_ptr<const State> currentState() const;
    static bool anyEnabled(const State& state, LogLevel level);
    // The date of a line from `source` now when the line rate limit lets it
    // through, else none; writes the summaries of the second that ended
    // before it.
    std::optional<TimePoint> admit(const State& state, LogLevel level, const LogSource& source);
    bool admit(const State& state, LogLevel level, const LogSource& source, TimePoint now);
    // Writes a summary line of the rate limit's.
    void writeSummary(const State& state, LogLevel level, std::string text, TimePoint now);
    // Writes an admitted line.
    void write(const State& state, LogLevel level, TimePoint date, std::string message, const LogSource& source,
               UserInfo userInfo);
    void deliver(const State& state, LogLevel level, std::string message, const LogSource& source, UserInfo userInfo);
    void deliver(const State& state, LogDetails details);
    void write(const State& state, const LogDetails& details);
    template <class Change>
    void change(Change&& change);
    [[noreturn]] void stop(const std::string& stopText);
    std::shared_ptr<const Appearance> appearance() const;
    friend class Destination;

    // Asks for writeLeftOutSummaries a second from now unless it is asked for.
    void scheduleLeftOutSummaries();

    const std::string identifier_;
    mutable std::mutex mutex_;
    std::shared_ptr<const State> state_;
    std::atomic<bool> summariesScheduled_{false};
};

}  // namespace qvlogging
