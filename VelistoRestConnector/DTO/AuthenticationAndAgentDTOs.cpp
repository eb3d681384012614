/*
 * Applies the record coding macro to the authentication, version and agent records, using the
 * field tables from the included header.
 */
#include "RecordCodec.h"
#include "AuthenticationAndAgentTables.h"

// These lines stand at global scope, which is why each type is written with its namespace.
VELISTO_RECORD_CODING(velisto::AuthenticationInfoResponseDTO)
VELISTO_RECORD_CODING(velisto::VersionResponseDTO)
VELISTO_RECORD_CODING(velisto::AgentInfoDTO)
VELISTO_RECORD_CODING(velisto::QueueLiveAndAgentStatusDTO)
