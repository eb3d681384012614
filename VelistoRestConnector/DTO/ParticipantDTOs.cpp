/*
 * Applies the record coding macro to the participant records, using their field tables.
 */
#include "RecordCodec.h"
#include "ParticipantTables.h"

VELISTO_RECORD_CODING(velisto::ParticipantNumberDTO)
VELISTO_RECORD_CODING(velisto::ParticipantResponseDTO)
