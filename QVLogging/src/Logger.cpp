/*
 * Passes log lines to a changeable set of destinations without holding a lock while they work. The
 * settings sit in a State that change copies, edits and swaps in under mutex_, so a reader takes
 * one snapshot and uses it to the end, untouched by later setters. A line goes from deliver
 * through admit, which may hold it back under the line rate limit, to write, which offers it to
 * each destination enabled for its level. Summaries of held-back lines come out either with a
 * later line or from a timer, and go straight to write.
 */
#include "QVLogging/Logger.h"

#include "DeliveryContext.h"
#include "LineSummaryTimer.h"
#include "QVLogging/AutoTaggingDestination.h"
#include "QVLogging/Destination.h"
#include "QVLogging/LineRateLimit.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qvlogging {

namespace detail {
// Set by write for the length of one delivery, so code called from a destination's process on the
// same thread can see the delivering logger and its appearance.
thread_local DeliveryContext delivery;
}

namespace {

std::string newUuid() {
    uuid_t id;
    ::uuid_generate_random(id);
    // 36 characters of UUID text plus the terminating null.
    char text[37];
    ::uuid_unparse_upper(id, text);
    return text;
}

}  // namespace

// Not modified once it is in state_. Copies share the lineLimit object, so changing the clock, for
// example, does not reset the limiter's counts.
struct Logger::State {
    std::vector<std::shared_ptr<Destination>> destinations;
    Clock clock;
    std::shared_ptr<const Appearance> appearance;
    std::shared_ptr<LineRateLimit> lineLimit;
};

std::shared_ptr<Logger> Logger::create(std::string identifier) {
    return std::shared_ptr<Logger>(new Logger(std::move(identifier)));
}

Logger::Logger(std::string identifier) : identifier_(std::move(identifier)) {
    auto state = std::make_shared<State>();
    state->clock = systemClock();
    state->appearance = std::make_shared<Appearance>();
    state_ = std::move(state);
}

Logger::~Logger() {
    // Destinations are shared and can outlive the logger, so the owner pointer given out in add is
    // withdrawn here.
    for (const auto& destination : state_->destinations) destination->clearOwnerIf(this);
}

std::shared_ptr<const Logger::State> Logger::currentState() const {
    // The lock covers only the copy of the pointer; callers then run destinations unlocked.
    std::lock_guard lock(mutex_);
    return state_;
}

// Two changes running at once would both copy the same State, and the second swap would lose the
// first edit; hence the mutex. Older snapshots live on until their holders let go.
template <class Change>
void Logger::change(Change&& change) {
    // Called with mutex_ held.
    auto next = std::make_shared<State>(*state_);
    change(*next);
    state_ = std::move(next);
}

bool Logger::anyEnabled(const State& state, LogLevel level) {
    return std::any_of(state.destinations.begin(), state.destinations.end(),
                       [level](const auto& d) { return d->isEnabledFor(level); });
}

void Logger::add(std::shared_ptr<Destination> destination) {
    if (!destination) return;
    std::lock_guard lock(mutex_);
    const auto& list = state_->destinations;
    // Adding the same destination twice has no effect, so it never receives a line twice from this
    // logger.
    if (std::find(list.begin(), list.end(), destination) != list.end()) return;
    destination->setOwner(this);
    change([&](State& s) { s.destinations.push_back(std::move(destination)); });
}

bool Logger::remove(const std::shared_ptr<Destination>& destination) {
    std::lock_guard lock(mutex_);
    const auto& list = state_->destinations;
    if (std::find(list.begin(), list.end(), destination) == list.end()) return false;
    // Searched again because change hands over a copy of the list, for which iterators into the
    // old list are not valid.
    change([&](State& s) { s.destinations.erase(std::find(s.destinations.begin(), s.destinations.end(), destination)); });
    destination->clearOwnerIf(this);
    return true;
}

std::vector<std::shared_ptr<Destination>> Logger::destinations() const { return currentState()->destinations; }

bool Logger::isEnabledFor(LogLevel level) const { return anyEnabled(*currentState(), level); }

void Logger::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    // An empty clock brings back the system clock, so state.clock() can be called without a check.
    change([&](State& s) { s.clock = clock ? std::move(clock) : systemClock(); });
}

void Logger::setLineRateLimit(std::uint64_t perSecond) {
    std::lock_guard lock(mutex_);
    // Zero switches limiting off. Any other value starts a new limiter, even if the rate is the
    // same as before.
    change([&](State& s) { s.lineLimit = perSecond > 0 ? std::make_shared<LineRateLimit>(perSecond) : nullptr; });
}

std::shared_ptr<const Logger::Appearance> Logger::appearance() const { return currentState()->appearance; }

void Logger::setDateFormatter(DateFormatter formatter) {
    std::lock_guard lock(mutex_);
    change([&](State& s) {
        // The Appearance is copied as well, since older snapshots and callers of appearance() may
        // still be reading the present one.
        auto next = std::make_shared<Appearance>(*s.appearance);
        if (formatter) {
            next->dateFormatter = std::move(formatter);
        } else {
            next->dateFormatter.reset();
        }
        s.appearance = std::move(next);
    });
}

std::optional<Logger::DateFormatter> Logger::dateFormatter() const { return appearance()->dateFormatter; }

void Logger::setLevelDescription(LogLevel level, std::string text) {
    std::lock_guard lock(mutex_);
    change([&](State& s) {
        auto next = std::make_shared<Appearance>(*s.appearance);
        next->levelDescriptions[static_cast<std::size_t>(level)] = std::move(text);
        s.appearance = std::move(next);
    });
}

std::optional<std::string> Logger::levelDescription(LogLevel level) const {
    return appearance()->levelDescriptions[static_cast<std::size_t>(level)];
}

void Logger::deliver(const State& state, LogLevel level, std::string message, const LogSource& source,
                     UserInfo userInfo) {
    LogDetails details;
    details.level = level;
    details.date = state.clock();
    details.message = std::move(message);
    details.source = source;
    details.userInfo = std::move(userInfo);
    deliver(state, std::move(details));
}

void Logger::deliver(LogDetails details) {
    const auto state = currentState();
    deliver(*state, std::move(details));
}

void Logger::deliver(const State& state, LogDetails details) {
    if (admit(state, details.level, details.source, details.date)) write(state, details);
}

std::optional<TimePoint> Logger::admit(const State& state, LogLevel level, const LogSource& source) {
    // Read once, so the limiter judges the line by the same time the caller gets back to date it
    // with.
    const TimePoint now = state.clock();
    if (!admit(state, level, source, now)) return std::nullopt;
    return now;
}

bool Logger::admit(const State& state, LogLevel level, const LogSource& source, TimePoint now) {
    if (!state.lineLimit) return true;
    std::vector<LineRateLimit::Summary> ended;
    const bool admitted = state.lineLimit->admit(source, level, now, ended);
    // Written before the verdict is returned, so a summary stands ahead of the line that brought
    // it out. It bypasses admit and cannot be held back itself.
    for (const auto& summary : ended) writeSummary(state, summary.level, LineRateLimit::summaryText(summary), now);
    if (!admitted) scheduleLeftOutSummaries();
    return admitted;
}

void Logger::writeSummary(const State& state, LogLevel level, std::string text, TimePoint now) {
    LogDetails line;
    line.level = level;
    line.date = now;
    line.message = std::move(text);
    line.source = std::source_location::current();
    write(state, line);
}

void Logger::scheduleLeftOutSummaries() {
    // exchange returns the earlier value, so of several threads arriving together only the one
    // that finds false schedules the timer.
    if (summariesScheduled_.exchange(true)) return;
    // The weak pointer lets the logger be destroyed while a call is pending.
    LineSummaryTimer::shared().schedule(weak_from_this(), LineSummaryTimer::Clock::now() + std::chrono::seconds(1));
}

void Logger::writeLeftOutSummaries() {
    const auto state = currentState();
    // Cleared before the summaries are taken, so that a line left out from now on can schedule
    // another call. Cleared afterwards, it could wipe out such a request.
    summariesScheduled_ = false;
    if (!state->lineLimit) return;
    const TimePoint now = state->clock();
    std::vector<LineRateLimit::Summary> ended;
    state->lineLimit->takeEnded(now, ended);
    for (const auto& summary : ended) writeSummary(*state, summary.level, LineRateLimit::summaryText(summary), now);
    // Lines left out in a second not yet over (or on a clock that has not
    // moved) are told at the next call.
    if (state->lineLimit->leftOutUntold()) scheduleLeftOutSummaries();
}

void Logger::write(const State& state, LogLevel level, TimePoint date, std::string message, const LogSource& source,
                   UserInfo userInfo) {
    LogDetails details;
    details.level = level;
    details.date = date;
    details.message = std::move(message);
    details.source = source;
    details.userInfo = std::move(userInfo);
    write(state, details);
}

void Logger::write(const State& state, const LogDetails& details) {
    // A destination may itself log through another logger on this thread, which overwrites the
    // context; restoring the saved one lets the outer delivery carry on with its own logger. The
    // raw appearance pointer holds because the caller keeps the State alive.
    const detail::DeliveryContext outer = detail::delivery;
    detail::delivery = {this, state.appearance.get()};
    for (const auto& destination : state.destinations) {
        if (destination->isEnabledFor(details.level)) destination->process(details);
    }
    detail::delivery = outer;
}

void Logger::flush() {
    const auto state = currentState();
    for (const auto& destination : state->destinations) destination->flush();
}

void Logger::stop(const std::string& stopText) {
    // Queued lines, the fatal one included, reach their files before the end.
    flush();
    std::fprintf(stderr, "Fatal error: %s\n", stopText.c_str());
    std::fflush(stderr);
    // abort runs neither atexit handlers nor destructors, so nothing after this point would write
    // out queued lines.
    std::abort();
}

std::shared_ptr<Logger> Logger::taggedLogger(const Tag& tag) {
    // The UUID keeps identifiers apart when several children are made for the same tag.
    auto child = create(identifier_ + "_" + tag.name + "_" + newUuid());
    // Copies the clock as it is now; a later setClock on this logger does not reach the child.
    child->setClock(currentState()->clock);
    // shared_from_this needs a logger owned by a shared_ptr, which create provides.
    child->add(std::make_shared<AutoTaggingDestination>(tag, shared_from_this()));
    return child;
}

}  // namespace qvlogging
