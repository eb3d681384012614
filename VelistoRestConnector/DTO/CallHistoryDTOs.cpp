/*
 * Applies the record coding macro to the call history and live call records, whose field tables
 * come from the included header.
 */
#include "RecordCodec.h"
#include "CallHistoryTables.h"

VELISTO_RECORD_CODING(velisto::CallHistoryResponseDTO)
VELISTO_RECORD_CODING(velisto::CallHistoryUpdateRequestDTO)
VELISTO_RECORD_CODING(velisto::CallerInfoDTO)
VELISTO_RECORD_CODING(velisto::CallInfoDTO)
VELISTO_RECORD_CODING(velisto::CallInfoResponseDTO)
