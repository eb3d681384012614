#include "RawMessageCheck.h"

#include <strings.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace sip {

namespace {

// Headers the stack's parser reads with its address grammar (full and
// compact names); the start line of a request is read so too.
constexpr const char* kAddressHeaderNames[] = {
    "From",     "To",          "Contact",  "Route", "Record-Route", "Service-Route", "Refer-To",
    "Referred-By", "Diversion", "Reply-To", "P-Preferred-Identity", "Via", "f", "t", "m", "r", "b", "v",
};

bool sameName(std::string_view name, const char* known) {
    const std::size_t length = std::char_traits<char>::length(known);
    return name.size() == length && strncasecmp(name.data(), known, length) == 0;
}

bool isAddressHeaderName(std::string_view name) {
    return std::any_of(std::begin(kAddressHeaderNames), std::end(kAddressHeaderNames),
                       [&](const char* known) { return sameName(name, known); });
}

// Other headers the parser reads with a grammar of their own (about twice
// as slow a byte as a header it keeps as text, such as P-Asserted-Identity).
constexpr const char* kTypedHeaderNames[] = {
    "Call-ID", "i", "CSeq", "Content-Length", "l", "Content-Type", "c", "Content-Disposition", "Content-Encoding",
    "e", "Accept", "Allow", "Allow-Events", "u", "Authorization", "Proxy-Authorization", "WWW-Authenticate",
    "Proxy-Authenticate", "Authentication-Info", "Date", "Event", "o", "Expires", "Max-Forwards", "Privacy",
    "Reason", "Replaces", "Retry-After", "Session-Expires", "x", "Subscription-State", "Supported", "k",
    "Require", "Proxy-Require", "User-Agent", "Server", "Security-Client", "Security-Server", "Security-Verify",
};

// Lines bounded in length: the start line and every header the parser
// reads by a grammar; a text header is bounded by the message alone.
bool isLengthBounded(std::string_view name) {
    return isAddressHeaderName(name) || std::any_of(std::begin(kTypedHeaderNames), std::end(kTypedHeaderNames),
                                                    [&](const char* known) { return sameName(name, known); });
}

bool isRunCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isTokenCharacter(char c) {
    return isRunCharacter(c) || c == '.' || c == '!' || c == '%' || c == '*' || c == '_' || c == '+' || c == '`' ||
           c == '\'' || c == '~';
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The sum of the squares of the runs in `text`, quoted text and parameters
// left out (the parser reads a quoted string, a parameter or a URI header
// in linear time; a parameter lasts until the next address of a list or
// its next URI). An unclosed quote counts as text: the parser then reads it
// as something else.
std::uint64_t runWeight(std::string_view text, bool skipQuoted = true) {
    std::uint64_t weight = 0;
    std::uint64_t run = 0;
    bool inParameters = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isRunCharacter(c)) {
            run += inParameters ? 0 : 1;
            continue;
        }
        weight = saturatingAdd(weight, run * run);
        run = 0;
        if (c == ';' || c == '?') inParameters = true;
        else if (c == ',' || c == '<') inParameters = false;
        if (c != '"' || !skipQuoted) continue;
        std::size_t close = i + 1;
        while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
        if (close >= text.size()) return saturatingAdd(weight, runWeight(text.substr(i + 1), false));
        i = close;
    }
    return saturatingAdd(weight, run * run);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// One header with its folded continuation lines.
struct Header {
    std::string_view line;  // the whole text, without the last line end
    std::string_view name;
    std::string_view value;
};

// The start line and the headers of a block (all of them: the body's
// length may come after the bound on their number).
void splitBlock(std::string_view block, std::string_view& start, std::vector<Header>& headers) {
    std::size_t at = 0;
    bool first = true;
    while (at < block.size()) {
        std::size_t end = block.find('\n', at);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t next = end + 1;
        if (first) {
            start = line;
            first = false;
        } else if (line.empty()) {
            break;
        } else if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            // A folded line belongs to the header above.
            Header& above = headers.back();
            const char* begin = above.line.data();
            above.line = std::string_view(begin, static_cast<std::size_t>(line.data() + line.size() - begin));
            // A line with no colon has no value to extend.
            if (above.value.data()) {
                above.value = std::string_view(above.value.data(),
                                               static_cast<std::size_t>(line.data() + line.size() - above.value.data()));
            }
        } else {
            const std::size_t colon = line.find(':');
            Header header;
            header.line = line;
            header.name = trimmed(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
            header.value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
            headers.push_back(header);
        }
        at = next;
    }
}

// The body length the message announces; nothing when it is not a number.
std::optional<std::uint64_t> contentLength(const std::vector<Header>& headers) {
    for (const Header& header : headers) {
        if (!sameName(header.name, "Content-Length") && !sameName(header.name, "l")) continue;
        const std::string_view digits = trimmed(header.value);
        if (digits.empty() || digits.size() > 10) return std::nullopt;
        std::uint64_t length = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return length;
    }
    return 0;
}

bool bodyLengthFits(std::string_view headerBlock, const std::optional<std::uint64_t>& announced) {
    return announced && *announced <= kMaxSipMessageBytes && headerBlock.size() + *announced <= kMaxSipMessageBytes;
}

// A line of the original kept in the stand-in: short, and its runs within
// what the stand-in has left.
constexpr std::size_t kMaxKeptLine = 1024;

// A line of the original the stand-in may copy: no longer than the line's
// kind allows, and not beginning with a space or a tab (one with no header
// above it to fold into), which would fold into the stand-in's line before
// it.
bool copyable(const Header& header, std::size_t longest) {
    const bool indented = !header.line.empty() && (header.line.front() == ' ' || header.line.front() == '\t');
    return header.line.size() <= longest && !indented;
}

struct StandInBuilder {
    // What the stand-in's own lines weigh stays free.
    std::uint64_t weightLeft = kMaxAddressRunWeight - 2048;
    bool keeps(const Header& header) {
        if (!copyable(header, kMaxKeptLine)) return false;
        const std::uint64_t weight = runWeight(header.value);
        if (weight > weightLeft) return false;
        weightLeft -= weight;
        return true;
    }
};

const Header* firstNamed(const std::vector<Header>& headers, const char* name, const char* compact) {
    for (const Header& header : headers) {
        if (sameName(header.name, name) || (compact && sameName(header.name, compact))) return &header;
    }
    return nullptr;
}

constexpr const char* kNeutralVia = "Via: SIP/2.0/UDP refused.invalid;branch=z9hG4bK-refused-input\r\n";
constexpr const char* kNeutralFrom = "From: <sip:refused@refused.invalid>;tag=refused-input\r\n";
constexpr const char* kNeutralTo = "To: <sip:refused@refused.invalid>\r\n";
constexpr const char* kNeutralCallId = "Call-ID: refused-input@refused.invalid\r\n";

void append(std::string& out, std::string_view line) {
    out.append(line);
    out += "\r\n";
}

// The stand-in of a request: the method, the lines an answer needs where
// they may be kept, neutral ones for the others.
void buildRequestStandIn(std::string_view method, const std::vector<Header>& headers, std::uint64_t bodyLength,
                         RawMessageCheck& check) {
    StandInBuilder builder;
    std::string vias;
    bool everyVia = true;
    for (const Header& header : headers) {
        if (!sameName(header.name, "Via") && !sameName(header.name, "v")) continue;
        everyVia = everyVia && builder.keeps(header);
        if (everyVia) append(vias, header.line);
    }
    // An answer travels back along every Via: without all of them the
    // stand-in is dropped.
    check.answerable = everyVia && !vias.empty();
    std::string& out = check.standIn;
    out.append(method);
    out += " sip:refused.invalid SIP/2.0\r\n";
    out += check.answerable ? vias : std::string(kNeutralVia);
    const Header* from = firstNamed(headers, "From", "f");
    if (from && builder.keeps(*from)) append(out, from->line);
    else out += kNeutralFrom;
    const Header* to = firstNamed(headers, "To", "t");
    if (to && builder.keeps(*to)) append(out, to->line);
    else out += kNeutralTo;
    const Header* callId = firstNamed(headers, "Call-ID", "i");
    if (callId && copyable(*callId, kMaxKeptLine)) append(out, callId->line);
    else out += kNeutralCallId;
    const Header* cseq = firstNamed(headers, "CSeq", nullptr);
    if (cseq && copyable(*cseq, 64)) append(out, cseq->line);
    else (out += "CSeq: 1 ").append(method) += "\r\n";
    out += "Contact: <sip:refused@refused.invalid>\r\nMax-Forwards: 70\r\n";
    out += "Content-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
}

std::string responseStandIn(const std::string& code, std::uint64_t bodyLength) {
    return "SIP/2.0 " + code + " Refused\r\n" + kNeutralVia + kNeutralFrom +
           "To: <sip:refused@refused.invalid>;tag=refused-input\r\n" + kNeutralCallId +
           "CSeq: 1 REFUSED\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
}

// The stand-in of a response (or of a start line that is neither): it
// matches no transaction of the engine and is dropped.
void buildResponseStandIn(std::string_view start, std::uint64_t bodyLength, RawMessageCheck& check) {
    std::string code = "500";
    if (start.size() >= 11 && start.substr(0, 8) == "SIP/2.0 " && std::all_of(start.begin() + 8, start.begin() + 11,
                                                                              [](char c) { return c >= '0' && c <= '9'; })) {
        code = std::string(start.substr(8, 3));
    }
    check.answerable = false;
    check.standIn = responseStandIn(code, bodyLength);
}

}  // namespace

RawMessageCheck checkRawMessage(std::string_view headerBlock, bool bodyPassedOver) {
    RawMessageCheck check;
    std::string_view start;
    std::vector<Header> headers;
    headers.reserve(32);
    splitBlock(headerBlock, start, headers);

    // A request line: a method token, a space, anything, " SIP/2.0".
    const std::size_t space = start.find(' ');
    const std::string_view method = start.substr(0, std::min(space, start.size()));
    check.request = space != std::string_view::npos && !method.empty() && method.size() <= 32 &&
                    std::all_of(method.begin(), method.end(), isTokenCharacter) && start.size() >= 8 &&
                    start.substr(start.size() - 8) == " SIP/2.0";
    const auto announced = contentLength(headers);

    if (headers.size() > kMaxHeaderLines) check.refusal = RawRefusal::tooManyLines;
    else if (!check.request && start.substr(0, std::min<std::size_t>(start.size(), 8)) != "SIP/2.0 ")
        check.refusal = RawRefusal::malformed;
    else if (!bodyLengthFits(headerBlock, announced)) check.refusal = RawRefusal::tooLarge;
    else if (start.size() > kMaxHeaderLineBytes ||
             std::any_of(headers.begin(), headers.end(),
                         [](const Header& header) {
                             return header.line.size() > kMaxHeaderLineBytes && isLengthBounded(header.name);
                         }))
        check.refusal = RawRefusal::lineTooLong;
    else if (std::accumulate(headers.begin(), headers.end(), start.size(), [](std::size_t sum, const Header& header) {
                 return sum + (isLengthBounded(header.name) ? header.line.size() : 0);
             }) > kMaxGrammarBytes)
        check.refusal = RawRefusal::tooMuchToRead;
    else {
        std::uint64_t weight = check.request ? runWeight(start) : 0;
        for (const Header& header : headers) {
            if (weight > kMaxAddressRunWeight) break;
            if (isAddressHeaderName(header.name)) weight = saturatingAdd(weight, runWeight(header.value));
        }
        if (weight > kMaxAddressRunWeight) check.refusal = RawRefusal::addressTooDense;
    }
    if (check.refusal == RawRefusal::none) return check;

    // A body too large or of no readable size is not kept (the caller ends
    // the stream it came on), unless the stream passed over it already.
    const bool bodyFits = bodyLengthFits(headerBlock, announced);
    const std::uint64_t body = bodyFits && !bodyPassedOver ? *announced : 0;
    check.keepsBody = bodyFits || bodyPassedOver;
    if (check.request && check.refusal != RawRefusal::malformed) {
        buildRequestStandIn(method, headers, body, check);
        if (!check.keepsBody) check.answerable = false;
    } else {
        buildResponseStandIn(start, body, check);
    }
    return check;
}

std::optional<std::uint64_t> announcedBodyLength(std::string_view headerBlock) {
    std::string_view start;
    std::vector<Header> headers;
    splitBlock(headerBlock, start, headers);
    return contentLength(headers);
}

std::optional<std::uint64_t> framedBodyLength(std::string_view headerBlock) {
    const auto announced = announcedBodyLength(headerBlock);
    if (!bodyLengthFits(headerBlock, announced)) return std::nullopt;
    return announced;
}

std::string droppedStandIn(std::uint64_t bodyLength) { return responseStandIn("500", bodyLength); }

const char* rawRefusalText(RawRefusal refusal) {
    switch (refusal) {
        case RawRefusal::none: return "accepted";
        case RawRefusal::tooLarge: return "larger than a SIP message needs, or of no readable size";
        case RawRefusal::lineTooLong: return "a header line is too long";
        case RawRefusal::tooManyLines: return "too many header lines";
        case RawRefusal::tooMuchToRead: return "its headers are too large to read";
        case RawRefusal::addressTooDense: return "its addresses hold runs too long to read";
        case RawRefusal::malformed: return "no request or status line";
    }
    return "refused";
}

}  // namespace sip
