// Exact request bodies and the record-specific answers the generic harness
// does not show: byte-exact encodings the server relies on, records decoded
// from another record's body, nested error paths, and what an error may say.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "VelistoRestConnector/dto/Records.h"

namespace velisto {
namespace {

using Path = std::vector<std::string>;

// Returns the encoded text, or an empty string after recording a test failure. The caller's
// comparison then fails as well, and the remaining checks of the test still run.
template <class R>
std::string encoded(const R& record) {
    const auto result = encode(record);
    EXPECT_TRUE(result) << result.error().description();
    return result ? result.value() : std::string();
}

// The comparisons are on the whole text, so member order and the lack of spaces count. Members not
// named in an initialiser keep their defaults, and an optional one then leaves no key behind.
TEST(RequestBodies, AreWrittenInDeclaredOrderWithAbsentOptionalsLeftOut) {
    // Own push token: no SIP slot. VoIP token: no chat device.
    EXPECT_EQ(encoded(PushTokenRequestDTO{.appPushId = "app.prod", .omemoDeviceId = "4711", .pushToken = "tok"}),
              R"({"appPushId":"app.prod","omemoDeviceId":"4711","pushToken":"tok"})");
    // An empty pushToken is still written, while the unset omemoDeviceId disappears. The
    // enumerator phoneb goes out as its raw string "PhoneB".
    EXPECT_EQ(encoded(PushTokenRequestDTO{.appPushId = "id-2", .pushToken = "", .sipDevice = SipDeviceModel::phoneb}),
              R"({"appPushId":"id-2","pushToken":"","sipDevice":"PhoneB"})");
    EXPECT_EQ(encoded(VoipCtiCallRequestDTO{.ownNumber = "201", .targetNumber = "+49301234567"}),
              R"({"ownNumber":"201","targetNumber":"+49301234567"})");
    EXPECT_EQ(encoded(ProvisionSettingUpdateRequestDTO{.keyName = "enableSRTP", .value = "true"}),
              R"({"keyName":"enableSRTP","value":"true"})");
    // The value stays the text "true" even when valueType says Boolean; only the extra key tells
    // the server how to read it.
    EXPECT_EQ(encoded(ProvisionSettingUpdateRequestDTO{
                  .keyName = "enableSRTP", .value = "true", .valueType = ProvisionSettingModelValueType::boolean}),
              R"({"keyName":"enableSRTP","value":"true","valueType":"Boolean"})");
    // A false flag is written like a true one and is not dropped as a default.
    EXPECT_EQ(encoded(CallHistoryUpdateRequestDTO{.invisible = false, .read = true}),
              R"({"invisible":false,"read":true})");
    EXPECT_EQ(encoded(VoiceMessageUpdateRequestDTO{.id = 17, .read = false}), R"({"id":17,"read":false})");
    // An identifier of 0 is a value, not absence.
    EXPECT_EQ(encoded(SecureMessagingDevicePreKeyModelDTO{.id = 0, .key = "a2V5"}), R"({"id":0,"key":"a2V5"})");
    EXPECT_EQ(encoded(SecureMessagingDevicePreKeyModelDTO{.key = "a2V5"}), R"({"key":"a2V5"})");
    // The member signedPreKey is written under the key "signed", so the member name and the wire
    // name differ here. The preKeys list was not set and still appears, as an empty array.
    EXPECT_EQ(encoded(SecureMessagingDeviceKeysPostRequestDTO{.signedPreKey = {.id = 3, .key = "k", .signature = "s"}}),
              R"({"preKeys":[],"signed":{"id":3,"key":"k","signature":"s"}})");
    EXPECT_EQ(encoded(SmsSendRequestDTO{.recipient = "+4917", .text = ""}), R"({"recipient":"+4917","text":""})");
}

TEST(RequestBodies, ListBodiesWriteEveryElementAndAnEmptyListAsEmptyArray) {
    EXPECT_EQ(encoded(DialplanRedirectSettingsRequestDTO{}), R"({"settings":[]})");
    EXPECT_EQ(encoded(ProvisionAwayMessageUpdatesRequestDTO{}), R"({"awayMessages":[]})");
    EXPECT_EQ(encoded(ProvisionedQuickDiallingsRequestDTO{}), R"({"provisionedQuickDiallings":[]})");
    // The braces open the request, its list and the one entry, in that order. A buttonId of -1
    // shows that negative numbers pass through unchanged.
    EXPECT_EQ(encoded(ProvisionedQuickDiallingsRequestDTO{{{.internal = true,
                                                            .buttonId = -1,
                                                            .caption = "Desk",
                                                            .diallingNow = false,
                                                            .imAddress = "",
                                                            .phoneNumber = "12"}}}),
              R"({"provisionedQuickDiallings":[{"internal":true,"buttonId":-1,"caption":"Desk",)"
              R"("diallingNow":false,"imAddress":"","phoneNumber":"12"}]})");
    // A request setting never carries a mode, whatever it holds.
    EXPECT_EQ(encoded(DialplanRedirectSettingsRequestDTO{{{.action = DialplanRedirectSettingActionModel::redirect,
                                                           .actionBusy = DialplanRedirectSettingActionModel::voicemail,
                                                           .mobileNumber = "0170",
                                                           .mobileStatus = true,
                                                           .redirectSip = "300",
                                                           .redirectSipBusy = "",
                                                           .type = DialplanRedirectSettingTypeModel::external,
                                                           .unaccessibleSeconds = 20}}}),
              R"({"settings":[{"action":"REDIRECT","actionBusy":"VOICEMAIL","mobileNumber":"0170",)"
              R"("mobileStatus":true,"redirectSip":"300","redirectSipBusy":"","type":"EXTERNAL",)"
              R"("unaccessibleSeconds":20}]})");
    // Only firstName is set, yet the other members are written as empty texts or an empty array.
    // In this record an unset member is an empty value and not an absent one.
    EXPECT_EQ(encoded(PhoneBookPrivateRequestDTO{.firstName = "Ada"}),
              R"({"address1":"","address2":"","city":"","company":"","displayAs":"","email":"",)"
              R"("firstName":"Ada","imContact":"","lastName":"","notes":"","phoneNumbers":[],"postalCode":""})");
}

TEST(ResponseBodies, ARecordReadsAnotherRecordsBodyByItsOwnKeys) {
    // The body comes from encode() on one record type and is read as another, so both records have
    // to agree on the names of the keys they share.
    const std::string provisioned = encoded(ProvisionedQuickDiallingRequestDTO{
        .internal = true, .buttonId = 4, .caption = "Desk", .diallingNow = true, .imAddress = "x@y", .phoneNumber = "7"});
    const auto phoneKey = decode<PhoneQuickDiallingRequestDTO>(provisioned);
    ASSERT_TRUE(phoneKey) << phoneKey.error().description();
    EXPECT_EQ(phoneKey.value().buttonId, 4);
    EXPECT_EQ(phoneKey.value().caption, "Desk");
    EXPECT_EQ(phoneKey.value().phoneNumber, "7");

    // Without "mobileNumber": a request setting fails, a response setting reads it as absent.
    const std::string setting = R"({"action":"NO_OPERATION","actionBusy":"NO_OPERATION","mobileStatus":false,)"
                                R"("redirectSip":"","redirectSipBusy":"","type":"INTERNAL","unaccessibleSeconds":0})";
    const auto request = decode<DialplanRedirectSettingRequestDTO>(setting);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().kind, CodingErrorKind::keyNotFound);
    // The same text that failed above succeeds here, because mobileNumber is optional in the
    // response record and required in the request record.
    const auto response = decode<DialplanRedirectSettingResponseDTO>(setting);
    ASSERT_TRUE(response) << response.error().description();
    EXPECT_FALSE(response.value().mobileNumber.has_value());
    EXPECT_FALSE(response.value().mode.has_value());
    EXPECT_EQ(response.value().type, DialplanRedirectSettingTypeModel::internal);

    // A rename answer ignores the credentials a provisioning answer would carry.
    const auto renamed = decode<SipMobileUpdateReadableNameResponseDTO>(
        R"({"device":"PhoneC","readableName":"Laptop","password":"pw","sipTlsPort":5061,"userName":"u"})");
    ASSERT_TRUE(renamed) << renamed.error().description();
    EXPECT_EQ(renamed.value().device, SipDeviceModel::phonec);
}

// "AppPushId" counts as an unknown key, so the required appPushId is reported as missing, under
// its proper spelling.
TEST(ResponseBodies, AKeyThatDiffersOnlyInLetterCaseDoesNotFillTheMember) {
    const auto result = decode<PushTokenRequestDTO>(R"({"AppPushId":"a","pushToken":"t"})");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CodingErrorKind::keyNotFound);
    EXPECT_EQ(result.error().codingPath, Path{"appPushId"});
}

// An empty object gives a present caller without a name, while null gives no caller at all.
TEST(ResponseBodies, NestedEmptyObjectAndNullAreKeptApart) {
    const auto info = decode<CallInfoResponseDTO>(R"({"callInfos":[{"callerA":{},"callerB":null}]})");
    ASSERT_TRUE(info) << info.error().description();
    ASSERT_TRUE(info.value().callInfos.has_value());
    ASSERT_EQ(info.value().callInfos->size(), 1u);
    const CallInfoDTO& call = info.value().callInfos->front();
    ASSERT_TRUE(call.callerA.has_value());
    EXPECT_FALSE(call.callerA->name.has_value());
    EXPECT_FALSE(call.callerB.has_value());
    // Writing the record again keeps the empty object but leaves callerB out. A null is therefore
    // not restored by decoding and encoding.
    EXPECT_EQ(encoded(info.value()), R"({"callInfos":[{"callerA":{}}]})");
}

TEST(ResponseBodies, ErrorNamesThePathToTheFailingMember) {
    SkippedEntries skipped;
    // Passing &skipped makes the list tolerant: a bad entry is counted there and left out of the
    // result. Here one bad number inside the second participant costs that whole participant, not
    // just the number.
    const auto result = decodeList<ParticipantResponseDTO>(
        R"([{"email":"","firstName":"","id":1,"imAddress":"","lastName":"","numbers":[]},)"
        R"( {"email":"","firstName":"","id":2,"imAddress":"","lastName":"",)"
        R"(  "numbers":[{"number":"1","type":"INTERNAL"},{"number":"2","type":"internal"}]}])",
        &skipped);
    ASSERT_TRUE(result) << result.error().description();
    ASSERT_EQ(result.value().size(), 1u) << "the bad entry is left out, the good one kept";
    EXPECT_EQ(result.value()[0].id, 1);
    EXPECT_EQ(skipped.skipped, 1u);
    EXPECT_EQ(skipped.total, 2u);
    ASSERT_TRUE(skipped.first);
    EXPECT_EQ(skipped.first->kind, CodingErrorKind::dataCorrupted);
    // Indexes count from 0, so this is the second participant and its second number, whose type is
    // "internal" instead of "INTERNAL". The extra parentheses keep the macro from splitting the
    // braced list at its commas.
    EXPECT_EQ(skipped.first->codingPath, (Path{"Index 1", "numbers", "Index 1", "type"}));
    // The message joins the path with dots. It quotes an unknown enumeration raw, unlike the
    // passwords tested further down, which must stay out of it.
    EXPECT_EQ(skipped.first->description(),
              "dataCorrupted at Index 1.numbers.Index 1.type: Cannot initialize ParticipantNumberType from invalid "
              "String value \"internal\".");
}

// A repeated key is no error; the later true replaces the earlier false.
TEST(ResponseBodies, DuplicateMemberTakesTheLastValue) {
    const auto result = decode<VoipCtiCallResponseDTO>(R"({"success":false,"success":true})");
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_TRUE(result.value().success);
}

TEST(ResponseBodies, DeeplyNestedOrLargeBodiesFailCleanly) {
    // The record needs an object and finds an array, so the expected answer is a type mismatch.
    // 200000 open brackets must not exhaust the stack on the way there.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(decode<VoipCtiCallResponseDTO>(deep).error().kind, CodingErrorKind::typeMismatch);
    // Each level holds another object where success should be a flag, so the mismatch is already
    // present at the outermost level although the text is 100000 levels deep.
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += R"({"success":)";
        return text + "true" + std::string(100000, '}');
    }();
    EXPECT_EQ(decode<VoipCtiCallResponseDTO>(deepObject).error().kind, CodingErrorKind::typeMismatch);
    // This body is valid and must decode: the one required member comes after 100000 unknown ones.
    // Each unknown member ends with a comma, and the last member closes the list without one.
    std::string manyMembers = "{";
    for (int i = 0; i < 100000; ++i) manyMembers += "\"m" + std::to_string(i) + "\":0,";
    manyMembers += R"("success":true})";
    EXPECT_TRUE(decode<VoipCtiCallResponseDTO>(manyMembers));
}

// True when a value of T can be written to a stream. The static_asserts below negate it, so giving
// one of those records an output operator stops the build.
template <class T>
concept Printable = requires(std::ostream& out, const T& value) { out << value; };

TEST(Secrets, RecordsHaveNoTextFormAndErrorsNeverQuoteTexts) {
    static_assert(!Printable<AuthenticationInfoResponseDTO>);
    static_assert(!Printable<SipMobileProvisioningResponseDTO>);

    // A body that fails after the passwords were read: the error says where, not what.
    const auto auth = decode<AuthenticationInfoResponseDTO>(
        R"({"attachmentServer":"a","displayName":"d","imPassword":"im-secret","imServer":"i","imUserName":"u",)"
        R"("sipPassword":"sip-secret","sipServer":"s","sipUserName":"n","wsUrl":7})");
    ASSERT_FALSE(auth);
    EXPECT_EQ(auth.error().codingPath, Path{"wsUrl"});
    // Searching for "secret" covers both passwords of the body, "im-secret" and "sip-secret".
    EXPECT_EQ(auth.error().description().find("secret"), std::string::npos);
    // The port arrives as text where a number is expected, after the password in the same body.
    const auto provisioning = decode<SipMobileProvisioningResponseDTO>(
        R"({"device":"PhoneA","password":"sip-secret","readableName":"r","sipTlsPort":"5061","sipUrl":"u",)"
        R"("srtpSupported":true,"tlsSupported":true,"userName":"n"})");
    ASSERT_FALSE(provisioning);
    EXPECT_EQ(provisioning.error().description().find("secret"), std::string::npos);

    // A password that is not UTF-8 cannot be sent; the error does not echo it.
    AuthenticationInfoResponseDTO broken;
    // The byte 0xFF never occurs in UTF-8. The other members keep their defaults, so the password
    // is the one member that fails, and the path names it.
    broken.sipPassword = "secret\xFF";
    const auto encodedBroken = encode(broken);
    ASSERT_FALSE(encodedBroken);
    EXPECT_EQ(encodedBroken.error().kind, CodingErrorKind::invalidValue);
    EXPECT_EQ(encodedBroken.error().codingPath, Path{"sipPassword"});
    EXPECT_EQ(encodedBroken.error().description().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace velisto
