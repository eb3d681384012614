/*
 * Applies the record coding macro to the call forwarding records, whose field tables come from the
 * included header.
 */
#include "RecordCodec.h"
#include "CallForwardingTables.h"

VELISTO_RECORD_CODING(velisto::DialplanRedirectSettingRequestDTO)
VELISTO_RECORD_CODING(velisto::DialplanRedirectSettingResponseDTO)
VELISTO_RECORD_CODING(velisto::DialplanRedirectSettingsRequestDTO)
