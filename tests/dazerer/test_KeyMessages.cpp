/*
 * Checks that key message headers parse from and serialize to exact fixture bytes, and that
 * damaged input is refused. Small helpers load a fixture by name, build recognizable field
 * contents, and wrap parse and serialize with a check of their result code. Tests go from bytes to
 * header and back, or fill a header by hand and compare it with the fixture. The last tests feed
 * malformed and randomly altered bytes to the parser.
 */
#include "VectorFile.h"
#include "dazerer/Constants.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/KeyMessages.h"
#include "dazerer/proto/OmemoHeader.pb.h"

#include <gtest/gtest.h>

using namespace duzi;
using namespace dazerer_test;

namespace {

// A missing name must be recorded as a failure here, because the empty vector it returns would
// parse successfully as an empty header.
std::vector<uint8_t> fixture(const std::string& name)
{
    for (const auto& block : readVectorFile("key_messages.txt")) {
        if (block.at("NAME") == name) {
            return fromHex(block.at("BYTES"));
        }
    }
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// Gives n consecutive byte values: pattern(200, 32) runs from 200 to 231, and the mask wraps after
// 255. Different start values make swapped fields show up in a comparison.
std::string pattern(int start, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += static_cast<char>((start + i) & 0xFF);
    }
    return s;
}

OmemoHeader parsed(const std::vector<uint8_t>& bytes)
{
    OmemoHeader header;
    EXPECT_EQ(parseOmemoHeader(bytes.data(), bytes.size(), &header), SUCCESS);
    return header;
}

std::string serialized(const OmemoHeader& header)
{
    std::string out;
    EXPECT_EQ(serializeOmemoHeader(header, &out), SUCCESS);
    return out;
}

} // namespace

TEST(KeyMessages, PreKeyMessageFixtureRoundTrips)
{
    const auto bytes = fixture("PREKEY");
    const OmemoHeader header = parsed(bytes);
    ASSERT_TRUE(header.has_ratchet());
    const RatchetData& r = header.ratchet();
    EXPECT_EQ(r.useversion(), 1);
    EXPECT_EQ(r.maxversion(), 1);
    EXPECT_EQ(r.curvetype(), 1);
    EXPECT_EQ(r.ratchetmsgtype(), 2);
    EXPECT_EQ(r.np(), 0);
    EXPECT_EQ(r.ratchet(), pattern(0, 32));
    EXPECT_EQ(r.bobprekeyid(), 7);
    EXPECT_EQ(r.bobsignedprekeyid(), 300);
    EXPECT_EQ(r.remoteprekey(), pattern(32, 32));
    EXPECT_EQ(r.remoteidkey(), pattern(64, 32));
    EXPECT_EQ(r.prekeyhash(), pattern(96, 32));
    // The value has its top bit set, so a detour through a signed type would show. The uint64_t
    // operand keeps the shift within 64 bits.
    EXPECT_EQ(r.contextidlong(), (uint64_t{1} << 63) + 5) << "values of 2^63 and more survive";
    EXPECT_EQ(header.symmetrickey(), pattern(128, 48));
    EXPECT_EQ(header.hmackey(), pattern(176, 32));
    EXPECT_EQ(header.messagetype(), 2u);
    // Equal bytes require the same field order and the same choice of omitted fields as in the
    // fixture, not just equal values.
    EXPECT_EQ(toHex(serialized(header)), toHex(bytes));
}

TEST(KeyMessages, BuiltMessagesSerializeToTheFixtures)
{
    // A type 1 message as the sender fills it: no pre-key fields.
    OmemoHeader normal;
    // mutable_ratchet creates the nested message inside normal, which keeps ownership. The pointer
    // is valid only while normal lives and must not be deleted.
    RatchetData* r = normal.mutable_ratchet();
    r->set_useversion(1);
    r->set_maxversion(1);
    r->set_curvetype(1);
    r->set_ratchetmsgtype(1);
    r->set_np(5);
    r->set_pnp(3);
    r->set_ratchet(pattern(200, 32));
    r->set_contextidlong(0x1122334455667788ULL);
    normal.set_symmetrickey(pattern(9, 32));
    const std::string tag = pattern(40, 32);
    // Passing pointer and length lets binary data hold zero bytes, where a C string would end at
    // the first one.
    normal.set_hmackey(tag.data(), tag.size());
    EXPECT_EQ(toHex(serialized(normal)), toHex(fixture("NORMAL")));

    // np 0, pnp 0 and no context id: fields 7, 8 and 18 are not written.
    OmemoHeader first;
    first.mutable_ratchet()->set_useversion(1);
    first.mutable_ratchet()->set_maxversion(1);
    first.mutable_ratchet()->set_curvetype(1);
    first.mutable_ratchet()->set_ratchetmsgtype(1);
    first.mutable_ratchet()->set_ratchet(pattern(1, 32));
    first.set_symmetrickey(pattern(2, 16));
    first.set_hmackey(pattern(3, 32));
    first.set_messagetype(15);
    EXPECT_EQ(toHex(serialized(first)), toHex(fixture("FIRST_OF_CHAIN")));

    EXPECT_TRUE(RatchetData().SerializeAsString().empty());
    OmemoHeader empty;
    // The call alone marks the ratchet as present although no field is set. It is then written as
    // tag 0x0a (field 1, length-delimited) and length 0.
    empty.mutable_ratchet();
    EXPECT_EQ(toHex(serialized(empty)), "0a00");
    EXPECT_EQ(toHex(fixture("EMPTY_RATCHET")), "0a00");
    EXPECT_EQ(OmemoHeader().GetTypeName(), "duzi.OmemoHeader");
    EXPECT_EQ(RatchetData().GetTypeName(), "duzi.RatchetData");
}

TEST(KeyMessages, NegativeValuesAndMissingFields)
{
    const auto bytes = fixture("NEGATIVE_NP");
    const OmemoHeader header = parsed(bytes);
    EXPECT_EQ(header.ratchet().np(), -1);
    EXPECT_EQ(header.ratchet().ratchetmsgtype(), 3);
    // The -1 is sign-extended to 64 bits before encoding, and at seven bits per byte that takes
    // ten bytes.
    EXPECT_EQ(toHex(serialized(header)), toHex(bytes)) << "a negative int32 takes ten bytes";

    const OmemoHeader noType = parsed(fixture("EMPTY_RATCHET"));
    EXPECT_TRUE(noType.has_ratchet());
    // An unset type reads as 0, and has_ratchet is what tells an empty ratchet from none.
    EXPECT_EQ(noType.ratchet().ratchetmsgtype(), 0);
    // Zero bytes are a valid message with nothing in it, not an error.
    const OmemoHeader nothing = parsed({});
    EXPECT_FALSE(nothing.has_ratchet());
}

TEST(KeyMessages, UnknownFieldsAreKeptAndWrittenBack)
{
    const auto bytes = fixture("UNKNOWN_FIELDS");
    const OmemoHeader header = parsed(bytes);
    EXPECT_EQ(header.ratchet().ratchetmsgtype(), 1);
    EXPECT_EQ(header.symmetrickey(), "\x01");
    // Dropping the unknown fields on parse or serialize would make the output shorter than the
    // input.
    EXPECT_EQ(toHex(serialized(header)), toHex(bytes));
}

TEST(KeyMessages, MalformedBytesGiveCorruptData)
{
    // The first byte is a tag, field number times 8 plus wire type: 0x0a is field 1 type 2, 0x12
    // is field 2 type 2, 0x20 is field 4 type 0. In "0a053001" the length promises 5 bytes and 2
    // follow.
    const std::vector<std::string> malformed = {
        "0a",                                    // tag without length
        "0a053001",                              // nested message longer than the data
        "12ff",                                  // bytes field with truncated length varint
        "1205aabb",                              // bytes field longer than the data
        "20ffffffffffffffffffff01",              // varint of eleven bytes
        "0a0330ff",                              // truncated varint inside the ratchet
        "0f",                                    // wire type 7
        "00",                                    // field number 0
        "0a020a00",                              // ratchet whose field 1 has the wrong wire type... and length 0
    };
    for (const auto& hex : malformed) {
        const auto bytes = fromHex(hex);
        OmemoHeader header;
        // Set beforehand so that the 0 expected after a failure proves that the parser cleared the
        // header.
        header.set_messagetype(9);
        const int32_t result = parseOmemoHeader(bytes.data(), bytes.size(), &header);
        if (hex == "0a020a00") {
            // A known number with another wire type is kept as unknown data.
            EXPECT_EQ(result, SUCCESS);
            continue;
        }
        EXPECT_EQ(result, CORRUPT_DATA) << hex;
        EXPECT_EQ(header.messagetype(), 0u) << "a failed parse leaves no partial message";
    }
    OmemoHeader header;
    // A null pointer is corrupt data if a length is claimed and an empty message if not. A null
    // header is an argument error even when the input is fine.
    EXPECT_EQ(parseOmemoHeader(nullptr, 4, &header), CORRUPT_DATA);
    EXPECT_EQ(parseOmemoHeader(nullptr, 0, &header), SUCCESS);
    EXPECT_EQ(parseOmemoHeader(nullptr, 0, nullptr), ILLEGAL_ARGUMENT);
}

TEST(KeyMessages, RandomAndMutatedBytesNeverCrash)
{
    const auto valid = fixture("PREKEY");
    for (int i = 0; i < 3000; ++i) {
        uint8_t noise[8];
        GoodRandom::getRandomData(noise, sizeof(noise));
        std::vector<uint8_t> bytes = valid;
        // Flip a few bytes and cut at a random length.
        for (int k = 0; k < 3; ++k) {
            // noise[0] to noise[2] choose the positions and noise[3] to noise[5] the bits to flip.
            // A zero mask leaves its byte as it was.
            bytes[noise[k] % bytes.size()] ^= noise[k + 3];
        }
        // Two noise bytes form a number up to 65535. The remainder plus 1 gives a length from 1 to
        // the full size, so the input is cut but never empty.
        bytes.resize(1 + (noise[6] | (noise[7] << 8)) % bytes.size());
        OmemoHeader header;
        const int32_t result = parseOmemoHeader(bytes.data(), bytes.size(), &header);
        // Altered bytes may still form a valid message, so both codes are allowed, but whatever
        // parses must also serialize.
        ASSERT_TRUE(result == SUCCESS || result == CORRUPT_DATA);
        if (result == SUCCESS) {
            std::string out;
            ASSERT_EQ(serializeOmemoHeader(header, &out), SUCCESS);
        }
    }
}
