#include "RecordCodec.h"
#include "VoicemailTables.h"

VELISTO_RECORD_CODING(velisto::VoiceMessageResponseDTO)
VELISTO_RECORD_CODING(velisto::VoiceMessageUpdateRequestDTO)
VELISTO_RECORD_CODING(velisto::VoiceMailConfigurationAvailabilityResponseDTO)
