/*
 * Applies the record coding macro to the private phone book records, using their field tables.
 */
#include "RecordCodec.h"
#include "PrivatePhoneBookTables.h"

VELISTO_RECORD_CODING(velisto::PhoneBookPrivatePhoneNumberDTO)
VELISTO_RECORD_CODING(velisto::PhoneBookPrivateRequestDTO)
VELISTO_RECORD_CODING(velisto::PhoneBookPrivateResponseDTO)
