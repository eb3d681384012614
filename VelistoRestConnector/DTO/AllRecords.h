/*
 * Gathers the record types of the module into one compile-time list, so that generic code can be
 * run over them without naming each type itself. The includes bring in the field tables along with
 * the records, so code that includes this header can use RecordTable for a listed type straight
 * away. The list is written by hand, grouped in the order of the includes: a new record takes part
 * in such walks only once it is named here and its table header is included.
 */
#pragma once
// Every record of the module, for code that walks all of them (tests, fuzzing).

#include "PushTokenTables.h"
#include "AuthenticationAndAgentTables.h"
#include "ParticipantTables.h"
#include "CallHistoryTables.h"
#include "VoicemailTables.h"
#include "CallForwardingTables.h"
#include "QuickDiallingTables.h"
#include "GlobalPhoneBookTables.h"
#include "PrivatePhoneBookTables.h"
#include "ProvisionedSettingsTables.h"
#include "SecureMessagingTables.h"
#include "SipProvisioningTables.h"
#include "SmsAndCtiTables.h"

namespace velisto::detail {

// Carries types only as template arguments and holds no data. A walker takes them apart by
// matching RecordList<R...> and expanding the pack, so no record is constructed merely by naming
// the list. The order of the arguments is the order in which an expansion visits them.
template <class... R>
struct RecordList {};

using AllRecords = RecordList<
    PushTokenRequestDTO,
    PushTokenResponseDTO,
    AuthenticationInfoResponseDTO,
    VersionResponseDTO,
    AgentInfoDTO,
    QueueLiveAndAgentStatusDTO,
    ParticipantNumberDTO,
    ParticipantResponseDTO,
    CallHistoryResponseDTO,
    CallHistoryUpdateRequestDTO,
    CallerInfoDTO,
    CallInfoDTO,
    CallInfoResponseDTO,
    VoiceMessageResponseDTO,
    VoiceMessageUpdateRequestDTO,
    VoiceMailConfigurationAvailabilityResponseDTO,
    DialplanRedirectSettingRequestDTO,
    DialplanRedirectSettingResponseDTO,
    DialplanRedirectSettingsRequestDTO,
    QuickDiallingResponseDTO,
    ProvisionedQuickDiallingRequestDTO,
    ProvisionedQuickDiallingsRequestDTO,
    PhoneQuickDiallingRequestDTO,
    PhoneQuickDiallingsRequestDTO,
    PhoneBookGlobalPhoneNumberDTO,
    PhoneBookGlobalResponseDTO,
    PhoneBookPrivatePhoneNumberDTO,
    PhoneBookPrivateRequestDTO,
    PhoneBookPrivateResponseDTO,
    ProvisionSettingResponseDTO,
    ProvisionSettingUpdateRequestDTO,
    ProvisionSettingUpdatesRequestDTO,
    ProvisionAwayMessageResponseDTO,
    ProvisionAwayMessageUpdateRequestDTO,
    ProvisionAwayMessageUpdatesRequestDTO,
    ProvisionSettingContainerResponseDTO,
    SecureMessagingDevicePostRequestDTO,
    SecureMessagingDeviceUpdatePutRequestDTO,
    SecureMessagingDevicePreKeyModelDTO,
    SecureMessagingDeviceSignedKeyModelDTO,
    SecureMessagingDeviceKeysPostRequestDTO,
    SecureMessagingDeviceResponseDTO,
    SecureMessagingDevicesResponseDTO,
    SecureMessagingKeyBundleResponseDTO,
    SecureMessagingNumberOfPreKeysResponseDTO,
    SipAccountResponseDTO,
    SipCodecResponseDTO,
    SipMobileProvisioningRequestDTO,
    SipMobileProvisioningResponseDTO,
    SipMobileUpdateReadableNameResponseDTO,
    SmsSendRequestDTO,
    SmsSendResponseDTO,
    VoipCtiCallRequestDTO,
    VoipCtiCallResponseDTO>;

}  // namespace velisto::detail
