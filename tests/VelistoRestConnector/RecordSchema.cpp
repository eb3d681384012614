/*
 * Builds one schema per record type from its compile-time field table, and makes sample, zero and
 * broken JSON bodies by walking such schemas at run time. allRecordSchemas() asks schemaOf() for
 * each type in the record list; buildSchema() then visits the fields, and factsOf() supplies what
 * a member's type says. Nested records go through schemaOf() again, so a type has one shared
 * schema object, held in a function-local static. The body builders use no templates: they switch
 * on the field kind and recurse through the element pointer.
 */
#include "RecordSchema.h"

#include "AllRecords.h"

namespace velisto::testing {

namespace {

template <class R>
const RecordSchema& schemaOf();

// What a member's type says, gathered once per type (not per field).
struct MemberFacts {
    FieldKind kind;
    bool optional;
    std::span<const std::string_view> enumRaws;
    const RecordSchema* (*element)();
    std::string typeName;
};

template <class M>
const MemberFacts& factsOf() {
    using V = typename detail::Optionality<M>::Value;
    static const MemberFacts facts = [] {
        // Starts as a record, so the last branch has only the element to add. The optional flag
        // and the type name come from M, the kind from V, which is M without its optional wrapper.
        MemberFacts f{FieldKind::record, detail::Optionality<M>::optional, {}, nullptr, detail::typeName<M>()};
        if constexpr (std::is_same_v<V, std::string>) {
            f.kind = FieldKind::string;
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
            f.kind = FieldKind::integer;
        } else if constexpr (std::is_same_v<V, bool>) {
            f.kind = FieldKind::boolean;
        } else if constexpr (detail::CodedEnum<V>) {
            f.kind = FieldKind::enumeration;
            f.enumRaws = detail::EnumInfo<V>::raws;
        } else if constexpr (detail::ListOf<V>::list) {
            f.kind = FieldKind::list;
            // Stored as a function and called later by addField(), so gathering the facts of a
            // type builds no nested schema yet.
            f.element = [] { return &schemaOf<typename detail::ListOf<V>::Element>(); };
        } else {
            f.element = [] { return &schemaOf<V>(); };
        }
        return f;
    }();
    return facts;
}

void addField(RecordSchema& schema, std::string_view key, const MemberFacts& facts) {
    FieldSchema field;
    field.key = std::string(key);
    field.typeName = facts.typeName;
    field.kind = facts.kind;
    field.optional = facts.optional;
    field.enumRaws.assign(facts.enumRaws.begin(), facts.enumRaws.end());
    // Calling element() builds the nested schema in full while the outer one is still being built.
    // Records must therefore not contain themselves, directly or through lists: schemaOf() would
    // re-enter the initialisation of its own static.
    field.element = facts.element ? facts.element() : nullptr;
    if (!schema.description.empty()) schema.description += ' ';
    // Has to come before the move below, which takes the field's strings. An id of type Int? and a
    // key of type String give "id:Int? key:String".
    schema.description += field.key + ":" + field.typeName;
    schema.fields.push_back(std::move(field));
}

template <class R>
DecodeOutcome decodeRecordOf(std::string_view body) {
    auto decoded = decode<R>(body);
    if (!decoded) return {decoded.error(), {}};
    auto encoded = encode(decoded.value());
    if (!encoded) return {encoded.error(), {}};
    return {std::nullopt, {encoded.value()}};
}

template <class R>
DecodeOutcome decodeListOf(std::string_view body) {
    auto decoded = decodeList<R>(body);
    if (!decoded) return {decoded.error(), {}};
    DecodeOutcome outcome;
    for (const R& record : decoded.value()) {
        auto encoded = encode(record);
        // One record that cannot be encoded drops the encodings gathered so far, so an outcome
        // never has both an error and encodings. An empty list has neither.
        if (!encoded) return {encoded.error(), {}};
        outcome.encodings.push_back(encoded.value());
    }
    return outcome;
}

template <class R>
RecordSchema buildSchema() {
    RecordSchema schema;
    schema.name = std::string(detail::RecordTable<R>::name);
    schema.decodeRecord = &decodeRecordOf<R>;
    schema.decodeList = &decodeListOf<R>;
    schema.keys = [] { return codingKeys<R>(); };
    schema.findKey = [](std::string_view text) { return codingKey<R>(text); };
    detail::forEachField<R>([&](const auto& f) {
        addField(schema, f.key, factsOf<std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>>());
    });
    return schema;
}

template <class R>
const RecordSchema& schemaOf() {
    static const RecordSchema schema = buildSchema<R>();
    return schema;
}

template <class... R>
std::vector<const RecordSchema*> schemasOf(detail::RecordList<R...>) {
    return {&schemaOf<R>()...};
}

Json sampleValue(const FieldSchema& field, int salt, bool withOptionals) {
    switch (field.kind) {
    case FieldKind::string: {
        // The literal is split after \x9F because the following e is a hex digit and would be read
        // as part of the escape.
        std::string text = "v" + std::to_string(salt) + " \"Gr\xC3\xBC\xC3\x9F" "e\"\\/\n\t\x01";
        // Appended on its own, as a NUL inside the literal would end the C string there.
        text.push_back('\0');
        text += "\xE2\x98\x8E";  // U+260E
        return text;
    }
    case FieldKind::integer: {
        // This is 2^53 + 1. An even salt keeps the magnitude odd, which a double cannot hold at
        // this size, so a detour through double would change it. Salt 1 gives -9007199254740994.
        const std::int64_t magnitude = 9007199254740993LL + salt;
        return salt % 2 == 0 ? magnitude : -magnitude;
    }
    case FieldKind::boolean:
        return salt % 2 == 1;
    case FieldKind::enumeration: {
        const std::size_t count = field.enumRaws.size();
        // The index stays between 1 and count - 1: with four raws and salt 5 it is 4 - 1 - 5 % 3 =
        // 1. At least two raws are required, since count - 1 is the divisor.
        return field.enumRaws[count - 1 - static_cast<std::size_t>(salt) % (count - 1)];
    }
    case FieldKind::record:
        return sampleRecord(*field.element, withOptionals, salt * 3 + 1);
    case FieldKind::list:
        return Json::array({sampleRecord(*field.element, withOptionals, salt * 7 + 1),
                            sampleRecord(*field.element, withOptionals, salt * 7 + 2)});
    }
    return nullptr;
}

Json zeroValue(const FieldSchema& field) {
    switch (field.kind) {
    case FieldKind::string:
        return "";
    case FieldKind::integer:
        return 0;
    case FieldKind::boolean:
        return false;
    case FieldKind::enumeration:
        return field.enumRaws.front();
    case FieldKind::record:
        return zeroRecord(*field.element);
    case FieldKind::list:
        return Json::array();
    }
    return nullptr;
}

}  // namespace

const std::vector<const RecordSchema*>& allRecordSchemas() {
    static const std::vector<const RecordSchema*> schemas = schemasOf(detail::AllRecords{});
    return schemas;
}

Json sampleRecord(const RecordSchema& schema, bool withOptionals, int salt) {
    Json object = Json::object();
    int index = 0;
    for (const FieldSchema& field : schema.fields) {
        // Counts skipped members too, so a member gets the same salt with and without the optional
        // ones. Neighbouring salts differ by one, which alternates flags and integer signs.
        ++index;
        if (field.optional && !withOptionals) continue;
        object[field.key] = sampleValue(field, salt * 31 + index, withOptionals);
    }
    return object;
}

Json zeroRecord(const RecordSchema& schema) {
    Json object = Json::object();
    for (const FieldSchema& field : schema.fields) object[field.key] = zeroValue(field);
    return object;
}

Broken brokenRecord(const RecordSchema& schema) {
    Json body = sampleRecord(schema, true);
    for (const FieldSchema& field : schema.fields) {
        if (!field.optional) {
            body.erase(field.key);
            return {body, {field.key}, CodingErrorKind::keyNotFound};
        }
    }
    // Every member optional: a wrong kind in the first one.
    const FieldSchema& first = schema.fields.front();
    // Only the front of the list is used, so the first entry for a kind must be one that fails as
    // a type mismatch, such as 5 for a text.
    body[first.key] = wrongKinds(first.kind).front();
    return {body, {first.key}, CodingErrorKind::typeMismatch};
}

std::vector<Json> wrongKinds(FieldKind kind) {
    // null is in none of the lists, because an optional member reads it as absent and not as a
    // wrong kind.
    switch (kind) {
    case FieldKind::string:
        return {5, true, Json::object(), Json::array()};
    case FieldKind::integer:
        return {"5", true, Json::object(), Json::array()};
    case FieldKind::boolean:
        return {1, 0, "true", Json::object()};
    case FieldKind::enumeration:
        return {0, true, Json::object(), Json::array()};
    case FieldKind::record:
        return {"x", 5, Json::array(), true};
    case FieldKind::list:
        return {Json::object(), "x", 5};
    }
    return {};
}

}  // namespace velisto::testing
