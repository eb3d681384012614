/*
 * Applies the record coding macro to the global phone book records, using their field tables.
 */
#include "RecordCodec.h"
#include "GlobalPhoneBookTables.h"

VELISTO_RECORD_CODING(velisto::PhoneBookGlobalPhoneNumberDTO)
VELISTO_RECORD_CODING(velisto::PhoneBookGlobalResponseDTO)
