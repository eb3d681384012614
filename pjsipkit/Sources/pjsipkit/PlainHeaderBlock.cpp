#include "PlainHeaderBlock.h"

#include "PlainHeader.h"

#include <belle-sip/belle-sip.h>

#include <cstring>
#include <string>

namespace sip {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kVersion = "SIP/2.0";

// The characters of a token in the stack's grammar: letters, digits and
// - _ . ! ~ * ' ( ) % + `.
bool isTokenChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("-_.!~*'()%+`", c) != nullptr;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::size_t tokenLength(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && isTokenChar(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

bool allDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Whether `text` holds "SIP/" in any case: the stack's grammar looks for its
// version there, and a request line whose address holds it is not read as
// the address alone would be (the stack makes no message of it).
bool holdsVersionMark(std::string_view text) {
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if ((text[i] | 0x20) == 's' && (text[i + 1] | 0x20) == 'i' && (text[i + 2] | 0x20) == 'p' && text[i + 3] == '/')
            return true;
    }
    return false;
}

// An address of a request line: one of the plain shape, made directly, or
// printable characters without a space, which the stack's address parse
// reads whole (what it writes back is what was written: nothing passed
// over, nothing changed).
belle_sip_uri_t* requestAddress(std::string_view text) {
    if (!(text.starts_with("sip:") || text.starts_with("sips:")) || holdsVersionMark(text)) return nullptr;
    if (belle_sip_uri_t* plain = parsePlainUri(text)) {
        belle_sip_object_ref(plain);
        return plain;
    }
    for (const char c : text)
        if (c <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return nullptr;
    const std::string owned(text);
    belle_sip_uri_t* uri = belle_sip_uri_parse(owned.c_str());
    if (!uri) return nullptr;
    belle_sip_object_ref(uri);
    char* written = belle_sip_uri_to_string(uri);
    const bool whole = written && owned == written;
    belle_sip_free(written);
    if (whole) return uri;
    belle_sip_object_unref(uri);
    return nullptr;
}

belle_sip_message_t* startLineMessage(std::string_view line) {
    if (line.starts_with(kVersion)) {
        // "SIP/2.0 NNN reason"
        if (line.size() < kVersion.size() + 6 || line[kVersion.size()] != ' ') return nullptr;
        const std::string_view code = line.substr(kVersion.size() + 1, 3);
        const std::string_view rest = line.substr(kVersion.size() + 4);
        if (!allDigits(code) || rest.size() < 2 || rest[0] != ' ') return nullptr;
        const std::string reason(rest.substr(1));
        belle_sip_response_t* response = belle_sip_response_new();
        belle_sip_response_set_status_code(response, (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
        belle_sip_response_set_reason_phrase(response, reason.c_str());
        return BELLE_SIP_MESSAGE(response);
    }
    // "METHOD sip:uri SIP/2.0"
    const std::size_t method = tokenLength(line);
    if (method == 0 || method >= line.size() || line[method] != ' ') return nullptr;
    const std::size_t suffix = kVersion.size() + 1;
    if (line.size() < method + 1 + suffix || !line.ends_with(kVersion) || line[line.size() - suffix] != ' ')
        return nullptr;
    belle_sip_uri_t* uri = requestAddress(line.substr(method + 1, line.size() - suffix - method - 1));
    if (!uri) return nullptr;
    belle_sip_request_t* request = belle_sip_request_new();
    belle_sip_request_set_method(request, std::string(line.substr(0, method)).c_str());
    belle_sip_request_set_uri(request, uri);
    belle_sip_object_unref(uri);
    return BELLE_SIP_MESSAGE(request);
}

// One header line "Name: value": whether it has the plain shape, and its
// name and value as the stack's grammar cuts them (the spaces after the
// colon skipped, the rest of the line kept, trailing spaces included).
bool cutHeaderLine(std::string_view line, std::string& name, std::string& value) {
    const std::size_t nameLength = tokenLength(line);
    if (nameLength == 0 || nameLength >= line.size() || line[nameLength] != ':') return false;
    std::size_t start = nameLength + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    if (start == line.size()) return false;
    for (std::size_t i = start; i < line.size(); ++i)
        if (isControl(static_cast<unsigned char>(line[i]))) return false;
    name.assign(line.substr(0, nameLength));
    value.assign(line.substr(start));
    return true;
}

}  // namespace

belle_sip_message_t* parsePlainHeaderBlock(std::string_view block, std::size_t* messageLength) {
    // The block ends in its one empty line; a NUL or a lone line break
    // anywhere is not the plain shape.
    const std::size_t end = block.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 != block.size()) return nullptr;
    const std::size_t firstEnd = block.find(kLineEnd);
    for (std::size_t i = 0; i < firstEnd; ++i)
        if (isControl(static_cast<unsigned char>(block[i]))) return nullptr;
    belle_sip_message_t* message = startLineMessage(block.substr(0, firstEnd));
    // Unowned, as the stack's parse hands its message over: an unref ends
    // it, the caller's ref keeps it.
    if (!message) return nullptr;
    std::string name;
    std::string value;
    std::size_t at = firstEnd + kLineEnd.size();
    bool plain = at < block.size() - kLineEnd.size();
    while (plain && at < block.size() - kLineEnd.size()) {
        const std::size_t lineEnd = block.find(kLineEnd, at);
        plain = cutHeaderLine(block.substr(at, lineEnd - at), name, value);
        at = lineEnd + kLineEnd.size();
        if (!plain) break;
        // A header the stack's header parse refuses is left out, as its own
        // parse of the block leaves it out; a line of several values comes
        // as a chain.
        belle_sip_header_t* header = parsePlainHeader(name, value);
        if (!header) header = stacksOwnHeaderParse(name.c_str(), value.c_str());
        while (header) {
            belle_sip_header_t* next = belle_sip_header_get_next(header);
            belle_sip_message_add_header(message, header);
            header = next;
        }
    }
    if (!plain) {
        belle_sip_object_unref(message);
        return nullptr;
    }
    if (messageLength) *messageLength = block.size();
    return message;
}

}  // namespace sip
