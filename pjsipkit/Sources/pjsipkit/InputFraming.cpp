/*
 * Runs a state machine over input that may be cut at any byte: blanks, a held first line, headers,
 * then a body that is copied or dropped, and back to blanks. The state and partial text live in
 * the object, so each take() resumes where the last one stopped. Each finished header block queues
 * one entry for takeBlock(), in order. A refusal stops everything until startAfresh().
 */
#include "InputFraming.h"

#include "RawMessageCheck.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sip {

namespace {

bool isBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// The characters of a token as the stack's search reads a method.
bool isMethodCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::strchr("-.!%*_+`'~", c) != nullptr;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isPromptStartLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kVersion = "SIP/2.0";
    // The code sits at offsets 8 to 10, so "SIP/2.0 200" with its 11 characters is enough. A
    // fourth digit fails, because only a space may follow the code.
    if (line.substr(0, 8) == "SIP/2.0 ") {
        return line.size() >= 11 && isDigit(line[8]) && isDigit(line[9]) && isDigit(line[10]) &&
               (line.size() == 11 || line[11] == ' ');
    }
    const std::size_t space = line.find(' ');
    // The space's offset is the method's length. In "INVITE sip:a@b SIP/2.0" it is 6, the URI is
    // the next 7 characters, and the remainder must equal the version exactly, so a trailing blank
    // fails.
    if (space == 0 || space == std::string_view::npos || space > 16) return false;
    if (!std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(space), isMethodCharacter)) return false;
    const std::string_view rest = line.substr(space + 1);
    const std::size_t second = rest.find(' ');
    if (second == 0 || second == std::string_view::npos) return false;
    const std::string_view uri = rest.substr(0, second);
    if (std::any_of(uri.begin(), uri.end(), [](char c) { return isBlank(c) || c == '\0'; })) return false;
    return rest.substr(second + 1) == kVersion;
}

// The queued blocks and the passed-over count are kept: they belong to input already dealt with,
// and the caller can still collect them.
void InputFraming::startAfresh() {
    state_ = State::between;
    refusedBetween_ = false;
    line_.clear();
    block_.clear();
    bodyLeft_ = 0;
    stray_ = 0;
}

InputFraming::Refusal InputFraming::refuse(Refusal why) {
    // Must be read before the state is overwritten in the next step.
    refusedBetween_ = state_ == State::between || state_ == State::firstLine;
    state_ = State::refused;
    line_.clear();
    block_.clear();
    return why;
}

std::optional<InputFraming::Block> InputFraming::takeBlock() {
    if (blocks_.empty()) return std::nullopt;
    Block block = blocks_.front();
    blocks_.pop_front();
    return block;
}

// A whole first line in `line_` (its line end included): handed on as the
// start of a message, or passed over as stray.
bool InputFraming::firstLineEnded(std::string& out) {
    std::string_view line(line_);
    line.remove_suffix(1);
    if (isPromptStartLine(line)) {
        out += line_;
        // The block starts with the first line and its line end, so an empty line directly after
        // it already completes the headers.
        block_ = std::move(line_);
        line_.clear();
        stray_ = 0;
        state_ = State::headers;
        return true;
    }
    // `stray_` adds up over successive lines until a start line clears it: lines of 100, 100 and
    // 57 bytes make 257 and refuse the input at the third. `passedOver_` is a separate count that
    // the caller drains.
    stray_ += line_.size();
    passedOver_ += line_.size();
    line_.clear();
    state_ = State::between;
    return stray_ <= kMaxStrayBytes;
}

// The header block in `block_` has ended: what follows it is its body, handed
// on, passed over, or not to be followed.
InputFraming::Refusal InputFraming::headersEnded() {
    const auto length = framedBodyLength(block_);
    const auto tooLarge = length || carrier_ != Carrier::stream ? std::nullopt : announcedBodyLength(block_);
    block_.clear();
    if (tooLarge && *tooLarge <= kMaxPassedOverBody) {
        blocks_.push_back({0, *tooLarge});
        bodyLeft_ = *tooLarge;
        state_ = State::passingOver;
        return Refusal::none;
    }
    // Queued before any refusal, since the headers have already been handed on and their parse
    // needs an entry to match.
    blocks_.push_back({length});
    if (!length) {
        // The stack takes the block alone: it waits for a new message then.
        state_ = State::between;
        // refuse() sees the state set just above, so this counts as a refusal between messages.
        return refuse(Refusal::unframed);
    }
    bodyLeft_ = *length;
    state_ = bodyLeft_ > 0 ? State::body : State::between;
    return Refusal::none;
}

InputFraming::Refusal InputFraming::take(std::string_view received, std::string& out) {
    std::size_t at = 0;
    while (at < received.size()) {
        switch (state_) {
            // A refusal is returned once, by the call that meets it; later calls drop their input
            // and return none, so callers rely on refused().
            case State::refused: return Refusal::none;
            case State::between: {
                const char c = received[at];
                if (isBlank(c)) {
                    out += c;
                    ++at;
                } else {
                    // The byte is not consumed here; the next turn of the loop reads it as part of
                    // the first line.
                    state_ = State::firstLine;
                }
                break;
            }
            case State::firstLine: {
                const std::size_t end = received.find('\n', at);
                const std::size_t stop = end == std::string_view::npos ? received.size() : end + 1;
                const std::string_view part = received.substr(at, stop - at);
                if (part.find('\0') != std::string_view::npos) return refuse(Refusal::nulInHeaders);
                line_.append(part);
                at = stop;
                if (line_.size() > kMaxHeaderLineBytes) return refuse(Refusal::firstLineTooLong);
                if (end != std::string_view::npos && !firstLineEnded(out)) return refuse(Refusal::strayBytes);
                break;
            }
            case State::headers: {
                // The block ends at the first empty line after a CRLF, as
                // the stack looks for it (from its start line on).
                std::size_t stop = at;
                bool ended = false;
                while (stop < received.size()) {
                    const char c = received[stop++];
                    if (c == '\0') return refuse(Refusal::nulInHeaders);
                    block_ += c;
                    // The comparison runs on the collected block, not on `received`, so an empty
                    // line split across two calls is still found.
                    if (c == '\n' && block_.size() >= 4 && block_.compare(block_.size() - 4, 4, "\r\n\r\n") == 0) {
                        ended = true;
                        break;
                    }
                }
                out.append(received.substr(at, stop - at));
                at = stop;
                if (!ended) {
                    if (block_.size() > kMaxSipMessageBytes) return refuse(Refusal::headersTooLarge);
                    break;
                }
                if (const Refusal refusal = headersEnded(); refusal != Refusal::none) return refusal;
                break;
            }
            case State::body:
            case State::passingOver: {
                // The minimum is taken in 64 bits before narrowing. With 10 bytes left and 4
                // received, 4 are taken and 6 wait for the next call; with more received than
                // left, the rest is read as the next message.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, received.size() - at));
                if (state_ == State::body) out.append(received.substr(at, n));
                at += n;
                bodyLeft_ -= n;
                if (bodyLeft_ == 0) state_ = State::between;
                break;
            }
        }
    }
    return Refusal::none;
}

}  // namespace sip
