/*
 * Reads vCard text into address-book records. The text is unfolded into logical lines, each line
 * is parsed into a Property, and readVCards walks through them with at most one card open between
 * BEGIN and END. The property's name decides whether its value is split into components or handed
 * to the number, address or photo helper. Properties with other names are passed over, but a
 * malformed line or a card left open fails the whole input, including cards already finished.
 */
#include "VCardReader.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/Base64.h"

namespace framework::contacts {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only the text is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

// Logical lines: CRLF or LF ends a line; a line starting with a blank or a
// tab continues the previous one.
std::vector<std::string> unfold(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Exactly one blank or tab is removed, so "TEL:12" followed by " 34" becomes "TEL:1234".
        // With no line before it, such a line stands on its own.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            lines.back().append(line.substr(1));
        } else if (!line.empty()) {
            lines.emplace_back(line);
        }
        at = end + 1;
    }
    return lines;
}

// "\n", "\,", "\;" and "\\" in text values.
std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out.push_back(next == 'n' || next == 'N' ? '\n' : next);
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// Components split at unescaped separators, each unescaped.
std::vector<std::string> components(std::string_view value, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Running up to and including the size closes the last part without a separator after it. An
    // empty value gives one empty part.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        // Steps over the escaped character so that it cannot split. With ';' the value "a\;b;c"
        // gives "a;b" and "c".
        if (i < value.size() && value[i] == '\\') {
            ++i;
            continue;
        }
        if (i == value.size() || value[i] == separator) {
            parts.push_back(unescape(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

// The value keeps its backslashes, because components needs them to tell a separator from an
// escaped one; whoever uses the value unescapes it.
struct Property {
    std::string name;                 // upper-case, group removed
    std::vector<std::string> types;   // lower-case TYPE values (and bare 2.1 parameters)
    std::vector<std::string> params;  // other parameters, "NAME=value", as written
    std::string value;
};

// Example: item1.TEL;TYPE="cell,voice";PREF:123 gives the name TEL, the types cell, voice and
// pref, and the value 123. A line without a colon or without a name gives nothing, which
// readVCards reports as an error.
std::optional<Property> parseProperty(std::string_view line) {
    // The value starts at the first colon outside a quoted parameter value.
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    Property property;
    property.value = std::string(line.substr(colon + 1));
    const auto head = line.substr(0, colon);
    std::size_t semicolon = head.find(';');
    std::string_view name = head.substr(0, semicolon);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
    if (name.empty()) return std::nullopt;
    for (char c : name) property.name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    while (semicolon != std::string_view::npos) {
        const std::size_t next = head.find(';', semicolon + 1);
        std::string_view param = head.substr(semicolon + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                         : next - semicolon - 1);
        // Moved on before the continue below, which would otherwise meet the same parameter
        // forever.
        semicolon = next;
        const auto equals = param.find('=');
        if (equals == std::string_view::npos) {
            property.types.push_back(lower(param));
            continue;
        }
        if (lower(param.substr(0, equals)) == "type") {
            std::string values(param.substr(equals + 1));
            // The quotes go first, so that a quoted list such as "cell,voice" splits like an
            // unquoted one.
            values.erase(std::remove(values.begin(), values.end(), '"'), values.end());
            for (const auto& type : components(values, ',')) property.types.push_back(lower(type));
        } else {
            property.params.emplace_back(param);
        }
    }
    return property;
}

// nameValue is the whole parameter in lower case, such as "encoding=b"; only the stored side is
// lowered.
bool hasParam(const Property& property, std::string_view nameValue) {
    return std::any_of(property.params.begin(), property.params.end(),
                       [&](const std::string& p) { return lower(p) == nameValue; });
}

std::optional<std::string> text(const std::string& value) {
    if (value.empty()) return std::nullopt;
    return value;
}

// A photo's bytes: inline base64 (3.0 ENCODING=b) or a data URI (4.0).
// None for a link, an empty value, an oversized or undecodable photo.
std::optional<ContactImage> photo(const Property& property, std::size_t maxBytes) {
    std::string_view value = property.value;
    if (startsWithNoCase(value, "data:")) {
        const auto comma = value.find(',');
        if (comma == std::string_view::npos || value.substr(0, comma).find(";base64") == std::string_view::npos) {
            return std::nullopt;
        }
        value = value.substr(comma + 1);
    } else if (!hasParam(property, "encoding=b") && !hasParam(property, "encoding=base64")) {
        return std::nullopt;
    }
    // Four base64 characters hold three bytes, so the size is estimated before anything is
    // decoded: 4000 characters count as 3000 bytes. Blanks in the value count too.
    if (value.empty() || value.size() / 4 * 3 > maxBytes) return std::nullopt;
    std::string compact;
    compact.reserve(value.size());
    for (char c : value) {
        if (c != ' ' && c != '\t') compact.push_back(c);
    }
    auto bytes = platform::base64Decode(compact);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(*bytes);
}

void addNumber(AddressBookRecord& record, const Property& property) {
    std::string value = unescape(property.value);
    // Removes the four characters of "tel:", so "tel:+4912" is stored as "+4912". A value with
    // nothing after the prefix is dropped by the next line.
    if (startsWithNoCase(value, "tel:")) value.erase(0, 4);
    if (value.empty()) return;
    record.phoneNumbers.push_back({std::move(value), labelTextForTelTypes(property.types)});
}

void addAddress(AddressBookRecord& record, const Property& property) {
    std::string value = unescape(property.value);
    // An X-JABBER value is the bare address, so there is no scheme to look for.
    if (property.name == "X-JABBER") {
        if (!value.empty()) record.instantMessageAddresses.push_back({kInstantMessageServiceJabber, value});
        return;
    }
    // IMPP values are split at the first colon: "xmpp:ann" gives the Jabber service and "ann",
    // "sip:bob" the service "sip" and "bob". Values without a scheme or a user are ignored without
    // an error.
    const auto colon = value.find(':');
    if (colon == std::string::npos) return;
    const std::string scheme = lower(value.substr(0, colon));
    std::string user = value.substr(colon + 1);
    if (user.empty()) return;
    record.instantMessageAddresses.push_back(
        {scheme == "xmpp" || scheme == "jabber" ? std::string(kInstantMessageServiceJabber) : scheme, std::move(user)});
}

}  // namespace

// The order of the tests decides when several types are set: home with fax gives "home fax", home
// with cell gives "mobile". The types must be lower case, as parseProperty leaves them; if none is
// known, the label is empty.
std::string labelTextForTelTypes(const std::vector<std::string>& types) {
    auto has = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    if (has("fax")) return has("home") ? "home fax" : has("work") ? "work fax" : "other fax";
    if (has("pager")) return "pager";
    if (has("iphone")) return "iPhone";
    if (has("cell")) return "mobile";
    if (has("main")) return "main";
    if (has("home")) return "home";
    if (has("work")) return "work";
    if (has("other")) return "other";
    return "";
}

platform::Result<std::vector<AddressBookRecord>> readVCards(std::string_view input, const VCardOptions& options) {
    auto malformed = [](std::string reason) { return platform::Error{EINVAL, std::move(reason)}; };
    if (input.size() > kMaxVCardFileBytes) return malformed("file too large");
    std::vector<AddressBookRecord> records;
    std::optional<AddressBookRecord> card;
    std::size_t lineNumber = 0;
    for (const auto& line : unfold(input)) {
        ++lineNumber;
        auto property = parseProperty(line);
        if (!property) return malformed("line " + std::to_string(lineNumber) + " is no property");
        if (property->name == "BEGIN" && lower(property->value) == "vcard") {
            // Cards cannot be nested; a second BEGIN before END is an error.
            if (card) return malformed("card not ended before line " + std::to_string(lineNumber));
            if (records.size() >= kMaxCardsPerFile) return malformed("too many cards");
            card.emplace();
            continue;
        }
        if (!card) return malformed("line " + std::to_string(lineNumber) + " outside a card");
        if (property->name == "END" && lower(property->value) == "vcard") {
            // A card with no UID, or an empty one, is named after the file and its place, counted
            // from 0: the third card of a.vcf becomes "a.vcf#2". The count has to be taken before
            // the card is added.
            if (card->identifier.empty()) card->identifier = options.fileName + "#" + std::to_string(records.size());
            records.push_back(std::move(*card));
            card.reset();
            continue;
        }
        const std::string& name = property->name;
        if (name == "UID") {
            card->identifier = unescape(property->value);
        } else if (name == "N") {
            // The order is family, given, middle, prefix, suffix. "Doe;Ann;;Dr." sets family,
            // given and prefix; the empty middle part and the absent suffix stay unset.
            const auto parts = components(property->value, ';');
            auto part = [&](std::size_t i) { return i < parts.size() ? text(parts[i]) : std::nullopt; };
            card->name.familyName = part(0);
            card->name.givenName = part(1);
            card->name.middleName = part(2);
            card->name.namePrefix = part(3);
            card->name.nameSuffix = part(4);
        } else if (name == "NICKNAME") {
            const auto parts = components(property->value, ',');
            // Only the first nickname of a list is kept.
            card->name.nickname = parts.empty() ? std::nullopt : text(parts.front());
        } else if (name == "ORG") {
            const auto parts = components(property->value, ';');
            // Only the first component is kept; any that follow are dropped.
            card->organization = parts.empty() ? std::string() : parts.front();
        } else if (name == "TEL") {
            addNumber(*card, *property);
        } else if (name == "IMPP" || name == "X-JABBER") {
            addAddress(*card, *property);
        } else if (name == "PHOTO" && options.withPhotos && card->thumbnail.empty()) {
            if (auto bytes = photo(*property, options.maxPhotoBytes)) card->thumbnail = std::move(*bytes);
        }
    }
    if (card) return malformed("card not ended");
    return records;
}

}  // namespace framework::contacts
