#pragma once
// Every REST record and enumeration with their coding functions.

#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"
#include "VelistoRestConnector/dto/CallForwardingDTOs.h"
#include "VelistoRestConnector/dto/CallHistoryDTOs.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/GlobalPhoneBookDTOs.h"
#include "VelistoRestConnector/dto/ParticipantDTOs.h"
#include "VelistoRestConnector/dto/PrivatePhoneBookDTOs.h"
#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"
#include "VelistoRestConnector/dto/PushTokenDTOs.h"
#include "VelistoRestConnector/dto/QuickDiallingDTOs.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "VelistoRestConnector/dto/SecureMessagingDTOs.h"
#include "VelistoRestConnector/dto/SipProvisioningDTOs.h"
#include "VelistoRestConnector/dto/SmsAndCtiDTOs.h"
#include "VelistoRestConnector/dto/VoicemailDTOs.h"
