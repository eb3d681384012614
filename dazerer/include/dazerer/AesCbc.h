#pragma once
// AES-128/256 in CBC mode with PKCS #7 padding for 16-byte blocks. Keys, IVs
// and texts are byte strings held in std::string.

#include <cstdint>
#include <string>

namespace duzi {

// Pads plainText (1 to 16 bytes of value n) and encrypts it. The IV must be
// 16 bytes, the key 16 or 32. Results: SUCCESS, WRONG_BLK_SIZE (IV, checked
// first), UNSUPPORTED_KEY_SIZE; on error *cryptText is untouched.
int32_t aesCbcEncrypt(const std::string& key, const std::string& iv, const std::string& plainText, std::string* cryptText);

// Decrypts cryptText; *plainText receives the padded plaintext, so the caller
// removes the padding with checkAndRemovePadding. A ciphertext whose length
// is not a multiple of 16 gives WRONG_BLK_SIZE; other results as above.
int32_t aesCbcDecrypt(const std::string& key, const std::string& iv, const std::string& cryptText, std::string* plainText);

// Checks the padding of *data and removes it; false (data untouched) when it
// is not valid.
bool checkAndRemovePadding(std::string* data);

} // namespace duzi
