#pragma once
// The SIP account selection's rules and errors: which of the user's four
// devices (suffixes a to d) this client takes over, and the error of the
// selection and of the SIP data request.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Service/SIPAccountInformation.h"
#include "framework/ServerSettings/QVServiceManagerError.h"

namespace qvlogging {
class Logger;
}

namespace app {

class SIPAccountSelectionError {
public:
    enum class Case { serviceManagerError, noAccountsAvailable, missingUserData, emptyDataReceivedByServer };
    static SIPAccountSelectionError serviceManagerError(framework::QVServiceManagerError error);
    static SIPAccountSelectionError noAccountsAvailable() { return SIPAccountSelectionError(Case::noAccountsAvailable); }
    static SIPAccountSelectionError missingUserData() { return SIPAccountSelectionError(Case::missingUserData); }
    static SIPAccountSelectionError emptyDataReceivedByServer() {
        return SIPAccountSelectionError(Case::emptyDataReceivedByServer);
    }
    Case kind() const { return case_; }
    // Present for serviceManagerError.
    const std::optional<framework::QVServiceManagerError>& serviceError() const { return error_; }
    // The display text screens and log lines show.
    std::string message() const;

private:
    explicit SIPAccountSelectionError(Case c) : case_(c) {}
    Case case_;
    std::optional<framework::QVServiceManagerError> error_;
};

struct SIPAccountSelectionResult {
    // Offered to the user, in suffix order; empty when one was chosen.
    std::vector<SIPAccountInformation> accountsForSelection;
    std::optional<SIPAccountInformation> autoSelectAccount;
    // The server's list as it came.
    std::vector<SIPAccountInformation> rawData;
};

// Decides on the server's list `accounts`. Automatic choice only when
// allowed and `automaticSelectionDisabled` is off; `preference` holds the
// edition's automatically choosable suffix letters.
std::variant<SIPAccountSelectionResult, SIPAccountSelectionError> selectSIPAccount(
    const std::vector<SIPAccountInformation>& accounts, bool allowAutomaticSelection, bool automaticSelectionDisabled,
    const std::string& preference, qvlogging::Logger& log);

}  // namespace app
