// Reading the PEP items: device lists, key bundles with the chosen one-time
// pre-key first, global status forms, and what cannot be read.
#include <gtest/gtest.h>

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include "PepItemParser.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/util/Base64.h"

using namespace duzi;

namespace {

// Parses XML of <item> elements (wrapped) into owned items.
class Items : public gloox::TagHandler {
public:
    // Parsing happens entirely inside the constructor: feed calls handleTag once the wrapper's
    // closing tag is read, so list is filled before the object can be used. The wrapper gives the
    // text a single root, which lets a test pass several items or none; an empty xml leaves list
    // empty.
    explicit Items(const std::string& xml)
    {
        gloox::Parser parser(this);
        std::string text = "<items>" + xml + "</items>";
        // gloox returns -1 when it has taken the whole text, and the position of the error
        // otherwise, so a typo in a test's XML fails here and not later as a puzzling parse
        // result.
        EXPECT_EQ(-1, parser.feed(text));
    }
    // The list holds raw pointers that this object owns. Keep the object alive while its list is
    // being parsed, and do not copy it, because both copies would delete the same items.
    ~Items() override
    {
        for (auto* item : list) {
            delete item;
        }
    }
    void handleTag(gloox::Tag* tag) override
    {
        for (const gloox::Tag* item : tag->findChildren("item")) {
            list.push_back(new gloox::PubSub::Item(item));
        }
    }
    gloox::PubSub::ItemList list;
};

// The buffer bounds the input: Base64 turns 3 bytes into 4 characters, so the longest text used
// below, 600 bytes, needs 800 of the 2000. The returned length, not a terminator, ends the string.
std::string b64(const std::string& bytes)
{
    char out[2000] = {};
    size_t n = b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, sizeof(out));
    return std::string(out, n);
}

// Each object generates its own pair, so two calls of Keys().text() give different keys. Only the
// public half is ever written out.
struct Keys {
    std::unique_ptr<const DhKeyPair> a = EcCurve::generateKeyPair(Curve25519);
    std::string text() const { return b64(a->getPublicKey().serialize()); }
};

// Builds a bundle whose keys are real but whose signature is 64 filler bytes. Tests expect such a
// bundle to be complete, so completeness here means present and readable, not verified. preKeys is
// inserted as raw XML, so a caller can leave the element out, pass it empty or break it.
std::string bundleXml(const std::string& signedId, bool withSignature, const std::string& preKeys)
{
    Keys identity, signedKey;
    std::string xml = "<item id='omemo-key-bundle'><Bundle xmlns='x'>";
    xml += "<signedPreKeyPublic signedPreKeyId='" + signedId + "'>" + signedKey.text() + "</signedPreKeyPublic>";
    if (withSignature) {
        xml += "<signedPreKeySignature>" + b64(std::string(64, 's')) + "</signedPreKeySignature>";
    }
    xml += "<identityKey>" + identity.text() + "</identityKey>" + preKeys + "</Bundle></item>";
    return xml;
}

// Keeps the order of the bundle's list, which is what the order test compares. The preKeys pointer
// must not be null.
std::vector<int32_t> preKeyIds(const KeyProvisioning::KeyBundleOmemo& bundle)
{
    std::vector<int32_t> ids;
    for (const auto& k : *bundle.preKeys) {
        ids.push_back(k->keyId);
    }
    return ids;
}

} // namespace

TEST(PepItemParser, DeviceListsReadTheFirstItemsChildren)
{
    Items none("");
    // No items still gives a list object, so callers may dereference the result without a null
    // check.
    EXPECT_TRUE(parseOmemoDeviceList(none.list)->empty());
    Items list("<item id='omemo-devices'><List><device id='1' name='desk' created='2024-03-05T07:08:09Z' "
               "hwidentifier='hw'/><device id='2'/></List></item>");
    auto devices = parseOmemoDeviceList(list.list);
    ASSERT_EQ(2u, devices->size());
    EXPECT_EQ("desk", *devices->front()->devName);
    EXPECT_EQ("hw", *devices->front()->hwIdentifier);
    EXPECT_EQ("2", *devices->back()->devId);
    // The second device has only an id. Its missing attributes come back as empty strings and not
    // as null pointers.
    EXPECT_EQ("", *devices->back()->created);
    EXPECT_EQ("", *devices->back()->hwIdentifier);
}

TEST(PepItemParser, ChosenPreKeyGoesFirstAndTheLastIsNeverChosen)
{
    const std::string three = "<prekeys><preKeyPublic preKeyId='1'>" + Keys().text() +
                              "</preKeyPublic><preKeyPublic preKeyId='2'>" + Keys().text() +
                              "</preKeyPublic><preKeyPublic preKeyId='3'>" + Keys().text() +
                              "</preKeyPublic></prekeys>";
    Items items(bundleXml("7", true, three));
    // The expected orders fit an index of random * (count - 1), rounded down. With three keys,
    // 0.49 gives 0.98 and so index 0, while 0.5 gives 1.0 and 0.999 gives 1.998, both index 1.
    // Index 2 is never reached, and the keys not chosen keep their order.
    const struct {
        float random;
        std::vector<int32_t> order;
    } cases[] = {{0.0f, {1, 2, 3}}, {0.49f, {1, 2, 3}}, {0.5f, {2, 1, 3}}, {0.999f, {2, 1, 3}}};
    for (const auto& c : cases) {
        // The random source is passed in as a callable, so a fixed value makes the choice
        // repeatable.
        auto parsed = parseOmemoKeyBundle(items.list, [&] { return c.random; });
        EXPECT_TRUE(parsed.complete) << c.random;
        EXPECT_EQ(c.order, preKeyIds(*parsed.bundle)) << c.random;
        EXPECT_EQ(7, parsed.bundle->signedPreKey->keyId);
        EXPECT_EQ(64u, parsed.bundle->signature->size());
    }
}

TEST(PepItemParser, IncompleteOrUnreadableBundles)
{
    const std::string onePreKey = "<prekeys><preKeyPublic preKeyId='5'>" + Keys().text() + "</preKeyPublic></prekeys>";
    // Each row changes one thing, so a failure points at one rule. The id 2147483648 is one more
    // than the largest int32_t, and must be refused, not wrapped to a negative id.
    const struct {
        std::string xml;
        bool complete;
        const char* why;
    } cases[] = {
        {bundleXml("7", true, ""), true, "one-time pre-keys are optional"},
        {bundleXml("7", true, "<prekeys/>"), true, "an empty pre-key list is none"},
        {bundleXml("7", false, onePreKey), false, "no signature"},
        {bundleXml("x7", true, onePreKey), false, "id not decimal"},
        {bundleXml("2147483648", true, onePreKey), false, "id out of range"},
        {bundleXml("7", true, "<prekeys><preKeyPublic preKeyId='-'>" + Keys().text() + "</preKeyPublic></prekeys>"),
         false, "pre-key id not decimal"},
        {"<item id='b'><Bundle><identityKey>" + Keys().text() + "</identityKey></Bundle></item>", false,
         "no signed pre-key"},
        {"<item id='b'><Bundle/></item>", false, "empty payload"},
        {"<item id='b'/>", false, "no payload"},
    };
    for (const auto& c : cases) {
        Items items(c.xml);
        auto parsed = parseOmemoKeyBundle(items.list, [] { return 0.0f; });
        // Even an unreadable bundle comes back as an object with a pre-key list, so callers must
        // look at complete, not at null pointers, to learn whether it can be used.
        ASSERT_TRUE(parsed.bundle) << c.why;
        ASSERT_TRUE(parsed.bundle->preKeys) << c.why;
        EXPECT_EQ(c.complete, parsed.complete) << c.why;
        if (c.xml.find("<prekeys/>") != std::string::npos) {
            EXPECT_TRUE(parsed.bundle->preKeys->empty());
        }
    }
    // A key text that is not a key gives an empty key.
    Items bad("<item id='b'><Bundle><identityKey>" + b64(std::string(32, 'k')) + "</identityKey>"
              "<signedPreKeyPublic signedPreKeyId='1'>!!!</signedPreKeyPublic></Bundle></item>");
    auto parsed = parseOmemoKeyBundle(bad.list, [] { return 0.0f; });
    EXPECT_FALSE(parsed.bundle->identityKey);
    // The signed pre-key's id was readable, so its entry exists and only the key inside is null.
    // Code using an incomplete bundle has to check both levels.
    ASSERT_TRUE(parsed.bundle->signedPreKey);
    EXPECT_FALSE(parsed.bundle->signedPreKey->key);
    EXPECT_FALSE(parsed.complete);
}

TEST(PepItemParser, GlobalStatusForms)
{
    Items bare("<item id='Global Status'><GlobalStatus status='2'>" + b64("out for lunch") +
               "</GlobalStatus></item>");
    auto parsed = parseGlobalStatusList(bare.list);
    EXPECT_TRUE(parsed.readable);
    EXPECT_EQ(2, parsed.status->status);
    EXPECT_EQ("out for lunch", *parsed.status->statusMessage);

    // Text in the msg attribute is taken as it stands, whereas text in the element's body is
    // Base64.
    Items attribute("<item id='Global Status'><GlobalStatus status='1' msg='as is'/></item>");
    EXPECT_EQ("as is", *parseGlobalStatusList(attribute.list).status->statusMessage);

    Items list("<item id='Global Status'><List><Owner name='anna@localhost'/><PhoneStatus status='2' "
               "validUntil='1700000000123'/><Other status='9'/></List></item>");
    parsed = parseGlobalStatusList(list.list);
    EXPECT_TRUE(parsed.readable);
    EXPECT_EQ("anna@localhost", *parsed.status->owner);
    EXPECT_EQ(2, parsed.status->phoneStatus);
    // This value does not fit in 32 bits, so the field and the number parsing must both be 64 bits
    // wide.
    EXPECT_EQ(1700000000123, parsed.status->phoneValidUntil);
    // The unknown element Other is skipped: its 9 does not reach status, and the form stays
    // readable.
    EXPECT_EQ(0, parsed.status->status);
    EXPECT_EQ("", *parsed.status->statusMessage);

    // The writer stores at most 512 bytes of a text.
    Items longText("<item id='g'><GlobalStatus status='1'>" + b64(std::string(600, 'm')) + "</GlobalStatus></item>");
    EXPECT_EQ(std::string(512, 'm'), *parseGlobalStatusList(longText.list).status->statusMessage);
    Items notBase64("<item id='g'><GlobalStatus status='1'>***</GlobalStatus></item>");
    // Text that cannot be decoded costs only the message, which becomes empty.
    EXPECT_EQ("", *parseGlobalStatusList(notBase64.list).status->statusMessage);
    // Twenty nines exceed the 64-bit range. Unlike bad text, a bad number makes the whole form
    // unreadable.
    Items badNumber("<item id='g'><List><AutoStatus status='1' validUntil='99999999999999999999'/></List></item>");
    EXPECT_FALSE(parseGlobalStatusList(badNumber.list).readable);
}
