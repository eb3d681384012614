// The coding rules, checked for every record from its field table: valid
// bodies, missing and null members, wrong JSON kinds, integers beyond 64 bits
// or with fractions, unknown and mis-cased enumeration texts, unknown
// members, all-or-nothing lists, declared order and absent optionals on
// encoding, and decode(encode(x)) == x.
//
// A record is compared through its encoding: the module's build checks that
// every table lists every member, so equal encodings mean equal records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "RecordSchema.h"

namespace velisto::testing {
namespace {

class RecordCoding : public ::testing::TestWithParam<const RecordSchema*> {
protected:
    const RecordSchema& schema() const { return *GetParam(); }

    // Decodes `body` and returns the record's encoding, or the error text.
    ::testing::AssertionResult decodesTo(const std::string& body, const std::string& expected) const {
        const DecodeOutcome outcome = schema().decodeRecord(body);
        if (outcome.error) return ::testing::AssertionFailure() << outcome.error->description() << " for " << body;
        if (outcome.encodings.front() != expected) {
            return ::testing::AssertionFailure() << "encoded as " << outcome.encodings.front() << "\n  expected "
                                                 << expected;
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult failsWith(const std::string& body, CodingErrorKind kind, const Path& path) const {
        const DecodeOutcome outcome = schema().decodeRecord(body);
        if (!outcome.error) return ::testing::AssertionFailure() << "decoded " << body;
        if (outcome.error->kind != kind || outcome.error->codingPath != path) {
            return ::testing::AssertionFailure() << "wrong error \"" << outcome.error->description() << "\" for "
                                                 << body;
        }
        return ::testing::AssertionSuccess();
    }
};

// The body with `key` holding a number written exactly as `raw`.
std::string withRawMember(Json body, const std::string& key, const std::string& raw) {
    body[key] = "@@raw@@";
    std::string text = body.dump();
    text.replace(text.find("\"@@raw@@\""), 9, raw);
    return text;
}

TEST_P(RecordCoding, ValidBodyRoundTripsInDeclaredOrderWithoutAbsentOptionals) {
    for (const bool withOptionals : {true, false}) {
        SCOPED_TRACE(withOptionals ? "every member present" : "optional members absent");
        // The sample holds its members in table order and no absent optional,
        // so an equal encoding means: every member read and written back, in
        // declared order, nothing written as null.
        const std::string body = sampleRecord(schema(), withOptionals).dump();
        ASSERT_TRUE(decodesTo(body, body));
        // decode(encode(x)) == x.
        const std::string encoded = schema().decodeRecord(body).encodings.front();
        EXPECT_TRUE(decodesTo(encoded, encoded));
    }
}

TEST_P(RecordCoding, EmptyTextsZeroFalseAndEmptyListsAreValidValues) {
    const std::string body = zeroRecord(schema()).dump();
    EXPECT_TRUE(decodesTo(body, body));
}

TEST_P(RecordCoding, RequiredMemberMissingOrNullFailsOptionalOneGivesAbsent) {
    const Json sample = sampleRecord(schema(), true);
    for (const FieldSchema& field : schema().fields) {
        Json missing = sample;
        missing.erase(field.key);
        Json null = sample;
        null[field.key] = nullptr;
        if (field.optional) {
            // Absent: left out when encoded again, never written as null.
            EXPECT_TRUE(decodesTo(missing.dump(), missing.dump())) << field.key;
            EXPECT_TRUE(decodesTo(null.dump(), missing.dump())) << field.key;
        } else {
            EXPECT_TRUE(failsWith(missing.dump(), CodingErrorKind::keyNotFound, {field.key}));
            EXPECT_TRUE(failsWith(null.dump(), CodingErrorKind::valueNotFound, {field.key}));
        }
    }
}

TEST_P(RecordCoding, EmptyObjectDecodesOnlyWhenEveryMemberIsOptional) {
    const auto required = std::find_if(schema().fields.begin(), schema().fields.end(),
                                       [](const FieldSchema& field) { return !field.optional; });
    if (required == schema().fields.end()) {
        EXPECT_TRUE(decodesTo("{}", "{}"));
    } else {
        EXPECT_TRUE(failsWith("{}", CodingErrorKind::keyNotFound, {required->key}));
    }
}

TEST_P(RecordCoding, MemberOfAnotherJsonKindFails) {
    const Json sample = sampleRecord(schema(), true);
    for (const FieldSchema& field : schema().fields) {
        for (const Json& wrong : wrongKinds(field.kind)) {
            Json body = sample;
            body[field.key] = wrong;
            EXPECT_TRUE(failsWith(body.dump(), CodingErrorKind::typeMismatch, {field.key}));
        }
    }
}

TEST_P(RecordCoding, IntegerBeyond64BitsOrWithFractionFails) {
    const Json sample = sampleRecord(schema(), true);
    for (const FieldSchema& field : schema().fields) {
        if (field.kind != FieldKind::integer) continue;
        for (const char* raw : {"9223372036854775808", "18446744073709551615", "18446744073709551616",
                                "-9223372036854775809", "1.5", "-0.5", "2.0", "1e3", "1E+2", "-0.0"}) {
            EXPECT_TRUE(failsWith(withRawMember(sample, field.key, raw), CodingErrorKind::dataCorrupted, {field.key}))
                << raw;
        }
        for (const char* raw : {"9223372036854775807", "-9223372036854775808", "0"}) {
            const std::string body = withRawMember(sample, field.key, raw);
            EXPECT_TRUE(decodesTo(body, body)) << raw;
        }
        EXPECT_TRUE(decodesTo(withRawMember(sample, field.key, "-0"), withRawMember(sample, field.key, "0")));
    }
}

TEST_P(RecordCoding, UnknownOrMiscasedEnumerationTextFails) {
    const Json sample = sampleRecord(schema(), true);
    for (const FieldSchema& field : schema().fields) {
        if (field.kind != FieldKind::enumeration) continue;
        const std::string raw = sample[field.key].get<std::string>();
        std::string lower = raw;
        std::string upper = raw;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        std::vector<std::string> texts{"NOT_A_CASE", lower, raw + " ", " " + raw, ""};
        if (upper != raw) texts.push_back(upper);
        for (const std::string& text : texts) {
            Json body = sample;
            body[field.key] = text;
            EXPECT_TRUE(failsWith(body.dump(), CodingErrorKind::dataCorrupted, {field.key})) << text;
        }
        // Every case of the enumeration is accepted in the member.
        for (const std::string& each : field.enumRaws) {
            Json body = sample;
            body[field.key] = each;
            EXPECT_TRUE(decodesTo(body.dump(), body.dump()));
        }
    }
}

TEST_P(RecordCoding, UnknownMembersAndMemberOrderAreIgnored) {
    const Json sample = sampleRecord(schema(), true);
    // The members backwards, each beside a same-name-but-for-letter-case
    // member of the wrong kind that must not be read, plus an unknown one.
    Json body = Json::object();
    body["unknownMember"] = {{"nested", {1, nullptr}}};
    for (auto field = schema().fields.rbegin(); field != schema().fields.rend(); ++field) {
        std::string twin = field->key;
        twin[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(twin[0])) ? std::tolower(twin[0])
                                                                                          : std::toupper(twin[0]));
        body[twin] = Json::array({1});
        body[field->key] = sample[field->key];
    }
    EXPECT_TRUE(decodesTo(body.dump(), sample.dump()));
}

TEST_P(RecordCoding, ABadEntryOfAListBodyIsLeftOutAndOnlyNoGoodEntryFails) {
    const Json good = sampleRecord(schema(), true);
    const Broken bad = brokenRecord(schema());

    // A response that is a list of the record: the bad entry alone is lost.
    const DecodeOutcome mixed = schema().decodeList(Json::array({good, bad.body, good}).dump());
    ASSERT_FALSE(mixed.error.has_value()) << mixed.error->description();
    EXPECT_EQ(mixed.encodings, (std::vector<std::string>{good.dump(), good.dump()}));
    // No entry decodes: the first one's error.
    const DecodeOutcome allBad = schema().decodeList(Json::array({bad.body, bad.body}).dump());
    ASSERT_TRUE(allBad.error.has_value()) << "a list of bad entries decoded";
    EXPECT_TRUE(allBad.encodings.empty());
    Path path{"Index 0"};
    path.insert(path.end(), bad.path.begin(), bad.path.end());
    EXPECT_EQ(allBad.error->kind, bad.kind);
    EXPECT_EQ(allBad.error->codingPath, path);

    const DecodeOutcome two = schema().decodeList(Json::array({good, good}).dump());
    ASSERT_FALSE(two.error.has_value()) << two.error->description();
    EXPECT_EQ(two.encodings, (std::vector<std::string>{good.dump(), good.dump()}));
    const DecodeOutcome none = schema().decodeList("[]");
    ASSERT_FALSE(none.error.has_value()) << none.error->description();
    EXPECT_TRUE(none.encodings.empty());
    EXPECT_EQ(schema().decodeList(good.dump()).error->kind, CodingErrorKind::typeMismatch);

    // List members of the record.
    for (const FieldSchema& field : schema().fields) {
        if (field.kind != FieldKind::list) continue;
        const Broken badElement = brokenRecord(*field.element);
        Json body = good;
        body[field.key] = Json::array({sampleRecord(*field.element, true), badElement.body});
        Path elementPath{field.key, "Index 1"};
        elementPath.insert(elementPath.end(), badElement.path.begin(), badElement.path.end());
        EXPECT_TRUE(failsWith(body.dump(), badElement.kind, elementPath));

        // [] is an empty list, also in an optional member (not absent).
        body[field.key] = Json::array();
        EXPECT_TRUE(decodesTo(body.dump(), body.dump())) << field.key;
    }
}

TEST_P(RecordCoding, NestedRecordFailureFailsTheRecord) {
    const Json good = sampleRecord(schema(), true);
    for (const FieldSchema& field : schema().fields) {
        if (field.kind != FieldKind::record) continue;
        const Broken bad = brokenRecord(*field.element);
        Json body = good;
        body[field.key] = bad.body;
        Path path{field.key};
        path.insert(path.end(), bad.path.begin(), bad.path.end());
        EXPECT_TRUE(failsWith(body.dump(), bad.kind, path));
    }
}

TEST_P(RecordCoding, BodyThatIsNoJsonObjectFails) {
    for (const char* body : {"[]", "\"text\"", "null", "5", "true"}) {
        EXPECT_TRUE(failsWith(body, CodingErrorKind::typeMismatch, {})) << body;
    }
    for (const char* body : {"", " ", "{", "{\"a\":}", "{} {}", "\xFF", "{\"k\":\"\xC3\"}", "{'k':1}", "{\"k\":1e400}"}) {
        EXPECT_TRUE(failsWith(body, CodingErrorKind::dataCorrupted, {})) << body;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, RecordCoding, ::testing::ValuesIn(allRecordSchemas()),
                         [](const ::testing::TestParamInfo<const RecordSchema*>& info) { return info.param->name; });

}  // namespace
}  // namespace velisto::testing
