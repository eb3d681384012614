#pragma once
// The outcome of building the chat engine's start-up data.

#include <optional>

#include <framework/Models/SetupData.h>

namespace framework {

class SetupDataLoadingResult {
public:
    enum class Case {
        success,
        missingUserData,
        missingDBKey,
        missingDBKeyExistingRepositoryies,
        chatDisabled,
        // The keychain could not be asked (locked, absent, failing), or a new
        // key could not be made and stored safely: nothing was deleted or
        // generated; try again later.
        keychainUnavailable,
    };

    static SetupDataLoadingResult success(SetupData data) { return SetupDataLoadingResult(Case::success, std::move(data)); }
    static SetupDataLoadingResult failure(Case c) { return SetupDataLoadingResult(c, std::nullopt); }

    Case kind() const { return case_; }
    // The record of `success`, nothing for every other case.
    const std::optional<SetupData>& setupData() const { return data_; }

private:
    SetupDataLoadingResult(Case c, std::optional<SetupData> data) : case_(c), data_(std::move(data)) {}
    Case case_;
    std::optional<SetupData> data_;
};

}  // namespace framework
