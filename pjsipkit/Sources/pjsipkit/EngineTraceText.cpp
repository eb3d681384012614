#include "EngineTraceText.h"

namespace sip {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A SIP or HTTP request or status line.
bool isStartLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (startsWith(line, "SIP/2.0 ") || startsWith(line, "HTTP/1.")) return true;
    if (line.find(' ') == std::string_view::npos) return false;
    return endsWith(line, " SIP/2.0") || endsWith(line, " HTTP/1.0") || endsWith(line, " HTTP/1.1");
}

// The end of the headers in `dump` (the offset of the empty line's first
// byte), npos when the headers do not end in it.
std::size_t headersEnd(std::string_view dump) {
    for (std::size_t at = dump.find('\n'); at != std::string_view::npos; at = dump.find('\n', at + 1)) {
        std::size_t next = at + 1;
        if (next < dump.size() && dump[next] == '\r') ++next;
        if (next < dump.size() && dump[next] == '\n') return at + 1;
    }
    return std::string_view::npos;
}

std::string notLogged(std::size_t bytes, const char* what) {
    return "[" + std::to_string(bytes) + " bytes" + what + " not logged]";
}

}  // namespace

std::string engineTraceWithoutBodies(std::string_view line) {
    const std::size_t newline = line.find('\n');
    if (newline == std::string_view::npos) return std::string(line);
    std::string_view dump = line.substr(newline + 1);
    std::string out(line.substr(0, newline + 1));
    std::size_t leading = 0;
    while (leading < dump.size() && (dump[leading] == '\r' || dump[leading] == '\n')) ++leading;
    const std::string_view message = dump.substr(leading);
    if (message.empty()) return std::string(line);
    if (!isStartLine(message.substr(0, message.find('\n')))) {
        out += notLogged(message.size(), "");
        return out;
    }
    const std::size_t end = headersEnd(message);
    if (end == std::string_view::npos) {
        out.append(dump);
        return out;
    }
    out.append(dump.substr(0, leading + end));
    std::size_t body = end;
    if (body < message.size() && message[body] == '\r') ++body;
    if (body < message.size() && message[body] == '\n') ++body;
    // The empty line that ends the headers stays, as in the message.
    out.append(message.substr(end, body - end));
    if (body < message.size()) out += notLogged(message.size() - body, " after the headers");
    return out;
}

}  // namespace sip
