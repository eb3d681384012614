#pragma once
// Base of every destination: output level, filters, formatters, decoration
// switches, its own level-name table, and the logger that owns it.

#include <QVLogging/LogDetails.h>
#include <QVLogging/LogFilter.h>
#include <QVLogging/LogFormatter.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvlogging {

class Logger;

class Destination {
public:
    using Filters = std::vector<std::shared_ptr<const LogFilter>>;
    using Formatters = std::vector<std::shared_ptr<const LogFormatter>>;

    explicit Destination(std::string identifier = {});
    virtual ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    const std::string& identifier() const { return identifier_; }

    LogLevel outputLevel() const { return outputLevel_.load(std::memory_order_relaxed); }
    void setOutputLevel(LogLevel level) { outputLevel_.store(level, std::memory_order_relaxed); }
    // True when a line of this level passes the output level (never for "none").
    bool isEnabledFor(LogLevel level) const;

    // Decoration switches.
    bool showDate() const { return showDate_.load(std::memory_order_relaxed); }
    void setShowDate(bool on) { showDate_.store(on, std::memory_order_relaxed); }
    bool showLevel() const { return showLevel_.load(std::memory_order_relaxed); }
    void setShowLevel(bool on) { showLevel_.store(on, std::memory_order_relaxed); }
    bool showLogIdentifier() const { return showLogIdentifier_.load(std::memory_order_relaxed); }
    void setShowLogIdentifier(bool on) { showLogIdentifier_.store(on, std::memory_order_relaxed); }
    bool showThreadName() const { return showThreadName_.load(std::memory_order_relaxed); }
    void setShowThreadName(bool on) { showThreadName_.store(on, std::memory_order_relaxed); }
    bool showFileName() const { return showFileName_.load(std::memory_order_relaxed); }
    void setShowFileName(bool on) { showFileName_.store(on, std::memory_order_relaxed); }
    bool showLineNumber() const { return showLineNumber_.load(std::memory_order_relaxed); }
    void setShowLineNumber(bool on) { showLineNumber_.store(on, std::memory_order_relaxed); }
    bool showFunctionName() const { return showFunctionName_.load(std::memory_order_relaxed); }
    void setShowFunctionName(bool on) { showFunctionName_.store(on, std::memory_order_relaxed); }

    // Filters and formatters (replaced as a whole; appending copies the list).
    Filters filters() const;
    void setFilters(Filters filters);
    void addFilter(std::shared_ptr<const LogFilter> filter);
    Formatters formatters() const;
    void setFormatters(Formatters formatters);
    // Display text of a level in this destination; overrides the owner's table.
    void setLevelDescription(LogLevel level, std::string text);

    // The logger this destination was added to; null when it has none.
    const Logger* owner() const { return owner_.load(std::memory_order_acquire); }

    // Per-line entry from the logger. The base decorates without tags.
    virtual void process(const LogDetails& details);
    // Filters, formats and decorates one line, then hands it to output().
    // Nothing is written when the destination has no owner.
    void processCustom(const LogDetails& details, bool showTags);
    // Writes out everything this destination has accepted so far.
    virtual void flush() {}

protected:
    // Receives a finished, decorated line; the text is only valid during the call.
    virtual void output(const LogDetails& details, std::string_view line) = 0;

private:
    friend class Logger;
    struct Pipeline {
        Filters filters;
        Formatters formatters;
        std::array<std::optional<std::string>, kLogLevelCount> levelDescriptions;
    };
    // Read on every line without a lock; every version stays alive until the
    // destination goes (they change only while a configuration runs).
    const Pipeline& pipeline() const { return *current_.load(std::memory_order_acquire); }
    template <class Change>
    void changePipeline(Change&& change);
    void setOwner(const Logger* owner) { owner_.store(owner, std::memory_order_release); }
    void clearOwnerIf(const Logger* owner);

    const std::string identifier_;
    std::atomic<LogLevel> outputLevel_{LogLevel::debug};
    std::atomic<bool> showDate_{true};
    std::atomic<bool> showLevel_{true};
    std::atomic<bool> showLogIdentifier_{false};
    std::atomic<bool> showThreadName_{false};
    std::atomic<bool> showFileName_{true};
    std::atomic<bool> showLineNumber_{true};
    std::atomic<bool> showFunctionName_{true};
    std::atomic<const Logger*> owner_{nullptr};
    std::mutex pipelineMutex_;
    std::vector<std::unique_ptr<const Pipeline>> pipelines_;
    std::atomic<const Pipeline*> current_{nullptr};
};

}  // namespace qvlogging
