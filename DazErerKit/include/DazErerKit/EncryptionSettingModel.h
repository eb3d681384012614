#pragma once
// A conversation's choice of end-to-end encryption, stored as its raw value.

#include <cstdint>
#include <optional>

namespace dazererkit {

enum class EncryptionSettingModel : int64_t {
    useDefault = 0,          // no choice made; the application's default applies
    notPossibleButUse = 1,   // not possible, the user wants it
    notPossibleDontUse = 2,  // not possible, the user does not want it
    possibleUse = 3,
    possibleDontUse = 4,
};

// None for a value outside 0 to 4.
inline std::optional<EncryptionSettingModel> encryptionSettingFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<EncryptionSettingModel>(raw);
}

// shouldAskForEnableEncryption: offer switching encryption on when the
// partner has end-to-end devices and the choice was "not possible, don't use".
inline bool shouldAskForEnableEncryption(bool hasOmemo, EncryptionSettingModel setting)
{
    return hasOmemo && setting == EncryptionSettingModel::notPossibleDontUse;
}

}  // namespace dazererkit
