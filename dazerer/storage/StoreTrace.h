#pragma once
// The entry and exit lines of a store call at the debugging level: the
// function's name and the entry text ("<function> -->") when the call
// starts, and the function's name, the exit text and the code it noted
// ("<function> <-- 101") when it returns. A way out that noted nothing writes
// no exit line, as the calls never wrote one there. Internal to the stores.

#include "SqlStatement.h"
#include "dazerer/Logger.h"

#include <atomic>
#include <cstdint>

namespace duzi {

class StoreTrace {
public:
    explicit StoreTrace(const char* function, const char* entered = " -->", const char* left = " <-- ")
        : function_(function), left_(left)
    {
        LOGGER(DEBUGGING, function_, entered);
    }
    ~StoreTrace()
    {
        if (exit_ == Exit::WithCode) {
            LOGGER(DEBUGGING, function_, left_, code_);
        } else if (exit_ == Exit::TextOnly) {
            LOGGER(DEBUGGING, function_, left_);
        }
    }
    StoreTrace(const StoreTrace&) = delete;
    StoreTrace& operator=(const StoreTrace&) = delete;

    // The exit line shows code; returned for "return trace.leave(code);".
    template <typename Code>
    Code leave(Code code)
    {
        code_ = static_cast<int64_t>(code);
        exit_ = Exit::WithCode;
        return code;
    }
    int32_t leave(const std::atomic<int32_t>& code) { return leave(code.load()); }
    // The exit line has this text in place of the one given at the start.
    template <typename Code>
    Code leave(const char* left, Code code)
    {
        left_ = left;
        return leave(code);
    }
    int32_t leave(const char* left, const std::atomic<int32_t>& code) { return leave(left, code.load()); }
    // The exit line is the exit text alone.
    void leave() { exit_ = Exit::TextOnly; }
    // The exit line is this text alone.
    void leaveSaying(const char* text)
    {
        left_ = text;
        leave();
    }

private:
    enum class Exit { None, WithCode, TextOnly };
    const char* function_;
    const char* left_;
    int64_t code_ = 0;
    Exit exit_ = Exit::None;
};

// The name and the entry and exit texts of a call's trace lines, as
// StoreTrace takes them; a bare name has the usual texts.
struct TraceWords {
    TraceWords(const char* function, const char* entered = " -->", const char* left = " <-- ")
        : function(function), entered(entered), left(left)
    {
    }
    const char* function;
    const char* entered;
    const char* left;
};

// The wrapper of one statement that reads no row: traces the call in its
// words, runs sql once with args (any failure to onFailure), keeps the code
// as the store's last and returns it.
template <typename LastCode, typename OnFailure, typename... Args>
int32_t traceOnce(const TraceWords& words, LastCode& lastCode, StatementCache* cache, sqlite3* db,
                  const OnFailure& onFailure, const char* sql, const Args&... args)
{
    StoreTrace trace(words.function, words.entered, words.left);
    const int32_t result = lastCode = runOnce(cache, db, onFailure, sql, args...);
    return trace.leave(result);
}

} // namespace duzi
