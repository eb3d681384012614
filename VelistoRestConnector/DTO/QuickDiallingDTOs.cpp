#include "RecordCodec.h"
#include "QuickDiallingTables.h"

VELISTO_RECORD_CODING(velisto::QuickDiallingResponseDTO)
VELISTO_RECORD_CODING(velisto::ProvisionedQuickDiallingRequestDTO)
VELISTO_RECORD_CODING(velisto::ProvisionedQuickDiallingsRequestDTO)
VELISTO_RECORD_CODING(velisto::PhoneQuickDiallingRequestDTO)
VELISTO_RECORD_CODING(velisto::PhoneQuickDiallingsRequestDTO)
