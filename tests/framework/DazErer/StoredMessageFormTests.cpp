// The stored forms of messages and attachment descriptors: exact keys,
// strict and lenient reading.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ChatLogCapture.h"
#include "ChatTestIds.h"
#include "DazErerKit/DazErerError.h"
#include "framework/DazErer/AttachmentDescriptorCoding.h"
#include "framework/DazErer/VelistoMessageModelCodingMirror.h"

namespace {

using dazererkit::MessageStateModel;
using framework::VelistoMessageModelCodingMirror;
using nlohmann::json;

const char* kId = "2F1C4A10-8F0B-11EE-B9D1-0242AC120002";

json minimalDocument() { return json{{"eventIdentifier", kId}, {"conversationName", "bob@example.org"}}; }

TEST(StoredMessageFormTest, WritesTheFifteenKeysWithNullForAbsentValues) {
    VelistoMessageModelCodingMirror mirror;
    mirror.eventIdentifier = *dazererkit::UUID::parse(kId);
    mirror.conversationName = "bob@example.org";
    mirror.localAttachentData = framework::LocalData{"a/b.jpg", std::vector<std::uint8_t>{9}};
    const auto written = mirror.encode();
    ASSERT_TRUE(written.ok());
    const json expected = {{"eventIdentifier", kId},  {"conversationName", "bob@example.org"},
                           {"content", nullptr},      {"isErrorMessage", false},
                           {"receiveError", nullptr}, {"creationDate", nullptr},
                           {"deliveryTime", nullptr}, {"readTime", nullptr},
                           {"secure", false},         {"sender", nullptr},
                           {"receiver", nullptr},     {"outgoing", false},
                           {"attachmentDescriptor", nullptr}, {"state", 0},
                           {"localPath", "a/b.jpg"}};
    EXPECT_EQ(*written, expected);
}

TEST(StoredMessageFormTest, RecordWithoutConversationNameIsNeverWritten) {
    VelistoMessageModelCodingMirror mirror;
    mirror.eventIdentifier = *dazererkit::UUID::parse(kId);
    const auto written = mirror.jsonText();
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(dazererkit::isDazErerCodingError(written.error()));
}

TEST(StoredMessageFormTest, LenientKeysFallBackToTheirDefaults) {
    struct Case {
        const char* key;
        json value;
    };
    // Each document is accepted; the key's field gets its default.
    const std::vector<Case> cases = {
        {"state", 4}, {"state", -1}, {"state", 6}, {"state", "2"}, {"state", nullptr},
        {"readTime", "yesterday"}, {"isErrorMessage", "yes"}, {"content", 5},
        {"attachmentDescriptor", json{{"baseUriLocal", "x"}}}, {"receiveError", json{{"address", "a"}}},
        {"localPath", 3},
    };
    for (const auto& c : cases) {
        auto doc = minimalDocument();
        doc[c.key] = c.value;
        chatmodeltest::ScopedChatLogCapture capture;
        const auto mirror = VelistoMessageModelCodingMirror::decode(doc);
        ASSERT_TRUE(mirror.ok()) << c.key;
        EXPECT_EQ(mirror->state, MessageStateModel::unknown);
        EXPECT_FALSE(mirror->readTime);
        EXPECT_FALSE(mirror->isErrorMessage);
        EXPECT_FALSE(mirror->content);
        EXPECT_FALSE(mirror->attachmentDescriptor);
        EXPECT_FALSE(mirror->receiveError);
        EXPECT_FALSE(mirror->localAttachentData);
        EXPECT_TRUE(capture->lines().empty());
    }
    auto doc = minimalDocument();
    doc["state"] = 5;
    EXPECT_EQ(VelistoMessageModelCodingMirror::decode(doc)->state, MessageStateModel::error);
    const auto bare = VelistoMessageModelCodingMirror::decode(minimalDocument());
    EXPECT_FALSE(bare->outgoing);
    EXPECT_FALSE(bare->secure);
}

TEST(StoredMessageFormTest, DocumentsWithoutNameOrValidIdAreRefusedWithTheLogLine) {
    std::vector<json> refused;
    auto nullName = minimalDocument();
    nullName["conversationName"] = nullptr;
    refused.push_back(nullName);
    auto noName = minimalDocument();
    noName.erase("conversationName");
    refused.push_back(noName);
    auto badId = minimalDocument();
    badId["eventIdentifier"] = "not-a-uuid";
    refused.push_back(badId);
    auto numberId = minimalDocument();
    numberId["eventIdentifier"] = 7;
    refused.push_back(numberId);
    refused.push_back(json::array());
    for (const auto& doc : refused) {
        chatmodeltest::ScopedChatLogCapture capture;
        EXPECT_FALSE(VelistoMessageModelCodingMirror::decode(doc).ok()) << doc.dump();
        const auto errors = capture->linesAt(qvlogging::LogLevel::error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("VelistoMessageModelCodingMirror error ", 0), 0u);
    }
}

TEST(StoredMessageFormTest, LowerCaseIdIsWrittenBackUpperCaseAndLocalKeyStaysOut) {
    auto doc = minimalDocument();
    doc["eventIdentifier"] = "2f1c4a10-8f0b-11ee-b9d1-0242ac120002";
    doc["localPath"] = "files/x";
    doc["localKey"] = "c2VjcmV0";
    const auto mirror = VelistoMessageModelCodingMirror::decode(doc);
    ASSERT_TRUE(mirror.ok());
    ASSERT_TRUE(mirror->localAttachentData);
    EXPECT_FALSE(mirror->localAttachentData->key);
    const auto written = mirror->encode();
    EXPECT_EQ((*written)["eventIdentifier"], kId);
    EXPECT_FALSE(written->contains("localKey"));
    EXPECT_EQ((*written)["localPath"], "files/x");
}

// ---- attachment descriptors ----

json chunkJson(int64_t number) {
    return json{{"aes_key", "k"}, {"chunk_file_size", 100}, {"chunk_number", number}, {"filename", "c"},
                {"hmac", "h"},    {"hmac_key", "hk"},       {"iv_ctr", "iv"}};
}

TEST(AttachmentDescriptorFormTest, RoundTripKeepsChunkOrderAndAbsentNamesAreNull) {
    dazererkit::AttachmentDescriptorModel descriptor;
    descriptor.baseUriLocal = "file:///l";
    descriptor.baseUriRemote = "https://r";
    descriptor.chunkSize = 4096;
    descriptor.chunks = std::vector<dazererkit::ChunkDescriptorEncryptionModel>{{"a", 1, 2, "f2", "h", "hk", "iv"},
                                                                                 {"b", 3, 1, "f1", "h", "hk", "iv"}};
    const auto written = framework::encodeAttachmentDescriptor(descriptor);
    EXPECT_TRUE(written.at("fileName").is_null());
    EXPECT_TRUE(written.at("fileType").is_null());
    EXPECT_EQ(written.at("chunks").at(0).at("chunk_number"), 2);
    const auto back = framework::decodeAttachmentDescriptor(written);
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back->fileName);
    EXPECT_FALSE(back->fileType);
    ASSERT_EQ(back->chunks->size(), 2u);
    EXPECT_EQ((*back->chunks)[0].aesKey, "a");
    EXPECT_EQ((*back->chunks)[1].filename, "f1");
    EXPECT_EQ(back->chunkSize, 4096);
}

TEST(AttachmentDescriptorFormTest, RequiredKeysAreStrictNamesLenient) {
    const json full = {{"baseUriLocal", "l"}, {"chunkSize", 10}, {"baseUriRemote", "r"},
                       {"chunks", json::array({chunkJson(1)})}, {"fileName", "a.png"}, {"fileType", "image/png"}};
    EXPECT_TRUE(framework::decodeAttachmentDescriptor(full).ok());
    for (const char* key : {"baseUriLocal", "chunkSize", "baseUriRemote", "chunks"}) {
        auto missing = full;
        missing.erase(key);
        EXPECT_FALSE(framework::decodeAttachmentDescriptor(missing).ok()) << key;
        auto null = full;
        null[key] = nullptr;
        EXPECT_FALSE(framework::decodeAttachmentDescriptor(null).ok()) << key;
    }
    for (const char* key : {"fileName", "fileType"}) {
        auto lenient = full;
        lenient[key] = 3;
        const auto read = framework::decodeAttachmentDescriptor(lenient);
        ASSERT_TRUE(read.ok()) << key;
        EXPECT_FALSE(std::string(key) == "fileName" ? read->fileName : read->fileType);
    }
    auto textNumber = full;
    textNumber["chunks"][0]["chunk_number"] = "1";
    EXPECT_FALSE(framework::decodeAttachmentDescriptor(textNumber).ok());
    for (const char* key : {"aes_key", "chunk_file_size", "chunk_number", "filename", "hmac", "hmac_key", "iv_ctr"}) {
        auto chunk = chunkJson(1);
        chunk.erase(key);
        EXPECT_FALSE(framework::decodeChunkDescriptor(chunk).ok()) << key;
    }
}

TEST(ReceiveErrorFormTest, AllSevenKeysAreRequiredAndMoreAreIgnored) {
    const json full = {{"address", "a@x"}, {"dev_id", "1"},         {"msg_id", "m"},       {"msg_type", 0},
                       {"sqlErrorCode", 0}, {"status_code", -30},   {"status_msg", "bad"}, {"extra", true}};
    const auto read = dazererkit::decodeReceiveMsgError(full);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->statusCODE, -30);
    auto written = dazererkit::encodeReceiveMsgError(*read);
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_EQ(written.size(), 7u);
    auto missing = full;
    missing.erase("sqlErrorCode");
    EXPECT_FALSE(dazererkit::decodeReceiveMsgError(missing).ok());
    auto mistyped = full;
    mistyped["msg_type"] = "0";
    EXPECT_FALSE(dazererkit::decodeReceiveMsgError(mistyped).ok());
}

}  // namespace
