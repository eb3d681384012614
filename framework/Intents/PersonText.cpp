#include "PersonText.h"

#include "platform/Base64.h"
#include "platform/JsonString.h"

namespace framework::detail {

namespace {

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
    // False on a text that is not UTF-8: the caller then drops the whole
    // person, so what was written of it does not matter.
    bool text(std::string_view name, std::string_view value) {
        return platform::appendJsonString(key(name), value, platform::BadUtf8::Refuse);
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
