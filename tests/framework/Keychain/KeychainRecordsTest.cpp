/*
 * Checks how keychain records are validated, written as JSON and read back, and what the values
 * derived from them look like. The plain tests call the value types directly, while the fixture
 * tests run against an in-memory store that is new for each test. There a record goes in through
 * the keychain and is inspected as raw text with stored(), or a document is planted with
 * putStored() and read through the keychain. Planted documents wrap the record in an "item"
 * object, whereas setAuthInfoData takes the bare record.
 */
#include "KeychainTestSupport.h"

#include <framework/Keychain/IMUserData.h>
#include <framework/Keychain/RESTUserData.h>
#include <framework/Keychain/RPCUserData.h>

namespace {

using framework::AccountSuffix;
using framework::AuthInfo;
using framework::SIPUserData;
using Key = framework::QZKeychainKey;
using keychaintest::KeychainFixture;

using Records = KeychainFixture;

// Varies just the members the tests derive something from. The initialiser is positional, so a
// change to the member order of AuthInfo must be followed here.
AuthInfo authInfo(std::string context, std::string sipUserName, std::string sipPassword = "pw") {
    return AuthInfo{"Jane", "jane", std::move(context), std::move(sipUserName), "sip.example", "wss://ws",
                    std::move(sipPassword), "im.example", 3};
}

framework::VelistoAuthToken token(std::string access) {
    framework::VelistoAuthToken t;
    t.accessToken = std::move(access);
    t.tokenType = "bearer";
    t.refreshToken = "r";
    // The fraction lets the JSON round trip below run on a date that is not a whole second.
    t.expires = framework::TokenDate{700000000.123456789};
    return t;
}

// The last character alone decides, in either case: "xab" gives b, while "2012" ends in a digit
// and gives nothing.
TEST(AccountSuffixTest, ParsingRules) {
    struct Case {
        std::string_view account;
        std::optional<AccountSuffix> expected;
    };
    const Case cases[] = {
        {"201b", AccountSuffix::b}, {"201B", AccountSuffix::b}, {"a", AccountSuffix::a}, {"xab", AccountSuffix::b},
        {"", std::nullopt},         {"201e", std::nullopt},     {"2012", std::nullopt},
        {"201b\xCC\x81", std::nullopt},  // b with a combining accent is another character
        {"201\xC3\xA4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account));
        EXPECT_EQ(framework::accountSuffixFromAccount(c.account), c.expected);
    }
    // This variant takes the whole text as the suffix, so "ab" fails although it ends in b. The
    // raw value lookup is also case-sensitive and refuses "C".
    EXPECT_EQ(framework::accountSuffixIgnoringCase("C"), AccountSuffix::c);
    EXPECT_EQ(framework::accountSuffixIgnoringCase("ab"), std::nullopt);
    EXPECT_EQ(framework::accountSuffixFromRawValue("C"), std::nullopt);
}

// The context is cut off only where the SIP name starts with it: "471123" without "4711" is "23".
// A name that starts differently, an empty context, or a context longer than the name ("47110"
// against "4711") leaves the name whole.
TEST(AuthInfoTest, InternalNumberDropsALeadingContext) {
    EXPECT_EQ(authInfo("4711", "471123").internalNumber(), "23");
    EXPECT_EQ(authInfo("4711", "0815").internalNumber(), "0815");
    EXPECT_EQ(authInfo("", "0815").internalNumber(), "0815");
    EXPECT_EQ(authInfo("47110", "4711").internalNumber(), "4711");
}

TEST(SIPUserDataTest, ValidityIsWorkedOutOnCreationAndReadFromStorage) {
    EXPECT_FALSE(SIPUserData("pbx", "", "201", 5061).valid());
    EXPECT_TRUE(SIPUserData("pbx", "pw", "201", 5061).valid());
    // The source object is given no port here, so the conversion has to supply 5061.
    EXPECT_EQ(SIPUserData(framework::OPBJCSIPUserData("pbx", "pw", "201")).tlsPort, 5061);

    struct Case {
        const char* document;
        bool decodes;
        bool valid;
        std::int64_t tlsPort;
    };
    // A missing port and a port stored as text both fall back to 5061; the number 5062 is kept.
    // The fourth row has an empty host, yet its stored "valid" flag is believed. The last row
    // lacks the username, which fails the decode whatever its flag says.
    const Case cases[] = {
        {R"({"item":{"host":"h","password":"p","username":"u"}})", true, true, 5061},
        {R"({"item":{"host":"h","password":"p","username":"u","tlsPort":"5062"}})", true, true, 5061},
        {R"({"item":{"host":"h","password":"p","username":"u","tlsPort":5062}})", true, true, 5062},
        {R"({"item":{"host":"","password":"p","username":"u","valid":true}})", true, true, 5061},
        {R"({"item":{"host":"h","password":"p","valid":false}})", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto decoded = framework::KeychainCoder<SIPUserData>::decode(c.document);
        // Must be an ASSERT: value() is read below on the strength of this result.
        ASSERT_EQ(decoded.ok(), c.decodes);
        if (!c.decodes) continue;
        EXPECT_EQ(decoded.value().valid(), c.valid);
        EXPECT_EQ(decoded.value().tlsPort, c.tlsPort);
    }
    // isValid() looks at the texts, not at the stored flag.
    EXPECT_FALSE(framework::KeychainCoder<SIPUserData>::decode(cases[3].document).value().isValid());
}

TEST_F(Records, OptionalMembersAreLeftOutAndReadBackAsNothing) {
    auto rpc = std::make_shared<framework::RPCUserData>("h", "s", std::vector<std::uint8_t>{1, 2});
    rpc->microSession = "m";
    ASSERT_TRUE(keychain->setRpcUserData(rpc).ok());
    // The exact text is compared, so member names and their order count as part of the stored
    // format. The bytes 1 and 2 appear as base64 "AQI=", and the unset microKey leaves no trace,
    // not even a null.
    EXPECT_EQ(stored("RPCUserData"), R"({"item":{"host":"h","microSession":"m","secret":"AQI=","sessionID":"s"}})");
    auto fresh = keychain->loadItemFromKeychain<std::shared_ptr<framework::RPCUserData>>(Key::rpcUserData);
    ASSERT_TRUE(fresh.value);
    EXPECT_EQ((*fresh.value)->secret, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ((*fresh.value)->microKey, std::nullopt);

    // An explicit null has to read the same as an absent member.
    putStored("IMUserData", R"({"item":{"host":"h","username":"u","password":"p","attachmentServer":null}})");
    auto im = keychain->loadItemFromKeychain<std::shared_ptr<framework::IMUserData>>(Key::imUserData);
    ASSERT_TRUE(im.value);
    EXPECT_EQ((*im.value)->attachmentServer, std::nullopt);
}

// The planted document lacks just rpcVersion. That is enough to lose the whole record, and the
// failure must show up in the log.
TEST_F(Records, AuthInfoNeedsEveryMember) {
    putStored("AuthInfo", R"({"item":{"displayName":"J","imUserName":"j","context":"1","sipUserName":"12",)"
                          R"("sipServer":"s","wsUrl":"w","sipPassword":"p","imServer":"i"}})");
    EXPECT_EQ(keychain->authInfo(), std::nullopt);
    EXPECT_TRUE(capture->anyContains("Error in getting Item AuthInfo "));
}

TEST_F(Records, SetAuthInfoDataKeepsTheOldRecordOnBadInput) {
    ASSERT_TRUE(keychain->setAuthInfo(authInfo("47", "4711")).ok());
    const std::string before = *stored("AuthInfo");
    // This input lacks wsUrl and the next one is empty. Each must fail while decoding, before
    // anything is written, which the two log lines and the unchanged document confirm.
    EXPECT_FALSE(keychain->setAuthInfoData(R"({"displayName":"J","imUserName":"j","context":"1","sipUserName":"12",)"
                                           R"("sipServer":"s","sipPassword":"p","imServer":"i","rpcVersion":1})")
                     .ok());
    EXPECT_FALSE(keychain->setAuthInfoData("").ok());
    EXPECT_EQ(capture->count("QZKeychain decode AuthInfo Codable did fail with error:  "), 2);
    EXPECT_EQ(stored("AuthInfo"), before);

    // Now wsUrl is present, and the unknown member "extra" does not get in the way. Context "1"
    // and SIP name "12" give the internal number "2", which shows that the new record replaced the
    // old one.
    ASSERT_TRUE(keychain->setAuthInfoData(R"({"displayName":"J","imUserName":"j","context":"1","sipUserName":"12",)"
                                          R"("sipServer":"s","wsUrl":"w","sipPassword":"p","imServer":"i",)"
                                          R"("rpcVersion":1,"extra":true})")
                    .ok());
    EXPECT_EQ(keychain->authInfo()->internalNumber(), "2");
}

TEST_F(Records, DerivedSipAccountAndSuffix) {
    EXPECT_EQ(keychain->sipUserDataForMac(), std::nullopt);
    // With an empty password an account is still derived, with its host and username taken from
    // AuthInfo, but it is not valid. Callers have to check valid() as well as presence.
    ASSERT_TRUE(keychain->setAuthInfo(authInfo("47", "4711", "")).ok());
    auto mac = keychain->sipUserDataForMac();
    ASSERT_TRUE(mac);
    EXPECT_FALSE(mac->valid());
    EXPECT_EQ(mac->tlsPort, 5061);
    EXPECT_EQ(mac->host(), "sip.example");
    EXPECT_EQ(mac->username(), "4711");

    ASSERT_TRUE(keychain->setSipUserData(SIPUserData("pbx", "pw", "201B", 5061)).ok());
    EXPECT_EQ(keychain->sipSuffix(), AccountSuffix::b);
    // The name ends in a, but the empty password makes the account invalid, and an invalid account
    // yields no suffix. Storing it succeeds all the same.
    ASSERT_TRUE(keychain->setSipUserData(SIPUserData("pbx", "", "201a", 5061)).ok());
    EXPECT_EQ(keychain->sipSuffix(), std::nullopt);
}

TEST_F(Records, UpdateOAuthTokenReplacesTheTokenOfAStoredLogin) {
    // Nothing to update: a failure, since the token was not kept.
    EXPECT_FALSE(keychain->updateOAuthToken(token("new")).ok());
    EXPECT_EQ(stored("RESTUserData"), std::nullopt);

    ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>("rest.example", token("old"))).ok());
    ASSERT_TRUE(keychain->updateOAuthToken(token("new")).ok());
    auto rest = keychain->restUserData(true);
    ASSERT_TRUE(rest);
    // The host must survive, since the update swaps the token inside the existing login.
    EXPECT_EQ(rest->host(), "rest.example");
    EXPECT_EQ(rest->oAuthToken, token("new"));

    // A stored login that cannot be read (damaged, or the keychain does not
    // answer) is not reported as updated, and is left as it is.
    putStored("RESTUserData", "{not json");
    // The keychain handed out a good login just before, yet the damaged document in the store
    // decides the outcome. An update built on a remembered login would overwrite it here.
    EXPECT_FALSE(keychain->updateOAuthToken(token("newer")).ok());
    EXPECT_EQ(stored("RESTUserData"), "{not json");
    store->setFailure(platform::KeychainStatus::unavailable);
    EXPECT_FALSE(keychain->updateOAuthToken(token("newer")).ok());
    store->setFailure(std::nullopt);
    EXPECT_EQ(stored("RESTUserData"), "{not json");
}

// Optional members that are unset stay out of the JSON, and a null scope is accepted. A missing
// refreshToken or an expiry given as text is refused.
TEST(VelistoAuthTokenTest, JsonFormRoundTripsAndRejectsMissingMembers) {
    auto t = token("a/b");
    t.scope = "s";
    auto json = t.toJSON();
    EXPECT_EQ(json.find("clientID"), std::string::npos);
    EXPECT_EQ(json.find("refreshExpiration"), std::string::npos);
    auto back = framework::VelistoAuthToken::fromJSON(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), t);
    EXPECT_FALSE(framework::VelistoAuthToken::fromJSON(
                     R"({"accessToken":"a","tokenType":"t","refreshToken":"r","expires":"soon"})")
                     .ok());
    EXPECT_FALSE(framework::VelistoAuthToken::fromJSON(R"({"accessToken":"a","tokenType":"t","expires":1})").ok());
    EXPECT_TRUE(framework::VelistoAuthToken::fromJSON(
                    R"({"accessToken":"a","tokenType":"t","refreshToken":"r","expires":1,"scope":null})")
                    .ok());
}

TEST_F(Records, TestAccountDetectionNeedsConfiguredFragments) {
    EXPECT_FALSE(keychain->isQuorvinTestAccount());
    // The copied options share the store and the logger, so the second keychain works on the same
    // items and differs just in the two fragments.
    auto o = options();
    o.testSystemHostFragment = "test-pbx";
    o.testCustomerPrefix = "99999";
    framework::QZKeychain configured(o);
    EXPECT_FALSE(configured.isQuorvinTestAccount());
    // "9999912" starts with the prefix "99999", which is enough without any stored login;
    // "1234512" does not.
    ASSERT_TRUE(configured.setDisplayUsername(std::string("9999912")).ok());
    EXPECT_TRUE(configured.isQuorvinTestAccount());
    ASSERT_TRUE(configured.setDisplayUsername(std::string("1234512")).ok());
    EXPECT_FALSE(configured.isQuorvinTestAccount());
    // The display name still fails the prefix check, so this result comes from the host, which
    // contains "test-pbx".
    ASSERT_TRUE(configured.updateRestUserData(std::make_shared<framework::RESTUserData>("a.test-pbx.example", token("t"))).ok());
    EXPECT_TRUE(configured.isQuorvinTestAccount());
}

}  // namespace
