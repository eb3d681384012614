#include "RecordCodec.h"
#include "PushTokenTables.h"

VELISTO_RECORD_CODING(velisto::PushTokenRequestDTO)
VELISTO_RECORD_CODING(velisto::PushTokenResponseDTO)
