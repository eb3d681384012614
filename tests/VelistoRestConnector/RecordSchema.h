#pragma once
// Every record's field table as plain data, with its coder behind function
// pointers, so that tests and the fuzz driver walk all records with ordinary
// loops (compiled once) instead of per-field templates. Also builds valid
// and broken sample bodies from a table alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelistoRestConnector/dto/CodingError.h"

namespace velisto::testing {

using Json = nlohmann::ordered_json;
using Path = std::vector<std::string>;

enum class FieldKind { string, integer, boolean, enumeration, record, list };

struct RecordSchema;

struct FieldSchema {
    std::string key;
    std::string typeName;  // as in the key-set descriptions: String, Int?, [CallInfoDTO] ...
    FieldKind kind = FieldKind::string;
    bool optional = false;
    std::vector<std::string> enumRaws;        // enumeration: its raw strings
    const RecordSchema* element = nullptr;    // record or list: the nested record
};

// What decoding a body gave: the error, or the encoding of each decoded
// record (one for a record body, one per element for a list body).
struct DecodeOutcome {
    std::optional<CodingError> error;
    std::vector<std::string> encodings;
};

struct RecordSchema {
    std::string name;
    std::vector<FieldSchema> fields;
    std::string description;  // key:Kind pairs in declared order
    DecodeOutcome (*decodeRecord)(std::string_view body) = nullptr;
    DecodeOutcome (*decodeList)(std::string_view body) = nullptr;
    std::span<const std::string_view> (*keys)() = nullptr;
    std::optional<std::string_view> (*findKey)(std::string_view text) = nullptr;
};

const std::vector<const RecordSchema*>& allRecordSchemas();

// A valid body: every member (optional ones only when `withOptionals`) with a
// value of its kind that differs from its neighbours', texts that need
// escaping, integers beyond a double's exact range, never an enumeration's
// first case.
Json sampleRecord(const RecordSchema& schema, bool withOptionals, int salt = 0);

// A valid body with every member present, every text empty, every number 0,
// every flag false and every list empty.
Json zeroRecord(const RecordSchema& schema);

// A body of the record that must fail, and how.
struct Broken {
    Json body;
    Path path;
    CodingErrorKind kind;
};
Broken brokenRecord(const RecordSchema& schema);

// JSON values of other kinds than the field's.
std::vector<Json> wrongKinds(FieldKind kind);

}  // namespace velisto::testing
