#pragma once
// The check of a received SIP message on its raw bytes, before the engine's
// SIP stack parses it. The stack's generated parser takes time that grows
// with the square of a run of letters, digits and hyphens in a URI's user or
// host part (a host part of 500 letters holds it a quarter of a second, one
// of 6 000 letters many seconds), and about linear time in everything else.
// The check bounds what the parser may meet: the message's size, the number
// of header lines, the length of each line the parser reads by a grammar
// and of all of them (a header it keeps as text, such as
// P-Asserted-Identity, is bounded by the message's size alone), and the sum
// of the squares of such runs in the lines it reads as addresses. One pass over the
// bytes, no regular expression, no allocation beyond the stand-in.
//
// A refused message is replaced by a stand-in the stack parses quickly: it
// keeps the framing (the original Content-Length, or none for a body its
// stream passed over), the method, and the
// lines a response needs (Via, From, To, Call-ID, CSeq) where they pass
// the same bounds, with neutral values for the others. The stand-in tells
// whether a refusal can be answered: only when every Via line was kept,
// since the answer travels back along them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sip {

enum class RawRefusal {
    none,
    tooLarge,        // larger than a SIP message needs, or a body length that does not read
    lineTooLong,     // a line the parser reads by a grammar, longer than any a request needs
    tooManyLines,    // more header lines than any request carries
    tooMuchToRead,   // more bytes in lines read by a grammar than any request carries
    addressTooDense, // address runs the parser would take too long over
    malformed,       // no start line to make a message of
};

// Bounds a message must stay within.
inline constexpr std::size_t kMaxSipMessageBytes = 64 * 1024;
inline constexpr std::size_t kMaxHeaderLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 256;
// All lines read by a grammar together (two hundred Vias take 11 KiB).
inline constexpr std::size_t kMaxGrammarBytes = 16 * 1024;
// Sum over the address lines of the square of each run of letters, digits
// and hyphens outside quoted text and parameters: 16 384 is one run of
// 128, four host labels of 63; a call through a proxy weighs a few hundred.
inline constexpr std::uint64_t kMaxAddressRunWeight = 16 * 1024;

struct RawMessageCheck {
    RawRefusal refusal = RawRefusal::none;
    bool request = false;
    // A refused message: whether a response can be formed for it.
    bool answerable = false;
    // A refused message: whether the stream it came on stays in step after
    // it (its stand-in keeps its body, or the stream passed over the body);
    // when not (too large, or no readable length) the stream is out of step.
    bool keepsBody = true;
    // A refused message: the header block (ending in an empty line) to
    // parse in place of the original.
    std::string standIn;
};

// `headerBlock` holds the start line and the headers up to and including
// the empty line that ends them, as the stack cuts them from its input (a
// datagram cannot be larger than the stream's bound, so one bound serves
// both). `bodyPassedOver`: the stream passed over the message's body, too
// large to hand on, and goes on after it (InputFraming.h); the stand-in
// then announces no body and keeps its answer.
RawMessageCheck checkRawMessage(std::string_view headerBlock, bool bodyPassedOver = false);

// The length of the body that follows `headerBlock` in its stream, as the
// check reads it (the first Content-Length, none meaning 0); nothing when
// it does not read as a number or the message would be larger than a SIP
// message needs, so that the stream cannot be followed past the block.
std::optional<std::uint64_t> framedBodyLength(std::string_view headerBlock);

// The body length `headerBlock` announces, however large (the first
// Content-Length, none meaning 0); nothing when it does not read as a number.
std::optional<std::uint64_t> announcedBodyLength(std::string_view headerBlock);

// A header block the stack parses quickly into a message that matches
// nothing and is dropped, announcing `bodyLength` bytes of body: the stand-in
// of a message whose parse did not keep its stream in step.
std::string droppedStandIn(std::uint64_t bodyLength);

const char* rawRefusalText(RawRefusal refusal);

}  // namespace sip
