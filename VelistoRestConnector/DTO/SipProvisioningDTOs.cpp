#include "RecordCodec.h"
#include "SipProvisioningTables.h"

VELISTO_RECORD_CODING(velisto::SipAccountResponseDTO)
VELISTO_RECORD_CODING(velisto::SipCodecResponseDTO)
VELISTO_RECORD_CODING(velisto::SipMobileProvisioningRequestDTO)
VELISTO_RECORD_CODING(velisto::SipMobileProvisioningResponseDTO)
VELISTO_RECORD_CODING(velisto::SipMobileUpdateReadableNameResponseDTO)
