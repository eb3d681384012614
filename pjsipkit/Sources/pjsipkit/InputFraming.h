#pragma once
// Follows one connection's input message by message, as the engine's SIP
// stack reads it, before the stack sees it. Between two messages the stack
// searches what came for the start of the next one, in time that grows with
// the square of the bytes it searches (a few kilobytes of stray letters hold
// it a tenth of a second, sixty a few seconds). Here every byte is looked at
// once: between messages only line ends and blanks are handed on, a first
// line is held back until it is whole and handed on only when it is a
// request or status line the stack takes at once, and a few stray lines are
// passed over; past that the input is refused and nothing more of it is
// handed on (the caller ends the connection). A header block is handed on
// as it comes, and its body as long as the block announces: the body length
// of each block is kept for the parse of that block to keep in step with.
// On a stream, a body that would make its message larger than a SIP message
// is passed over, not handed on, and the stream goes on after it (the parse
// refuses its block then); a datagram cannot hold it, and is refused.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sip {

class InputFraming {
public:
    enum class Carrier { stream, datagram };
    enum class Refusal {
        none,
        strayBytes,      // more bytes in front of a message than a peer sends by mistake
        firstLineTooLong,// an unfinished first line longer than any request's
        headersTooLarge, // a header block larger than a SIP message
        nulInHeaders,    // a NUL byte in a start line or header block
        unframed,        // a header block whose body length does not read, or is too large to pass over
    };

    // Stray bytes passed over in front of one message.
    static constexpr std::size_t kMaxStrayBytes = 256;
    // The largest body passed over on a stream: a longer one would hold back
    // what follows it on the connection longer than a peer that means well
    // ever sends, and is refused instead.
    static constexpr std::uint64_t kMaxPassedOverBody = 16 * 1024 * 1024;

    explicit InputFraming(Carrier carrier = Carrier::stream) : carrier_(carrier) {}

    // Takes what came and appends to `out` what the stack may read of it
    // (with a first line held back before); refused input hands on nothing
    // from the point of its refusal.
    Refusal take(std::string_view received, std::string& out);

    // Bytes held back (an unfinished first line).
    std::size_t held() const { return line_.size(); }
    // Stray bytes passed over since the last call.
    std::size_t takePassedOver() { return std::exchange(passedOver_, 0); }
    bool refused() const { return state_ == State::refused; }
    // Whether the input was refused between two messages, so that a new
    // datagram can start afresh.
    bool refusedBetweenMessages() const { return refused() && refusedBetween_; }
    void startAfresh();
    // Refuses the input as stray: a first line held back while the reader
    // has no room left for it (what is in front of it is all blanks).
    Refusal refuseHeldLine() { return refuse(Refusal::strayBytes); }

    // The body length announced by the next header block handed on, in the
    // order the blocks were handed on; nothing inside the optional when it
    // did not read (the input was refused after that block). A body passed
    // over is handed on as none, its length in `passedOver`.
    struct Block {
        std::optional<std::uint64_t> bodyLength;
        std::uint64_t passedOver = 0;
    };
    std::optional<Block> takeBlock();

private:
    enum class State { between, firstLine, headers, body, passingOver, refused };
    Refusal refuse(Refusal why);
    bool firstLineEnded(std::string& out);
    Refusal headersEnded();

    Carrier carrier_;
    State state_ = State::between;
    bool refusedBetween_ = false;
    std::string line_;   // the first line so far, held back
    std::string block_;  // the header block so far, handed on
    std::uint64_t bodyLeft_ = 0;
    std::size_t stray_ = 0;
    std::size_t passedOver_ = 0;
    std::deque<Block> blocks_;
};

// Whether `line` (without its line end) is a request or status line as the
// stack finds one at once: a method token of at most 16 characters, a
// space, a request URI, a space, "SIP/2.0"; or "SIP/2.0", a space and a
// three-digit code.
bool isPromptStartLine(std::string_view line);

}  // namespace sip
