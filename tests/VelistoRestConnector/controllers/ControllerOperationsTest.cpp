// Every operation of the API-area controllers, reached through the facade,
// once against the HTTPS test server: what it sent (method, path, query,
// content type, body) and how it read the answer.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/RestTestEnvironment.h"
#include "VelistoRestConnector/AgentControllerRestController.h"
#include "VelistoRestConnector/CallHistoryControllerRestController.h"
#include "VelistoRestConnector/DialplanControllerRestController.h"
#include "VelistoRestConnector/ParticipantControllerRestController.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"
#include "VelistoRestConnector/PushTokenControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/SecureMessagingDeviceControllerRestController.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "VelistoRestConnector/SmsControllerRestController.h"
#include "VelistoRestConnector/VoiceMailControllerRestController.h"
#include "VelistoRestConnector/VoipControllerRestController.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "testsupport/PassThroughRestOwner.h"

namespace velisto::testing {
namespace {

// What an operation delivered, reduced to what the table compares.
struct Outcome {
    bool ok = false;
    // Empty on success. The test compares it in either case, so an expected success with an
    // unexpected error shows which kind of error it was.
    std::optional<BaseRestControllerError::Case> error;
    // The status code of the error, not of the answer: a 200 or 204 leaves it empty, and the
    // StatusOnly404 row gives 404. An answer with status 200 that does not decode is an error
    // without a code.
    std::optional<int> status;
    // No value and zero mean different things: zero is an empty list, no value means that the
    // result was not a list or that the call failed.
    std::optional<std::size_t> count;  // list results
    std::optional<std::string> bytes;  // raw results
};

// Reduces results of different types to one comparable form. The error branch returns first,
// because a value exists only on success.
template <class T>
Outcome summarize(const RestResult<T>& result) {
    Outcome outcome;
    outcome.ok = result.ok();
    if (!result.ok()) {
        outcome.error = result.error().kind();
        outcome.status = result.error().statusCode();
        return outcome;
    }
    // Chosen at compile time, so records and results without content, which have no size(), still
    // compile. A std::string has size() and begin() too and has to be told apart inside; otherwise
    // the 15 bytes of kAudio would be reported as a list of 15.
    if constexpr (requires { result.value().size(); result.value().begin(); }) {
        if constexpr (std::is_same_v<T, std::string>) outcome.bytes = result.value();
        else outcome.count = result.value().size();
    }
    return outcome;
}

// The expected bodies in the table come from the same encode() that the library offers, so the
// comparison shows that a record arrives as encode() writes it. The exact text for chosen records
// is pinned in RecordWireFormatTest.
template <class Record>
std::string json(const Record& record) {
    auto encoded = encode(record);
    EXPECT_TRUE(encoded.ok());
    return encoded.ok() ? encoded.value() : std::string();
}

// What the server answers for each result kind: a full record (every
// required member present), a list of one, no content, audio bytes.
template <class Record>
std::string oneRecord() {
    return json(Record{});
}
template <class Record>
std::string listOfOne() {
    // Exactly one entry, to match the count of 1 that list() expects.
    return "[" + json(Record{}) + "]";
}
// Not JSON, with a NUL byte (the test server answers UTF-8 bodies only).
const std::string kAudio = std::string("RIFF\0\x01\x7f", 7) + "WAVEfmt ";

using Call = std::function<Outcome(RestControllerManager&)>;

// One row of the table. The status and answer prepare the server, call runs the operation, and the
// remaining members say what the server must have received and what the caller must have got.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    std::string name;
    std::string method;
    // Values placed in the path are percent-encoded: "Out of/office" has to arrive as
    // Out%20of%2Foffice, since a bare slash would begin a new segment. Signed ids keep their
    // minus, as in /phonebook-private/-3.
    std::string path;   // after the base path, as it must arrive (encoded)
    // Compared before decoding, so the escapes count: the number "+4930&x" must arrive as
    // %2B4930%26x, because a bare & would start another item. An empty value still sends its key,
    // as in "userName=", while an absent one sends nothing.
    std::string query;  // raw query text, "" for none
    // Also decides the Content-Type check in the test. KeyBundle is a POST that carries its data
    // in the query, so it has neither a body nor a content type.
    std::string body;   // "" for no body and no content type
    // What the server replies. The rows show 200, 201 and 204 as successes for operations without
    // a result, and 404 as a failure.
    int status;
    // An operation without a result does not read this text: PrivateDelete is answered with
    // "ignored", which is no JSON, and still succeeds. An operation that decodes fails on an empty
    // answer, as EmptyBodyIsNoRecord expects.
    std::string answer;
    // Runs the operation and waits for its result, so the Outcome is complete on return. Hiding
    // the result type behind one signature lets operations with different results share a table.
    Call call;
    Outcome expected;
};

// Equal to nothing(): a decoded record and an operation without content both give success with no
// count and no bytes. The two names only tell the reader which kind a row has; the comparison
// cannot tell them apart.
Outcome record() { return Outcome{true, {}, {}, {}, {}}; }
Outcome list() { return Outcome{true, {}, {}, std::size_t{1}, {}}; }
Outcome nothing() { return Outcome{true, {}, {}, {}, {}}; }

// Values are given by position, so they depend on the declared order of the record's members. The
// rows use the same constant for the argument and for the expected body, which keeps the two in
// step.
const PushTokenRequestDTO kPush{"app-1", "42", "tok", SipDeviceModel::phonea};
const SmsSendRequestDTO kSms{"+49301234", "hello"};
const VoipCtiCallRequestDTO kCti{"201", "0301234567"};
// The two flags differ, so exchanging them on the way would change the body.
const CallHistoryUpdateRequestDTO kHistoryUpdate{true, false};
// The id in this body is 7, while the VoiceMessagePut row addresses message 12 in the path. An
// operation that confused the two would be noticed.
const VoiceMessageUpdateRequestDTO kVoiceUpdate{7, true};
const SipMobileProvisioningRequestDTO kProvisioning{"Desk phone"};

// The table of requests and answers. HistoryAll traces a full query: the filters outgoing,
// incomingMissed, outgoing with 100 and 5000 give
// "callType=Outgoing,Incoming_Missed,Outgoing&numberItems=100&hours=5000", so repeated filters
// stay and keep their order. An empty filter list sends "callType=", whereas no list sends no
// query at all.
std::vector<Case> cases() {
    using C = CallHistoryRequestTypeFilter;
    // Converts a generic lambda to a Call, which fixes its parameter m to RestControllerManager&.
    const auto Q = [](auto f) { return Call(f); };
    // Rows are filled by position, and most columns are strings, so two exchanged texts would
    // compile and only fail when run. The queue operations come in two versions with different
    // result kinds; the last rows swap their answers, a record for a list and the reverse, and
    // expect an underlying error without a status.
    std::vector<Case> all = {
        // Push tokens: the device id stays one path segment.
        {"PushPost", "POST", "/api/v1/pushtokens/dev%2F1/iOSVoIP", "", json(kPush), 200, "{}",
         Q([](auto& m) { return summarize(m.pushTokenControllerRestController()->post(kPush, "dev/1", PushTokenTypeModel::iosvoip).get()); }), record()},
        {"PushDeleteType", "DELETE", "/api/v1/pushtokens/dev1/Android", "", "", 204, "",
         Q([](auto& m) { return summarize(m.pushTokenControllerRestController()->delete_("dev1", PushTokenTypeModel::android).get()); }), nothing()},
        {"PushDelete", "DELETE", "/api/v1/pushtokens/dev1", "", "", 204, "",
         Q([](auto& m) { return summarize(m.pushTokenControllerRestController()->delete_("dev1").get()); }), nothing()},
        {"Sms", "POST", "/api/v1/sms", "", json(kSms), 200, "{}",
         Q([](auto& m) { return summarize(m.smsControllerRestController()->post(kSms).get()); }), record()},
        // Agent and queues: version 1 answers lists, version 2 one queue.
        {"AgentInfo", "GET", "/api/v1/agents/current/info", "", "", 200, oneRecord<AgentInfoDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getCurrentInfo().get()); }), record()},
        {"AgentAllQueuesStatus", "PUT", "/api/v1/agents/current/queues/agentStatus/PAUSED", "", "", 200, listOfOne<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->putCurrentQueuesAgentstatus(AgentStatus::paused).get()); }), list()},
        {"AgentV1QueueStatus", "PUT", "/api/v1/agents/current/queues/-5/agentStatus/INREWORK", "", "", 200, listOfOne<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->putV1AgentsCurrentQueuesAgentstatus(-5, AgentStatus::inrework).get()); }), list()},
        {"AgentV1Queue", "GET", "/api/v1/agents/current/queues/9", "", "", 200, listOfOne<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getV1AgentsCurrentQueues(9).get()); }), list()},
        {"AgentQueues", "GET", "/api/v1/agents/current/queues", "", "", 200, listOfOne<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getCurrentQueues().get()); }), list()},
        {"AgentV2QueueStatus", "PUT", "/api/v2/agents/current/queues/9/agentStatus/ACTIVE", "", "", 200, oneRecord<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->putV2AgentsCurrentQueuesAgentstatus(9, AgentStatus::active).get()); }), record()},
        {"AgentV2Queue", "GET", "/api/v2/agents/current/queues/9", "", "", 200, oneRecord<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getV2AgentsCurrentQueues(9).get()); }), record()},
        // Call history: query items in fixed order, only when given.
        {"HistoryAll", "GET", "/api/v1/call-histories", "callType=Outgoing,Incoming_Missed,Outgoing&numberItems=100&hours=5000", "", 200, listOfOne<CallHistoryResponseDTO>(),
         Q([](auto& m) { return summarize(m.callHistoryControllerRestController()->get(std::vector{C::outgoing, C::incomingMissed, C::outgoing}, 100, 5000).get()); }), list()},
        {"HistoryEmptyList", "GET", "/api/v1/call-histories", "callType=", "", 200, "[]",
         Q([](auto& m) { return summarize(m.callHistoryControllerRestController()->get(std::vector<C>{}, std::nullopt, std::nullopt).get()); }),
         Outcome{true, {}, {}, std::size_t{0}, {}}},
        {"HistoryNoQuery", "GET", "/api/v1/call-histories", "", "", 200, "[]",
         Q([](auto& m) { return summarize(m.callHistoryControllerRestController()->get(std::nullopt, std::nullopt, std::nullopt).get()); }),
         Outcome{true, {}, {}, std::size_t{0}, {}}},
        {"HistoryPut", "PUT", "/api/v1/call-histories/77", "", json(kHistoryUpdate), 200, oneRecord<CallHistoryResponseDTO>(),
         Q([](auto& m) { return summarize(m.callHistoryControllerRestController()->put(kHistoryUpdate, 77).get()); }), record()},
        {"CtiCall", "POST", "/api/v1/voip/cti-call", "", json(kCti), 200, oneRecord<VoipCtiCallResponseDTO>(),
         Q([](auto& m) { return summarize(m.voipControllerRestController()->postCtiCall(kCti).get()); }), record()},
        {"RedirectGet", "GET", "/api/v1/dialplan/redirect-settings", "", "", 200, listOfOne<DialplanRedirectSettingResponseDTO>(),
         Q([](auto& m) { return summarize(m.dialplanControllerRestController()->getRedirectSettings().get()); }), list()},
        {"RedirectPost", "POST", "/api/v1/dialplan/redirect-settings", "", json(DialplanRedirectSettingsRequestDTO{}), 200, listOfOne<DialplanRedirectSettingResponseDTO>(),
         Q([](auto& m) { return summarize(m.dialplanControllerRestController()->postRedirectSettings(DialplanRedirectSettingsRequestDTO{}).get()); }), list()},
        {"ParticipantCallInfos", "GET", "/api/v1/participants/extensions/1%2F2/callinfos", "", "", 200, oneRecord<CallInfoResponseDTO>(),
         Q([](auto& m) { return summarize(m.participantControllerRestController()->getExtensionsCallinfos("1/2").get()); }), record()},
        {"ParticipantByNumber", "GET", "/api/v1/participants", "number=%2B4930%26x", "", 200, listOfOne<ParticipantResponseDTO>(),
         Q([](auto& m) { return summarize(m.participantControllerRestController()->get(std::string("+4930&x")).get()); }), list()},
        {"ParticipantAll", "GET", "/api/v1/participants", "", "", 200, "[]",
         Q([](auto& m) { return summarize(m.participantControllerRestController()->get(std::nullopt).get()); }),
         Outcome{true, {}, {}, std::size_t{0}, {}}},
        // The order of the search items is the list's, not the caller's.
        {"GlobalSearch", "GET", "/api/v1/phonebook-global", "firstName=a&company=&city=b", "", 200, listOfOne<PhoneBookGlobalResponseDTO>(),
         Q([](auto& m) { return summarize(m.phoneBookGlobalControllerRestController()->get("a", std::nullopt, "", "b", std::nullopt, std::nullopt).get()); }), list()},
        {"PrivateDelete", "DELETE", "/api/v1/phonebook-private/-3", "", "", 200, "ignored",
         Q([](auto& m) { return summarize(m.phoneBookPrivateControllerRestController()->delete_(-3).get()); }), nothing()},
        {"PrivatePut", "PUT", "/api/v1/phonebook-private/3", "", json(PhoneBookPrivateRequestDTO{}), 200, oneRecord<PhoneBookPrivateResponseDTO>(),
         Q([](auto& m) { return summarize(m.phoneBookPrivateControllerRestController()->put(PhoneBookPrivateRequestDTO{}, 3).get()); }), record()},
        {"PrivateList", "GET", "/api/v1/phonebook-private", "", "", 200, listOfOne<PhoneBookPrivateResponseDTO>(),
         Q([](auto& m) { return summarize(m.phoneBookPrivateControllerRestController()->get().get()); }), list()},
        {"PrivatePost", "POST", "/api/v1/phonebook-private", "", json(PhoneBookPrivateRequestDTO{}), 200, oneRecord<PhoneBookPrivateResponseDTO>(),
         Q([](auto& m) { return summarize(m.phoneBookPrivateControllerRestController()->post(PhoneBookPrivateRequestDTO{}).get()); }), record()},
        // Key server.
        {"KeysCount", "GET", "/api/v1/secure-messaging/devices/d%201/number-of-keys", "", "", 200, "{}",
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->getDevicesNumberOfKeys("d 1").get()); }), record()},
        {"DeviceDelete", "DELETE", "/api/v1/secure-messaging/devices/d1", "", "", 204, "",
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->deleteDevices("d1").get()); }), nothing()},
        {"DeviceKeysPost", "POST", "/api/v1/secure-messaging/devices/d1", "", json(SecureMessagingDeviceKeysPostRequestDTO{}), 201, "",
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->postDevices(SecureMessagingDeviceKeysPostRequestDTO{}, "d1").get()); }), nothing()},
        {"DevicePut", "PUT", "/api/v1/secure-messaging/devices/d1", "", json(SecureMessagingDeviceUpdatePutRequestDTO{}), 204, "",
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->putDevices(SecureMessagingDeviceUpdatePutRequestDTO{}, "d1").get()); }), nothing()},
        {"DevicesOfUser", "GET", "/api/v1/secure-messaging/devices", "userName=", "", 200, oneRecord<SecureMessagingDevicesResponseDTO>(),
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->getDevices("").get()); }), record()},
        {"DevicePost", "POST", "/api/v1/secure-messaging/devices", "", json(SecureMessagingDevicePostRequestDTO{}), 200, "",
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->postDevices(SecureMessagingDevicePostRequestDTO{}).get()); }), nothing()},
        {"KeyBundle", "POST", "/api/v1/secure-messaging/key-bundles", "userName=alice&omemoDeviceId=12345", "", 200, oneRecord<SecureMessagingKeyBundleResponseDTO>(),
         Q([](auto& m) { return summarize(m.secureMessagingDeviceControllerRestController()->postKeyBundles("alice", "12345").get()); }), record()},
        // Provisioned settings and quick diallings.
        {"Provisioned", "GET", "/api/v1/settings/provisioned", "", "", 200, oneRecord<ProvisionSettingContainerResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->getProvisioned().get()); }), record()},
        {"ProvisionedSettings", "GET", "/api/v1/settings/provisioned/settings/Hotkey", "", "", 200, listOfOne<ProvisionSettingResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->getProvisionedSettings(ProvisionSettingModelSettingType::hotkey).get()); }), list()},
        {"ProvisionedSettingsPost", "POST", "/api/v1/settings/provisioned/settings/Connector", "", json(ProvisionSettingUpdatesRequestDTO{}), 200, listOfOne<ProvisionSettingResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->postProvisionedSettings(ProvisionSettingUpdatesRequestDTO{}, ProvisionSettingModelSettingType::connector).get()); }), list()},
        {"AwayMessages", "GET", "/api/v1/settings/provisioned/away-messages", "", "", 200, listOfOne<ProvisionAwayMessageResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->getProvisionedAwayMessages().get()); }), list()},
        {"AwayMessagesPost", "POST", "/api/v1/settings/provisioned/away-messages", "", json(ProvisionAwayMessageUpdatesRequestDTO{}), 200, listOfOne<ProvisionAwayMessageResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->postProvisionedAwayMessages(ProvisionAwayMessageUpdatesRequestDTO{}).get()); }), list()},
        {"AwayMessageDelete", "DELETE", "/api/v1/settings/provisioned/away-messages/Out%20of%2Foffice", "", "", 204, "",
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->deleteProvisionedAwayMessages("Out of/office").get()); }), nothing()},
        {"ProvisionedQuick", "GET", "/api/v1/settings/provisioned/quick-diallings", "", "", 200, listOfOne<QuickDiallingResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->getProvisionedQuickDiallings().get()); }), list()},
        {"ProvisionedQuickPost", "POST", "/api/v1/settings/provisioned/quick-diallings", "", json(ProvisionedQuickDiallingsRequestDTO{}), 200, listOfOne<QuickDiallingResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->postProvisionedQuickDiallings(ProvisionedQuickDiallingsRequestDTO{}).get()); }), list()},
        {"DeviceQuick", "GET", "/api/v1/settings/quick-diallings/PhoneB", "", "", 200, listOfOne<QuickDiallingResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->getQuickDiallings(SipDeviceModel::phoneb).get()); }), list()},
        {"DeviceQuickPost", "POST", "/api/v1/settings/quick-diallings/PhoneD", "", json(PhoneQuickDiallingsRequestDTO{}), 200, listOfOne<QuickDiallingResponseDTO>(),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->postQuickDiallings(PhoneQuickDiallingsRequestDTO{}, SipDeviceModel::phoned).get()); }), list()},
        // SIP.
        {"SipAccounts", "GET", "/api/v1/sip/accounts", "", "", 200, listOfOne<SipAccountResponseDTO>(),
         Q([](auto& m) { return summarize(m.sipControllerRestController()->getAccounts().get()); }), list()},
        {"SipCodecs", "GET", "/api/v1/sip/codecs", "", "", 200, listOfOne<SipCodecResponseDTO>(),
         Q([](auto& m) { return summarize(m.sipControllerRestController()->getCodecs().get()); }), list()},
        {"SipProvisioningDelete", "DELETE", "/api/v1/sip/provisioning/PhoneC", "", "", 204, "",
         Q([](auto& m) { return summarize(m.sipControllerRestController()->deleteProvisioning(SipDeviceModel::phonec).get()); }), nothing()},
        {"SipProvisioningPost", "POST", "/api/v1/sip/provisioning/PhoneA", "", json(kProvisioning), 200, oneRecord<SipMobileProvisioningResponseDTO>(),
         Q([](auto& m) { return summarize(m.sipControllerRestController()->postProvisioning(kProvisioning, SipDeviceModel::phonea).get()); }), record()},
        {"SipProvisioningPut", "PUT", "/api/v1/sip/provisioning/PhoneA", "", json(kProvisioning), 200, oneRecord<SipMobileUpdateReadableNameResponseDTO>(),
         Q([](auto& m) { return summarize(m.sipControllerRestController()->putProvisioning(kProvisioning, SipDeviceModel::phonea).get()); }), record()},
        // Voice mail; the audio is handed over byte for byte.
        {"VoiceMailAvailable", "GET", "/api/v1/voice-mail/configuration-available", "", "", 200, oneRecord<VoiceMailConfigurationAvailabilityResponseDTO>(),
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->getConfigurationAvailable().get()); }), record()},
        {"VoiceMessageAudio", "GET", "/api/v1/voice-mail/voice-messages/12/data", "", "", 200, kAudio,
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->getVoiceMessagesData(12).get()); }),
         Outcome{true, {}, {}, {}, kAudio}},
        {"VoiceMessageDelete", "DELETE", "/api/v1/voice-mail/voice-messages/12", "", "", 204, "",
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->deleteVoiceMessages(12).get()); }), nothing()},
        {"VoiceMessagePut", "PUT", "/api/v1/voice-mail/voice-messages/12", "", json(kVoiceUpdate), 200, oneRecord<VoiceMessageResponseDTO>(),
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->putVoiceMessages(kVoiceUpdate, 12).get()); }), record()},
        {"VoiceMessagesOfQueue", "GET", "/api/v1/voice-mail/voice-messages", "queueId=7", "", 200, listOfOne<VoiceMessageResponseDTO>(),
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->getVoiceMessages(7).get()); }), list()},
        {"VoiceMessages", "GET", "/api/v1/voice-mail/voice-messages", "", "", 200, "[]",
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->getVoiceMessages(std::nullopt).get()); }),
         Outcome{true, {}, {}, std::size_t{0}, {}}},
        // Result kinds that fail: a status-only result with a failing
        // status, a decoded result with an empty body, the wrong JSON kind.
        {"StatusOnly404", "DELETE", "/api/v1/voice-mail/voice-messages/13", "", "", 404, R"({"message":"gone"})",
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->deleteVoiceMessages(13).get()); }),
         Outcome{false, BaseRestControllerError::Case::http, 404, {}, {}}},
        {"EmptyBodyIsNoRecord", "GET", "/api/v1/sip/codecs", "", "", 200, "",
         Q([](auto& m) { return summarize(m.sipControllerRestController()->getCodecs().get()); }),
         Outcome{false, BaseRestControllerError::Case::underlying, {}, {}, {}}},
        {"ObjectWhereListExpected", "GET", "/api/v1/agents/current/queues/9", "", "", 200, oneRecord<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getV1AgentsCurrentQueues(9).get()); }),
         Outcome{false, BaseRestControllerError::Case::underlying, {}, {}, {}}},
        {"ListWhereObjectExpected", "GET", "/api/v2/agents/current/queues/9", "", "", 200, listOfOne<QueueLiveAndAgentStatusDTO>(),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getV2AgentsCurrentQueues(9).get()); }),
         Outcome{false, BaseRestControllerError::Case::underlying, {}, {}, {}}},
    };
    // The rows refer to nothing local: their texts are owned strings and their lambdas capture
    // nothing. The records the lambdas name live at namespace scope, so the table can outlive this
    // call.
    return all;
}

// Adds a manager to the server fixture. The fixtures derived from it further down use facade() in
// plain TEST_F tests, where GetParam() must not be called because there is no current row.
class ControllerOperationsTest : public RestServerTest, public ::testing::WithParamInterface<Case> {
protected:
    // Held by the fixture, so the owner lives through the whole test, whatever the manager keeps
    // of it.
    std::shared_ptr<testsupport::PassThroughRestOwner> owner = std::make_shared<testsupport::PassThroughRestOwner>();
    // Takes the base path as an argument so that the early-failure tests can pass an empty or
    // malformed one.
    std::shared_ptr<RestControllerManager> facade(const std::string& basePath) {
        // The token and the manager use the same clock. The token therefore has its 3600 seconds
        // left by the manager's own reckoning, and no refresh request is added to the one that the
        // test expects.
        auto clock = WallClock::system();
        RestControllerManager::Options options{transport(), clock};
        return RestControllerManager::create(basePath, tokenExpiringIn(clock, 3600, "acc-1"), owner, options);
    }
};

TEST_P(ControllerOperationsTest, SendsTheRequestAndReadsTheAnswer) {
    const Case& c = GetParam();
    testsupport::HttpRoute r;
    r.method = c.method;
    // The route matches everything below the base path. A request to a wrong path is still
    // answered and recorded, so the path comparison below can show what was really sent.
    r.path = "/velistorestservice*";
    r.status = c.status;
    r.body = c.answer;
    ASSERT_TRUE(server().setRoute(r));

    auto manager = facade(base());
    // Blocks until the answer has been read, so the requests can be inspected right afterwards.
    // The manager stays in scope for the whole call.
    const Outcome outcome = c.call(*manager);
    EXPECT_EQ(outcome.ok, c.expected.ok);
    EXPECT_EQ(outcome.error, c.expected.error);
    EXPECT_EQ(outcome.status, c.expected.status);
    EXPECT_EQ(outcome.count, c.expected.count);
    EXPECT_EQ(outcome.bytes, c.expected.bytes);

    const auto requests = sent();
    // One operation must cause exactly one request, without a retry or a token refresh. The check
    // has to stop the test, because front() on an empty list is undefined.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, "/velistorestservice" + c.path);
    EXPECT_EQ(request.query, c.query);
    EXPECT_EQ(request.body, c.body);
    // A request without a body must not carry the header at all, which is more than an empty
    // value.
    if (c.body.empty()) EXPECT_FALSE(request.header("Content-Type"));
    else EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The text "acc-1" is the access token that facade() put into the manager.
    EXPECT_EQ(request.header("Authorization"), "Bearer acc-1");
}

// The name of a row ends the test's name, so a single operation can be picked with a filter ending
// in "/Sms". Without the last argument the rows would be numbered.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ControllerOperationsTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Every list the PBX answers, read entry by entry: an entry that does not
// decode (its first whole-number member 1e300, as a PBX once sent for a
// call's duration) costs that entry alone; with no entry left the answer fails.
struct ListCase {
    std::string name;
    std::string method;
    // The JSON of a single record, without brackets. The test joins good and bad entries into
    // lists itself.
    std::string goodEntry;
    Call call;
};

// The entry with its first whole-number member (searched depth first) made
// 1e300; an entry without one becomes the bare number.
std::string undecodable(const std::string& entry) {
    // Objects of this JSON type are sorted by key, so the first number found is the first by key
    // name and not by declared order. The order of the rewritten text does not matter, since
    // records are read by key.
    auto value = nlohmann::json::parse(entry);
    // A std::function because the lambda calls itself. It returns true once a number has been
    // replaced, which ends the search at every level, so an entry is changed in one place only.
    std::function<bool(nlohmann::json&)> spoil = [&](nlohmann::json& node) {
        // Flags, texts and fractional numbers do not match, but a default of 0 does:
        // {"id":0,"text":""} becomes {"id":1e+300,"text":""}.
        if (node.is_number_integer() || node.is_number_unsigned()) {
            node = 1e300;
            return true;
        }
        // Only containers are searched further. An empty one has no children and falls through to
        // false, like a text or a flag.
        if (node.is_object() || node.is_array())
            for (auto& child : node) if (spoil(child)) return true;
        return false;
    };
    // The whole entry is then a number where a record is expected, so it fails to decode in this
    // case too.
    if (!spoil(value)) value = 1e300;
    return value.dump();
}

// One operation for each kind of list. No path or query is given, because the route in answer()
// matches whatever is sent; only the reading of the answer is tested here.
std::vector<ListCase> listCases() {
    const auto Q = [](auto f) { return Call(f); };
    return {
        {"History", "GET", json(CallHistoryResponseDTO{}),
         Q([](auto& m) { return summarize(m.callHistoryControllerRestController()->get(std::nullopt, 100, std::nullopt).get()); })},
        {"Participants", "GET", json(ParticipantResponseDTO{}),
         Q([](auto& m) { return summarize(m.participantControllerRestController()->get(std::nullopt).get()); })},
        {"GlobalPhoneBook", "GET", json(PhoneBookGlobalResponseDTO{}),
         Q([](auto& m) { return summarize(m.phoneBookGlobalControllerRestController()->get("a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt).get()); })},
        {"PrivatePhoneBook", "GET", json(PhoneBookPrivateResponseDTO{}),
         Q([](auto& m) { return summarize(m.phoneBookPrivateControllerRestController()->get().get()); })},
        {"SpeedDial", "GET", json(QuickDiallingResponseDTO{}),
         Q([](auto& m) { return summarize(m.settingsControllerRestController()->getQuickDiallings(SipDeviceModel::phoneb).get()); })},
        {"Voicemails", "GET", json(VoiceMessageResponseDTO{}),
         Q([](auto& m) { return summarize(m.voiceMailControllerRestController()->getVoiceMessages(std::nullopt).get()); })},
        {"Queues", "GET", json(QueueLiveAndAgentStatusDTO{}),
         Q([](auto& m) { return summarize(m.agentControllerRestController()->getCurrentQueues().get()); })},
    };
}

class ListAnswerTest : public ControllerOperationsTest {
protected:
    // Serves the body for one call and returns what the operation made of it. The route is set
    // anew each time, as the test needs three different answers per list.
    Outcome answer(const ListCase& c, const std::string& body) {
        testsupport::HttpRoute r;
        r.method = c.method;
        r.path = "/velistorestservice*";
        r.status = 200;
        r.body = body;
        // A fatal ASSERT cannot be used here, since it returns without a value and this function
        // has to return an Outcome.
        EXPECT_TRUE(server().setRoute(r));
        // Each answer gets a fresh manager, so nothing held by an earlier one can influence the
        // next result.
        auto manager = facade(base());
        return c.call(*manager);
    }
};

TEST_F(ListAnswerTest, AnUndecodableEntryIsLeftOutAndOnlyANoneDecodableListFails) {
    for (const ListCase& c : listCases()) {
        // The cases run in a loop inside one test, so this adds the name of the case to a failure
        // message.
        SCOPED_TRACE(c.name);
        const std::string bad = undecodable(c.goodEntry);
        // Removes lines from the previous case, whose undecodable lists may have been logged too.
        // Otherwise the count of one line below would depend on the order of the cases.
        log().clear();
        // The bad entry stands between two good ones, so the result shows that reading goes on
        // after it. Counting from 0 it is Index 1, one of three entries.
        const Outcome mixed = answer(c, "[" + c.goodEntry + "," + bad + "," + c.goodEntry + "]");
        EXPECT_TRUE(mixed.ok);
        EXPECT_EQ(mixed.count, std::size_t{2}) << "the two good entries are kept";
        std::vector<std::string> told;
        // Other log lines are allowed; only those about undecodable entries are counted.
        for (const auto& line : log().lines())
            if (line.find("could not be decoded") != std::string::npos) told.push_back(line);
        // Fatal, because the checks below read told[0].
        ASSERT_EQ(told.size(), 1u) << "one line per answer";
        EXPECT_NE(told[0].find("1 of 3 entries"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("at Index 1"), std::string::npos) << told[0];
        // 1e+300 is how dump() writes the value that undecodable() put into the entry, so finding
        // it would mean that the log had repeated content from the answer.
        EXPECT_EQ(told[0].find("1e+300"), std::string::npos) << "no content in the log: " << told[0];

        // With nothing usable left the answer is an error, so a caller cannot mistake it for an
        // empty list. The next answer is the counterpart: "[]" succeeds with a count of 0.
        const Outcome none = answer(c, "[" + bad + "," + bad + "]");
        EXPECT_FALSE(none.ok);
        EXPECT_EQ(none.error, BaseRestControllerError::Case::underlying);

        const Outcome empty = answer(c, "[]");
        EXPECT_TRUE(empty.ok) << "an empty list is no failure";
        EXPECT_EQ(empty.count, std::size_t{0});
    }
}

// Gives the tests below a suite of their own while keeping facade() and the server helpers.
class ControllerEarlyFailureTest : public ControllerOperationsTest {};

// A recording may be larger than other answers (up to 50 MiB), not more.
TEST_F(ControllerEarlyFailureTest, VoiceMessageDataIsTakenUpTo50MiB) {
    auto manager = facade(base());
    // 20 MiB is 20971520 bytes, more than the 16 MiB that other answers may have, and must be
    // accepted. One byte above the recording limit must be refused.
    for (const auto& [bytes, taken] : std::vector<std::pair<std::size_t, bool>>{
             {20u << 20, true}, {VoiceMailControllerRestController::kMaxVoiceMessageBytes + 1, false}}) {
        testsupport::HttpRoute r;
        r.path = "/velistorestservice/api/v1/voice-mail/voice-messages/3/data";
        r.headers = {{"Content-Type", "audio/wav"}};
        r.body = std::string(bytes, 'a');
        ASSERT_TRUE(server().setRoute(r));
        // The same manager fetches both recordings, so only the size of the body differs between
        // the two rounds.
        const auto outcome = summarize(manager->voiceMailControllerRestController()->getVoiceMessagesData(3).get());
        EXPECT_EQ(outcome.ok, taken) << bytes;
        if (taken) {
            // Compares the length alone; that bytes arrive unchanged is checked by the
            // VoiceMessageAudio row.
            EXPECT_EQ(outcome.bytes->size(), bytes);
        }
    }
}

// Without a base path nothing is sent and the answer is there before the
// call returns, for every kind of result.
TEST_F(ControllerEarlyFailureTest, EmptyBasePathSendsNothing) {
    auto manager = facade("");
    // One operation for each kind of result: a record, raw bytes, no content and a list. Each
    // get() has to return although no request is made.
    const std::vector<Outcome> outcomes = {
        summarize(manager->pushTokenControllerRestController()->post(kPush, "d", PushTokenTypeModel::iosapp).get()),
        summarize(manager->voiceMailControllerRestController()->getVoiceMessagesData(1).get()),
        summarize(manager->sipControllerRestController()->deleteProvisioning(SipDeviceModel::phonea).get()),
        summarize(manager->agentControllerRestController()->getCurrentQueues().get()),
    };
    // Compares the kind of error, so a connection failure would not pass for the missing base
    // path.
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome.error, BaseRestControllerError::Case::missingBasePath);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ControllerEarlyFailureTest, TextThatIsNoUrlSendsNothing) {
    // The space is in the base path, which is not encoded for the caller. Operation arguments are:
    // the device id "d 1" in the table arrives as d%201.
    auto manager = facade(base() + "/with space");
    const auto outcome = summarize(manager->smsControllerRestController()->post(kSms).get());
    EXPECT_EQ(outcome.error, BaseRestControllerError::Case::malformedURL);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ControllerEarlyFailureTest, RecordThatCannotBeEncodedSendsNothing) {
    auto manager = facade(base());
    // The bytes 0xFF and 0xFE are not valid in UTF-8, so encode() refuses the text. The length is
    // given explicitly and the recipient is valid, which leaves the text as the only cause.
    const SmsSendRequestDTO broken{"+49", std::string("\xff\xfe", 2)};
    const auto outcome = summarize(manager->smsControllerRestController()->post(broken).get());
    // The encoding error reaches the caller as an underlying error, the same kind as an answer
    // that cannot be decoded. Here the empty request list below shows that it arose before
    // sending.
    EXPECT_EQ(outcome.error, BaseRestControllerError::Case::underlying);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace velisto::testing
