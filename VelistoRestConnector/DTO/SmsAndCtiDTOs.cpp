#include "RecordCodec.h"
#include "SmsAndCtiTables.h"

VELISTO_RECORD_CODING(velisto::SmsSendRequestDTO)
VELISTO_RECORD_CODING(velisto::SmsSendResponseDTO)
VELISTO_RECORD_CODING(velisto::VoipCtiCallRequestDTO)
VELISTO_RECORD_CODING(velisto::VoipCtiCallResponseDTO)
