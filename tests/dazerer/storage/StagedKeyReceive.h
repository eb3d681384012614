#pragma once
// The ratchet's receive path timed with the staged-key table empty and full.

#include "StorageTestSupport.h"

// Prints the time to receive one genuine message (header parsed, conversation
// loaded, decrypted, staged keys and conversation stored in one transaction)
// on ratchet store files in folder: with no staged keys, and with the
// conversation at its staged-key bound among 40 000 staged keys in all;
// each the mean of messages receives.
void reportStagedKeyReceive(const storagetest::TestFolder& folder, int messages);
