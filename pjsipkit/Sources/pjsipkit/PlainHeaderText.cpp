#include "PlainHeaderText.h"

#include <algorithm>
#include <cstring>

namespace sip::plain {
namespace {

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isAlnum(unsigned char c) { return isLetter(c) || isDigit(c); }

bool isWordChar(unsigned char c) { return isAlnum(c) || (c != '\0' && std::strchr("-_.!~*+", c) != nullptr); }

bool isHostChar(unsigned char c) { return isAlnum(c) || c == '-' || c == '.'; }

// Reads the characters `accepts` takes from `text` at `at`.
template <class Accepts>
std::string_view take(std::string_view text, std::size_t& at, Accepts accepts) {
    const std::size_t start = at;
    while (at < text.size() && accepts(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
}

// Whether every character of `text` is one `accepts` takes.
template <class Accepts>
bool allOf(std::string_view text, Accepts accepts) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return accepts(static_cast<unsigned char>(c)); });
}

// ";name=value" and ";flag", each name once.
bool cutParameters(std::string_view text, std::size_t& at, Parameters& into) {
    while (at < text.size() && text[at] == ';') {
        ++at;
        Parameter parameter;
        parameter.name = take(text, at, isWordChar);
        if (parameter.name.empty() || into.count == kMostParameters) return false;
        if (at < text.size() && text[at] == '=') {
            ++at;
            parameter.value = take(text, at, isWordChar);
            if (parameter.value->empty()) return false;
        }
        for (std::size_t i = 0; i < into.count; ++i)
            if (into.items[i].name.size() == parameter.name.size() &&
                strncasecmp(into.items[i].name.data(), parameter.name.data(), parameter.name.size()) == 0)
                return false;
        into.items[into.count++] = parameter;
    }
    return true;
}

bool isNumber(std::string_view text) { return !text.empty() && allOf(text, isDigit); }

// Whether `each` takes every part of `text` between dots (an empty one
// too), with whether it is the last.
template <class Each>
bool allDotted(std::string_view text, Each each) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const bool last = dot == std::string_view::npos;
        if (!each(text.substr(start, last ? std::string_view::npos : dot - start), last)) return false;
        if (last) return true;
        start = dot + 1;
    }
}

// Four numbers of one to three digits, as the stack reads an IPv4 address.
bool isFourNumbers(std::string_view text) {
    std::size_t count = 0;
    return allDotted(text, [&](std::string_view number, bool last) {
        return isNumber(number) && number.size() <= 3 && ++count <= 4 && (!last || count == 4);
    });
}

// Four numbers, or names of letters, digits and single hyphens (none at a
// name's edge) whose last has two characters or more: the stack's grammar
// reads a last name of one character, and some names with two hyphens in a
// row, as no host.
bool isPlainHost(std::string_view host) {
    if (isFourNumbers(host)) return true;
    if (host.find("--") != std::string_view::npos) return false;
    return allDotted(host, [](std::string_view name, bool last) {
        return !name.empty() && name.front() != '-' && name.back() != '-' && (!last || name.size() >= 2);
    });
}

// ":port" if there is one: one to five digits without a leading zero, up
// to 65535 (the stack reads others as no port or as another).
bool cutPort(std::string_view text, std::size_t& at, int& port) {
    if (at == text.size() || text[at] != ':') return true;
    ++at;
    const std::string_view digits = take(text, at, isDigit);
    if (digits.empty() || digits.size() > 5 || digits.front() == '0') return false;
    for (const char digit : digits) port = port * 10 + (digit - '0');
    return port <= 65535;
}

}  // namespace

bool cutUri(std::string_view text, std::size_t& at, bool withParameters, Address& address) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("sips:")) {
        address.secure = true;
        at += 5;
    } else if (rest.starts_with("sip:")) {
        at += 4;
    } else {
        return false;
    }
    const std::string_view first = take(text, at, isWordChar);
    if (at < text.size() && text[at] == '@') {
        ++at;
        if (first.empty()) return false;
        address.user = first;
        address.host = take(text, at, isHostChar);
    } else {
        // No user: what was read is the host's start.
        at -= first.size();
        address.host = take(text, at, isHostChar);
    }
    if (!isPlainHost(address.host) || !cutPort(text, at, address.port)) return false;
    return !withParameters || cutParameters(text, at, address.uriParameters);
}

bool cutAddress(std::string_view text, std::size_t& at, Bare bare, Address& address) {
    if (at < text.size() && text[at] == '"') {
        const std::size_t close = text.find('"', at + 1);
        if (close == std::string_view::npos || close == at + 1) return false;
        for (std::size_t i = at + 1; i < close; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7f || c == '\\') return false;
        }
        address.display = text.substr(at + 1, close - at - 1);
        at = close + 1;
        while (at < text.size() && text[at] == ' ') ++at;
        if (at == text.size() || text[at] != '<') return false;
    }
    if (at < text.size() && text[at] == '<') {
        ++at;
        if (!cutUri(text, at, true, address) || at == text.size() || text[at] != '>') return false;
        ++at;
        return cutParameters(text, at, address.parameters);
    }
    if (bare == Bare::none || !cutUri(text, at, false, address)) return false;
    return cutParameters(text, at, bare == Bare::headerParameters ? address.parameters : address.uriParameters);
}

bool cutVia(std::string_view text, std::size_t& at, Via& via) {
    constexpr std::string_view kProtocol = "SIP/2.0/";
    if (!text.substr(at).starts_with(kProtocol)) return false;
    at += kProtocol.size();
    via.transport = take(text, at, isLetter);
    if (via.transport.empty() || at == text.size() || text[at] != ' ') return false;
    ++at;
    via.host = take(text, at, isHostChar);
    if (!isPlainHost(via.host) || !cutPort(text, at, via.port) || !cutParameters(text, at, via.parameters))
        return false;
    Parameters& list = via.parameters;
    for (std::size_t i = 0; i < list.count; ++i) {
        const Parameter& parameter = list.items[i];
        // The stack's grammar reads any name that begins so as "received".
        if (parameter.name.size() < 8 || strncasecmp(parameter.name.data(), "received", 8) != 0) continue;
        if (parameter.name != "received" || !parameter.value || !isFourNumbers(*parameter.value)) return false;
        via.received = parameter.value;
        for (std::size_t j = i + 1; j < list.count; ++j) list.items[j - 1] = list.items[j];
        --list.count;
        break;
    }
    return true;
}

bool cutWorded(std::string_view value, Worded& worded) {
    std::size_t at = 0;
    worded.word = take(value, at, isWordChar);
    return !worded.word.empty() && cutParameters(value, at, worded.parameters) && at == value.size();
}

bool cutMediaType(std::string_view value, MediaType& media) {
    std::size_t at = 0;
    media.type = take(value, at, isWordChar);
    if (media.type.empty() || at == value.size() || value[at] != '/') return false;
    ++at;
    media.subtype = take(value, at, isWordChar);
    return !media.subtype.empty() && cutParameters(value, at, media.parameters) && at == value.size();
}

std::optional<int> plainNumber(std::string_view text) {
    if (text.size() > 9 || !isNumber(text)) return std::nullopt;
    int number = 0;
    for (const char digit : text) number = number * 10 + (digit - '0');
    return number;
}

bool isPlainCallId(std::string_view value) {
    const auto isIdChar = [](unsigned char c) { return isWordChar(c) || c == '%'; };
    const std::size_t at = value.find('@');
    const std::string_view id = value.substr(0, at);
    if (id.empty() || !allOf(id, isIdChar)) return false;
    if (at == std::string_view::npos) return true;
    const std::string_view host = value.substr(at + 1);
    return !host.empty() && allOf(host, isIdChar);
}

std::optional<Sequence> cutSequence(std::string_view value) {
    const std::size_t space = value.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto number = plainNumber(value.substr(0, space));
    const std::string_view method = value.substr(space + 1);
    if (!number || method.empty() || !allOf(method, isLetter)) return std::nullopt;
    return Sequence{*number, method};
}

}  // namespace sip::plain
