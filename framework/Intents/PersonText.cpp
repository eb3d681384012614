#include "PersonText.h"

#include <array>

#include "platform/Base64.h"
#include "platform/Utf8.h"

namespace framework::detail {

namespace {

// A JSON string of valid UTF-8: every byte of a multi-byte sequence is at
// least 0x80, so escaping byte by byte escapes exactly the characters the
// JSON library escapes.
void appendQuoted(std::string& out, std::string_view text) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        out += '\\';
        switch (c) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\b': out += 'b'; break;
        case '\f': out += 'f'; break;
        case '\n': out += 'n'; break;
        case '\r': out += 'r'; break;
        case '\t': out += 't'; break;
        default:
            out += "u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// Writes the members of one object in the order they are given, which the
// callers keep sorted as the JSON library's objects are.
class ObjectText {
public:
    explicit ObjectText(std::string& out) : out_(out) { out_ += '{'; }
    ~ObjectText() { out_ += '}'; }
    ObjectText(const ObjectText&) = delete;
    ObjectText& operator=(const ObjectText&) = delete;

    // `quotedName` is the key as it is written, quotes and colon included
    // (the keys need no escaping): one append a member.
    std::string& key(std::string_view quotedName) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += quotedName;
        return out_;
    }
    bool text(std::string_view name, std::string_view value) {
        if (!platform::isValidUtf8(value)) return false;
        appendQuoted(key(name), value);
        return true;
    }
    bool optionalText(std::string_view name, const std::optional<std::string>& value) {
        return !value || text(name, *value);
    }

private:
    std::string& out_;
    bool first_ = true;
};

bool appendNames(std::string& out, const PersonNameComponents& names) {
    ObjectText object(out);
    return object.optionalText(R"("familyName":)", names.familyName) &&
           object.optionalText(R"("givenName":)", names.givenName) &&
           object.optionalText(R"("middleName":)", names.middleName) &&
           object.optionalText(R"("namePrefix":)", names.namePrefix) &&
           object.optionalText(R"("nameSuffix":)", names.nameSuffix) &&
           object.optionalText(R"("nickname":)", names.nickname);
}

bool appendHandle(std::string& out, const INPersonHandle& handle) {
    ObjectText object(out);
    if (!object.optionalText(R"("label":)", handle.label)) return false;
    object.key(R"("type":)") += std::to_string(static_cast<int>(handle.type));
    return object.optionalText(R"("value":)", handle.value);
}

bool appendPerson(std::string& out, const INPerson& person) {
    ObjectText object(out);
    if (!object.optionalText(R"("contactIdentifier":)", person.contactIdentifier) ||
        !object.optionalText(R"("customIdentifier":)", person.customIdentifier) ||
        !object.text(R"("displayName":)", person.displayName))
        return false;
    if (person.image) object.text(R"("image":)", platform::base64Encode(*person.image));
    if (person.nameComponents && !appendNames(object.key(R"("nameComponents":)"), *person.nameComponents))
        return false;
    return !person.personHandle || appendHandle(object.key(R"("personHandle":)"), *person.personHandle);
}

}  // namespace

bool appendPersonText(std::string& out, const INPerson& person) {
    const std::size_t start = out.size();
    if (appendPerson(out, person)) return true;
    out.resize(start);
    return false;
}

}  // namespace framework::detail
