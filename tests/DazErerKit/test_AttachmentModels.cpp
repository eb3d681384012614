// Acceptance rules of the attachment models, and an engine descriptor read
// both as the engine's chunk list and as a message's attachment descriptor.

#include <gtest/gtest.h>

#include "DazErerKit/Models.h"

using namespace dazererkit;
using nlohmann::json;

namespace {

// Checks how attachment models are filled from JSON and written back. The descriptor text here is
// read twice, as ChunkArrayModel and as AttachmentDescriptorModel, which use different keys for
// the chunk size. attachmentDescriptorFromArray carries the data from the first form to the
// second. The table tests then fix how absent, null and badly typed values act on a model that
// already holds data, and the last test sends models through JSON and back.
const char* kEngineDescriptor = R"({"chunk_size":1048576,"chunks":[
  {"aes_key":"QUVT","chunk_file_size":1048608,"chunk_number":0,"filename":"ABC_0.dat","hmac":"SE1B","hmac_key":"S0VZ","iv_ctr":"SVY="},
  {"aes_key":"QUVU","chunk_file_size":33,"chunk_number":1,"filename":"ABC_1.dat","hmac":"SE1C","hmac_key":"S0VA","iv_ctr":"SVa="}],
  "status":0})";

TEST(AttachmentModels, NewModelsWriteOnlyTheirLists)
{
    EXPECT_EQ(jsonDictionary(AttachmentDescriptorModel{}), json::parse(R"({"chunks":[]})"));
    EXPECT_EQ(jsonDictionary(ChunkArrayModel{}), json::parse(R"({"chunks":[]})"));
    EXPECT_EQ(jsonDictionary(ChunkDescriptorEncryptionModel{}), json::object());
    EXPECT_EQ(jsonDictionary(ChunkDescriptorDecryptionModel{}), json::object());
    EXPECT_EQ(jsonDictionary(AttachmentErrorModel{}), json::object());
    // A model built in code starts with an empty list, but one read from JSON without the key has
    // no list at all. Code that reads models must therefore check chunks before using it.
    EXPECT_EQ(modelFromDict<AttachmentDescriptorModel>(json::object()).chunks, std::nullopt);
}

TEST(AttachmentModels, EngineDescriptorAsChunkArrayAndAsAttachmentDescriptor)
{
    const auto array = modelFromJsonString<ChunkArrayModel>(kEngineDescriptor);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->chunkSize, 1048576);
    EXPECT_EQ(array->status, false) << "the engine's 0 reads false";
    ASSERT_EQ(array->chunks->size(), 2u);
    const auto& second = (*array->chunks)[1];
    EXPECT_EQ(second.aesKey, "QUVU");
    EXPECT_EQ(second.chunkFileSize, 33);
    EXPECT_EQ(second.chunkNumber, 1);
    EXPECT_EQ(second.filename, "ABC_1.dat");
    EXPECT_EQ(second.hmac, "SE1C");
    EXPECT_EQ(second.hmacKey, "S0VA");
    EXPECT_EQ(second.ivCtr, "SVa=");

    const auto descriptor = modelFromJsonString<AttachmentDescriptorModel>(kEngineDescriptor);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->chunks->size(), 2u);
    EXPECT_EQ(descriptor->chunkSize, std::nullopt) << "\"chunk_size\" is not its key";

    // The chunk size moves from the engine's "chunk_size" to the message's "chunkSize". Locations
    // and type come from the arguments, and the file name stays unset because none is passed.
    const auto built = attachmentDescriptorFromArray(*array, "/local", "https://files/x", "image/png");
    EXPECT_EQ(built.chunkSize, 1048576);
    EXPECT_EQ(built.fileName, std::nullopt);
    const json written = jsonDictionary(built);
    EXPECT_EQ(written.at("chunkSize"), 1048576);
    EXPECT_EQ(written.at("baseUriRemote"), "https://files/x");
    // The entries are compared with the engine's own text, so each chunk keeps its key names and
    // values on the way through both models.
    EXPECT_EQ(written.at("chunks"), json::parse(kEngineDescriptor).at("chunks"));
}

TEST(AttachmentModels, StatusResultReadAsErrorAndAsChunkArray)
{
    const char* status = R"({"status":-602})";
    EXPECT_EQ(modelFromJsonString<AttachmentErrorModel>(status)->status, -602);
    // The same text in a model whose status is a boolean: -602 is neither 0 nor 1, so the status
    // is unset and the error number is lost. Callers that need the number have to read
    // AttachmentErrorModel.
    const auto array = modelFromJsonString<ChunkArrayModel>(status).value();
    EXPECT_EQ(array.status, std::nullopt);
    EXPECT_EQ(array.chunks, std::nullopt);
}

TEST(AttachmentModels, AcceptanceTable)
{
    // Each case lists what the model holds after fillWith. The model starts with size 7, name
    // keep.txt and one chunk, so a kept value differs visibly from a cleared one.
    struct Case {
        const char* input;
        std::optional<int64_t> chunkSize;
        std::optional<std::string> fileName;
        size_t chunks;  // of the model that held one chunk before
    };
    // Single values and lists follow different rules. A key that is present with an unusable value
    // clears a single value, but leaves the old list in place. One bad element, as in [{}, 1],
    // spoils the whole list. The number 9223372036854775808 is one above the largest int64_t and
    // so clears the size, while the smallest int64_t is accepted.
    const Case cases[] = {
        {R"({})", 7, "keep.txt", 1},                      // nothing changes
        {R"({"fileName":5})", 7, std::nullopt, 1},          // wrong type clears
        {R"({"fileName":null,"chunkSize":null})", std::nullopt, std::nullopt, 1},  // null clears
        {R"({"chunkSize":2.0})", 2, "keep.txt", 1},         // 2.0 reads 2
        {R"({"chunkSize":2.5})", std::nullopt, "keep.txt", 1},
        {R"({"chunkSize":"2"})", std::nullopt, "keep.txt", 1},
        {R"({"chunkSize":true})", std::nullopt, "keep.txt", 1},
        {R"({"chunkSize":-9223372036854775808})", INT64_MIN, "keep.txt", 1},
        {R"({"chunkSize":9223372036854775808})", std::nullopt, "keep.txt", 1},
        {R"({"chunks":"none"})", 7, "keep.txt", 1},         // a bad list keeps
        {R"({"chunks":[1]})", 7, "keep.txt", 1},
        {R"({"chunks":[{}, 1]})", 7, "keep.txt", 1},
        {R"({"chunks":null})", 7, "keep.txt", 1},
        {R"({"chunks":[]})", 7, "keep.txt", 0},             // an empty list is a list
        {R"({"chunks":[{"aes_key":3},{}]})", 7, "keep.txt", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        AttachmentDescriptorModel model{};
        model.chunkSize = 7;
        model.fileName = "keep.txt";
        model.chunks = std::vector<ChunkDescriptorEncryptionModel>{ChunkDescriptorEncryptionModel{}};
        // Fills the existing model in place instead of making a new one, which is what lets absent
        // keys keep their values.
        fillWith(model, json::parse(c.input));
        EXPECT_EQ(model.chunkSize, c.chunkSize);
        EXPECT_EQ(model.fileName, c.fileName);
        ASSERT_TRUE(model.chunks.has_value());
        EXPECT_EQ(model.chunks->size(), c.chunks);
    }
}

TEST(AttachmentModels, BooleanStatusAcceptsZeroAndOneOnly)
{
    // The text "0" is not converted, and numbers other than 0 and 1 give no value instead of true.
    for (const auto& [input, expected] : std::vector<std::pair<const char*, std::optional<bool>>>{
             {R"({"status":0})", false}, {R"({"status":1})", true}, {R"({"status":true})", true},
             {R"({"status":2})", std::nullopt}, {R"({"status":-601})", std::nullopt}, {R"({"status":"0"})", std::nullopt}}) {
        EXPECT_EQ(modelFromJsonString<ChunkDescriptorDecryptionModel>(input)->status, expected) << input;
    }
}

TEST(AttachmentModels, WrittenModelsReadBackEqual)
{
    ChunkDescriptorEncryptionModel entry{"a", 40, 0, "f_0.dat", "h", "k", "iv"};
    AttachmentDescriptorModel descriptor{"/l", "r", 1000, std::vector{entry}, "name.pdf", "pdf"};
    // The JSON forms are compared as a whole, then two fields are checked directly, since a field
    // lost in both directions would not show in the comparison.
    const auto back = modelFromDict<AttachmentDescriptorModel>(jsonDictionary(descriptor));
    EXPECT_EQ(jsonDictionary(back), jsonDictionary(descriptor));
    EXPECT_EQ(back.fileName, "name.pdf");
    EXPECT_EQ((*back.chunks)[0].chunkFileSize, 40);
    ChunkDescriptorDecryptionModel result{5, 10, false};
    // The status is written as the boolean false, not as the engine's 0. The exact text can be
    // compared because nlohmann's json sorts its keys.
    EXPECT_EQ(jsonString(result), R"({"length":5,"offset":10,"status":false})");
}

} // namespace
