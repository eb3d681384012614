/*
 * Turns the server's device list into one automatically chosen account, a list to offer, or an
 * error. The automatic choice follows the preference letters; when it is not allowed or finds
 * nothing, the list is filled up to one entry for each suffix and filtered, first by the strict
 * test and then by the weaker one.
 */
#include "app/Service/SIPAccountSelection.h"

#include <utility>

#include "QVLogging/Logger.h"
#include "framework/Keychain/AccountSuffix.h"
#include "framework/L10n/L10n.h"

namespace app {

SIPAccountSelectionError SIPAccountSelectionError::serviceManagerError(framework::QVServiceManagerError error) {
    SIPAccountSelectionError made(Case::serviceManagerError);
    made.error_ = std::move(error);
    return made;
}

std::string SIPAccountSelectionError::message() const {
    switch (case_) {
        case Case::serviceManagerError: return error_ ? error_->localizedDescription() : std::string();
        case Case::noAccountsAvailable: return framework::L10n::loginServerNotfound();
        case Case::missingUserData: return "Invalid Application State. User Seems not be Logged-In";
        case Case::emptyDataReceivedByServer: return "Invalid SIP-Data provided by Server";
    }
    return {};
}

namespace {

// The first account of the list whose user name ends in `suffix`.
const SIPAccountInformation* selectionAccountFor(const std::vector<SIPAccountInformation>& accounts,
                                                 framework::AccountSuffix suffix) {
    for (const auto& account : accounts) {
        if (framework::accountSuffixFromAccount(account.username().value_or("")) == suffix) return &account;
    }
    return nullptr;
}

SIPAccountInformation selectionPlaceholder(framework::AccountSuffix suffix) {
    return SIPAccountInformation(std::nullopt, std::string(framework::rawValue(suffix)), std::nullopt, false);
}

}  // namespace

std::variant<SIPAccountSelectionResult, SIPAccountSelectionError> selectSIPAccount(
    const std::vector<SIPAccountInformation>& accounts, bool allowAutomaticSelection, bool automaticSelectionDisabled,
    const std::string& preference, qvlogging::Logger& log) {
    bool allNamed = true;
    // One account without a user name rules out the automatic choice: its suffix is unknown, so a
    // suffix that looks free might be its own.
    for (const auto& account : accounts) allNamed = allNamed && account.username().has_value();

    if (allowAutomaticSelection && !automaticSelectionDisabled && allNamed) {
        for (char letter : preference) {
            auto suffix = framework::accountSuffixFromAccount(std::string(1, letter));
            if (!suffix) continue;
            const auto* listed = selectionAccountFor(accounts, *suffix);
            // A suffix the server does not list is taken at once as a placeholder. With preference
            // "ab", device a listed but not reusable and b not listed, the result is the
            // placeholder b.
            if (!listed) return SIPAccountSelectionResult{{}, selectionPlaceholder(*suffix), accounts};
            if (listed->reusable(log)) return SIPAccountSelectionResult{{}, *listed, accounts};
        }
    }

    std::vector<SIPAccountInformation> full;
    for (auto suffix : framework::kAllAccountSuffixes) {
        const auto* listed = selectionAccountFor(accounts, suffix);
        // A placeholder has no user agent and no readable name and is not in use, so it passes
        // reusable(). An incomplete server list therefore leaves something to offer in the first
        // filter.
        full.push_back(listed ? *listed : selectionPlaceholder(suffix));
    }
    log.info("No available accounts: wir füllen jetzt die accounts mit allen infos  ");

    std::vector<SIPAccountInformation> offer;
    for (const auto& account : full)
        if (account.reusable(log)) offer.push_back(account);
    if (!offer.empty()) return SIPAccountSelectionResult{std::move(offer), std::nullopt, accounts};

    // Reached only when each suffix is listed and none is reusable. Devices with a foreign user
    // agent or a readable name are now offered too, provided their extension is not in use.
    for (const auto& account : full)
        if (account.usable(log)) offer.push_back(account);
    if (offer.empty()) return SIPAccountSelectionError::noAccountsAvailable();
    return SIPAccountSelectionResult{std::move(offer), std::nullopt, accounts};
}

}  // namespace app
