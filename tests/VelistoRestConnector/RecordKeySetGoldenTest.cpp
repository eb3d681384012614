// The keys are the contract with the server: every record's exact key set,
// in declared order, with each member's kind and presence (? = optional),
// written out here from the API's field tables.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RecordSchema.h"

namespace velisto {
namespace {

// Returns the golden table, record name to one line of text. In that text the members are
// separated by one space, and each is written as key, colon, kind, with the question mark last
// when the member is optional. Square brackets mark a list, so "callInfos:[CallInfoDTO]?" is an
// optional list of CallInfoDTO records. The test compares this text as a whole string and also
// cuts the bare keys out of it, so spacing matters as much as spelling, and a kind must not
// contain a space.
const std::map<std::string, std::string>& expectedKeySets() {
    // Built once, on the first call, and alive until the program ends, so the reference handed out
    // and iterators into it stay valid. Long values are written as adjacent literals that the
    // compiler joins without adding anything: each piece but the last must end in a space, or two
    // members would fuse into one word. A name entered twice would not be an error here, because
    // the map keeps the first entry and silently drops the later one; the size check at the end of
    // the test guards against that.
    static const std::map<std::string, std::string> sets = {
        {"PushTokenRequestDTO",
         "appPushId:String omemoDeviceId:String? pushToken:String sipDevice:SipDeviceModel?"},
        {"PushTokenResponseDTO",
         "appPushId:String? deviceId:String? omemoDeviceId:String? pushToken:String? "
         "pushType:PushTokenTypeModel? sipDevice:SipDeviceModel?"},
        {"AuthenticationInfoResponseDTO",
         "attachmentServer:String customerId:Int? displayName:String imPassword:String imServer:String "
         "imUserName:String sipPassword:String sipServer:String sipUserName:String wsUrl:String"},
        {"VersionResponseDTO", "apiVersion:Int buildInfos:String serverVersion:String"},
        {"AgentInfoDTO", "agent:Bool"},
        {"QueueLiveAndAgentStatusDTO",
         "activeCalls:Int agentStatus:AgentStatus? agentUseraccountId:Int agentsOffline:Int agentsOnline:Int "
         "agentsPaused:Int agentsReworking:Int bezeichnung:String? queueId:Int statusTimeSeconds:Int "
         "totalCalls:Int totalCallsSeconds:Int totalPauseSeconds:Int totalReworkingSeconds:Int "
         "waitingCallers:Int"},
        {"ParticipantResponseDTO",
         "email:String firstName:String id:Int imAddress:String lastName:String numbers:[ParticipantNumberDTO]"},
        {"ParticipantNumberDTO", "number:String type:ParticipantNumberType"},
        {"CallHistoryResponseDTO",
         "callerHistoryID:Int date:String duration:Int enumCall:Bool invisible:Bool jabberID:String "
         "jabberName:String name:String number:String privateCall:Bool read:Bool status:CallHistoryStatusModel "
         "transferFrom:String transferTo:String"},
        {"CallHistoryUpdateRequestDTO", "invisible:Bool read:Bool"},
        {"CallInfoResponseDTO", "callInfos:[CallInfoDTO]?"},
        {"CallInfoDTO",
         "callDirection:CallDirection? callTimeSeconds:Int? callerA:CallerInfoDTO? callerB:CallerInfoDTO? "
         "forbidden:Bool? lineStatus:LineStatus? sipUserName:String?"},
        {"CallerInfoDTO", "channel:String? name:String? number:String?"},
        {"VoiceMessageResponseDTO",
         "callerId:String callerName:String callerNumber:String duration:Int estimatedEmail:String "
         "estimatedFullNumber:String id:Int messageNumber:Int newMessage:Bool originTime:String? queueId:Int? "
         "queueName:String"},
        {"VoiceMessageUpdateRequestDTO", "id:Int read:Bool"},
        {"VoiceMailConfigurationAvailabilityResponseDTO", "configurationAvailable:Bool"},
        {"DialplanRedirectSettingRequestDTO",
         "action:DialplanRedirectSettingActionModel actionBusy:DialplanRedirectSettingActionModel "
         "mobileNumber:String mobileStatus:Bool redirectSip:String redirectSipBusy:String "
         "type:DialplanRedirectSettingTypeModel unaccessibleSeconds:Int"},
        {"DialplanRedirectSettingResponseDTO",
         "action:DialplanRedirectSettingActionModel? actionBusy:DialplanRedirectSettingActionModel? "
         "mobileNumber:String? mobileStatus:Bool? mode:DialplanRedirectSettingModeModel? redirectSip:String? "
         "redirectSipBusy:String? type:DialplanRedirectSettingTypeModel? unaccessibleSeconds:Int?"},
        {"DialplanRedirectSettingsRequestDTO", "settings:[DialplanRedirectSettingRequestDTO]"},
        {"QuickDiallingResponseDTO",
         "internal:Bool buttonId:Int caption:String diallingNow:Bool estimatedEmail:String "
         "estimatedFullNumber:String imAddress:String origin:QuickDiallingOrigin phoneNumber:String "
         "readOnly:Bool"},
        {"ProvisionedQuickDiallingRequestDTO",
         "internal:Bool buttonId:Int caption:String diallingNow:Bool imAddress:String phoneNumber:String"},
        {"ProvisionedQuickDiallingsRequestDTO", "provisionedQuickDiallings:[ProvisionedQuickDiallingRequestDTO]"},
        {"PhoneQuickDiallingRequestDTO", "buttonId:Int caption:String phoneNumber:String"},
        {"PhoneQuickDiallingsRequestDTO", "phoneQuickDiallings:[PhoneQuickDiallingRequestDTO]"},
        {"PhoneBookGlobalResponseDTO",
         "address1:String address2:String city:String company:String customerId:Int? displayAs:String "
         "email:String firstName:String id:Int imContact:String lastName:String notes:String "
         "phoneNumbers:[PhoneBookGlobalPhoneNumberDTO] postalCode:String sectionId:Int?"},
        {"PhoneBookGlobalPhoneNumberDTO",
         "defaultNumber:Bool number:String type:PhoneBookNumberTypeModel unknownTypeString:String"},
        {"PhoneBookPrivateRequestDTO",
         "address1:String address2:String city:String company:String displayAs:String email:String "
         "firstName:String imContact:String lastName:String notes:String "
         "phoneNumbers:[PhoneBookPrivatePhoneNumberDTO] postalCode:String"},
        {"PhoneBookPrivateResponseDTO",
         "address1:String address2:String city:String company:String displayAs:String email:String "
         "firstName:String id:Int imContact:String lastName:String notes:String "
         "phoneNumbers:[PhoneBookPrivatePhoneNumberDTO] postalCode:String"},
        {"PhoneBookPrivatePhoneNumberDTO", "defaultNumber:Bool number:String type:PhoneBookNumberTypeModel"},
        {"ProvisionSettingResponseDTO",
         "clientOnly:Bool empty:Bool keyId:Int keyName:String provisionLevel:ModelProvisionLevel required:Bool "
         "value:String valueType:ProvisionSettingModelValueType"},
        {"ProvisionSettingUpdateRequestDTO",
         "keyName:String value:String valueType:ProvisionSettingModelValueType?"},
        {"ProvisionSettingUpdatesRequestDTO", "provisionSettings:[ProvisionSettingUpdateRequestDTO]"},
        {"ProvisionAwayMessageResponseDTO",
         "id:Int messageText:String name:String provisionLevel:ModelProvisionLevel"},
        {"ProvisionAwayMessageUpdateRequestDTO", "messageText:String name:String"},
        {"ProvisionAwayMessageUpdatesRequestDTO", "awayMessages:[ProvisionAwayMessageUpdateRequestDTO]"},
        {"ProvisionSettingContainerResponseDTO",
         "connectors:[ProvisionSettingResponseDTO] hotkeys:[ProvisionSettingResponseDTO] "
         "messages:[ProvisionAwayMessageResponseDTO] quickDiallings:[QuickDiallingResponseDTO] "
         "settings:[ProvisionSettingResponseDTO]"},
        {"SecureMessagingDevicePostRequestDTO",
         "authorization:String deviceId:String deviceName:String hardwareIdentifier:String identity:String "
         "signKey:String"},
        {"SecureMessagingDeviceUpdatePutRequestDTO", "authorization:String deviceName:String signKey:String"},
        {"SecureMessagingDeviceKeysPostRequestDTO",
         "preKeys:[SecureMessagingDevicePreKeyModelDTO] signed:SecureMessagingDeviceSignedKeyModelDTO"},
        {"SecureMessagingDevicePreKeyModelDTO", "id:Int? key:String"},
        {"SecureMessagingDeviceSignedKeyModelDTO", "id:Int? key:String signature:String"},
        {"SecureMessagingDevicesResponseDTO", "devices:[SecureMessagingDeviceResponseDTO]"},
        {"SecureMessagingDeviceResponseDTO",
         "authorization:String created:String deviceId:String deviceName:String hardwareIdentifier:String "
         "signKey:String"},
        {"SecureMessagingKeyBundleResponseDTO",
         "identity:String preKey:SecureMessagingDevicePreKeyModelDTO signed:SecureMessagingDeviceSignedKeyModelDTO"},
        {"SecureMessagingNumberOfPreKeysResponseDTO", "available:Int?"},
        {"SipAccountResponseDTO", "extensionInUse:Bool? readableName:String? userAgent:String? userName:String?"},
        {"SipCodecResponseDTO", "codecName:String"},
        {"SipMobileProvisioningRequestDTO", "readableName:String"},
        {"SipMobileProvisioningResponseDTO",
         "device:SipDeviceModel password:String readableName:String sipTlsPort:Int sipUrl:String "
         "srtpSupported:Bool tlsSupported:Bool userName:String"},
        {"SipMobileUpdateReadableNameResponseDTO", "device:SipDeviceModel readableName:String"},
        {"SmsSendRequestDTO", "recipient:String text:String"},
        {"SmsSendResponseDTO", "sent:Bool?"},
        {"VoipCtiCallRequestDTO", "ownNumber:String targetNumber:String"},
        {"VoipCtiCallResponseDTO", "success:Bool"},
    };
    return sets;
}

// Walks the registered schemas and looks each one up in the golden table, which finds schemas that
// are unknown, repeated or different. The walk alone cannot notice a golden entry that has no
// schema, so the counts after the loop close that direction.
TEST(RecordKeySets, EveryRecordHasExactlyItsKeysInDeclaredOrder) {
    const auto& expected = expectedKeySets();
    std::set<std::string> seen;
    // Inside namespace velisto the name testing means velisto::testing, where the record schemas
    // live, and not the GoogleTest namespace.
    for (const testing::RecordSchema* schema : testing::allRecordSchemas()) {
        const std::string& name = schema->name;
        // The insert reports false when the name is already in the set. This is only an
        // expectation, so a repeated record is still compared below.
        EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
        const auto it = expected.find(name);
        // Has to be an assertion: the lines below dereference the iterator, which must not happen
        // at the end position. An unknown record therefore ends the whole test here, and neither
        // the later schemas nor the final counts are checked in that run.
        ASSERT_NE(it, expected.end()) << name;
        // One string comparison covers keys, order, kinds and optional marks together. For
        // SmsSendResponseDTO the schema must describe itself as exactly "sent:Bool?"; "sent:Bool"
        // would fail.
        EXPECT_EQ(schema->description, it->second) << name;

        // The public key table says the same, and finds keys by exact text only.
        std::vector<std::string> keys;
        std::istringstream words(it->second);
        // Extraction splits at whitespace, and the part before the first colon is the key.
        // "id:Int? key:String" gives the words "id:Int?" and "key:String", and so the keys id and
        // key, still in declared order.
        for (std::string word; words >> word;) keys.push_back(word.substr(0, word.find(':')));
        const auto table = schema->keys();
        // Copying the table into strings makes this a comparison by content, in which length and
        // order count too: a missing, extra or moved key fails.
        EXPECT_EQ(std::vector<std::string>(table.begin(), table.end()), keys) << name;
        for (const std::string& key : keys) {
            // The keys looked up come from the golden text, not from the schema's own table, so a
            // lookup that disagrees with the contract shows up here. The returned view is compared
            // by its characters, not by its address.
            EXPECT_EQ(schema->findKey(key), std::optional<std::string_view>(key)) << name;
            std::string other = key;
            // Flipping this bit switches an ASCII letter between lower and upper case, 0x61 'a' to
            // 0x41 'A', so appPushId becomes AppPushId. It relies on the key starting with a
            // letter, and on no record having two keys that differ only in the case of that
            // letter.
            other[0] = static_cast<char>(other[0] ^ 0x20);  // same letters, other case
            EXPECT_EQ(schema->findKey(other), std::nullopt) << name;
            // A trailing space must not be trimmed or overlooked, as a prefix match would do.
            EXPECT_EQ(schema->findKey(key + " "), std::nullopt) << name;
        }
    }
    // Every name that got this far was found in the golden table, so when both counts are equal
    // the two sets of names are the same. A new record needs its golden entry and both numbers
    // raised.
    EXPECT_EQ(seen.size(), 54u);
    EXPECT_EQ(expected.size(), 54u);
}

}  // namespace
}  // namespace velisto
