#pragma once
// The first-run walkthrough: the chain of cards through which a user logs
// in to the PBX, activates this computer as a SIP phone, answers the
// permission and crash-report questions and starts every service. Each call
// of showWalkThrough decides afresh which card comes first and shows nothing
// when nothing is left to ask.
//
// Threads: every operation except loadAndStartEverything runs on the main
// thread; service completions are moved to the main queue before a card or
// the presenter is touched. loadAndStartEverything may be called from any
// thread; its completion comes on an arbitrary thread.

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Service/LoginFailure.h"
#include "app/Service/SIPAccountSelection.h"
#include "app/Service/SIPAccountInformation.h"
#include "app/WalkThrough/FeedbackPageItem.h"
#include "app/WalkThrough/TextFieldBulletinPage.h"
#include "app/WalkThrough/WaitingBulletinPage.h"
#include "app/WalkThrough/WalkThroughEnvironment.h"
#include "framework/Keychain/AccountSuffix.h"
#include "uikit/CardPagePresenter.h"

namespace app {

class WalkThroughManager {
public:
    using Page = std::shared_ptr<uikit::CardPageItem>;
    // A builder's result: a card, or the last step card marked as "only the
    // last step is left" (used as a next card, never as a first card).
    struct ChainPage {
        Page page;
        bool markedLastStep = false;
    };

    WalkThroughManager() = delete;

    static constexpr const char* kDebugUserName = "bqoszwf_touv_mfikc";
    static constexpr double kStartTimeout = 45.0;
    static constexpr std::chrono::seconds kPermissionIgnoreInterval{2'592'000};
    // The change-icon card's picture of the icon, points square, and its corners.
    static constexpr int kIconCardImageSize = 70;
    static constexpr double kIconCardCornerRadius = 14;

    // Before the first show (tests; the program keeps the defaults).
    static void installEnvironment(WalkThroughEnvironment environment);
    static const WalkThroughEnvironment& environment();

    // Starts _showWalkThrough and returns at once.
    static void showWalkThrough(QWidget* viewController);
    // Reads the notification settings, syncs the server settings, then shows
    // the root card (if any) above `viewController`; `shown` runs after that
    // on the main queue (with whether a card was shown).
    static void _showWalkThrough(QWidget* viewController, std::function<void(bool)> shown = {});
    // The password re-entry: ends with the entered password, or none.
    static void showWalkThroughForPassword(QWidget* viewController,
                                           std::function<void(std::optional<std::string>)> completion);
    // The start sequence: one run at a time; a call while one runs joins it.
    // Each caller's completion runs once: when the run ends or when that
    // caller's own time-out (seconds, on the main queue's clock) passes.
    static void loadAndStartEverything(double timeout, std::function<void()> completion);

    // The presenter of the last shown walkthrough (none before the first).
    static uikit::CardPagePresenter* currentPagePresenter();

    // --- chain (main thread) -------------------------------------------------
    static Page makeRootPage();
    static Page makeWelcomePage();
    // The card shown while the start still reads the stored login.
    static Page makeLoginPendingPage();
    static Page makeMicrophonePermissionPage();
    static Page makeContactsPermissionPage();
    static Page makeNotificationsPermissionPage();
    static ChainPage makeCrashReportPage();
    static ChainPage makeAlternativAppIconPage();
    static Page makeLastStepPage();

    // --- login ---------------------------------------------------------------
    static Page makeUsernamePage();
    static void handleUsernameInput(TextFieldBulletinPage& page, const std::optional<std::string>& text);
    static Page makeServerChoicePage(const std::string& username, const std::string& server);
    // With `showError` the hint is red and followed by what `failure` says.
    static Page makeServerEntryPage(const std::string& username, const std::string& server, bool showError,
                                    LoginFailure failure = LoginFailure::notPBX);
    static void handleServerInput(TextFieldBulletinPage& page, const std::optional<std::string>& text,
                                  const std::string& username, const std::string& server);
    // After a failed attempt (`numberOfErrors` > 0) the card says why in red;
    // a failure that is not the password's offers the way back to the server.
    static Page makePasswordNamePage(const std::string& username, const std::string& server, int numberOfErrors,
                                     const std::optional<std::string>& defaultPassword = std::nullopt,
                                     LoginFailure failure = LoginFailure::refusedLogin);
    static void handlePasswordInput(TextFieldBulletinPage& page, const std::optional<std::string>& password,
                                    const std::string& username, const std::string& server, int numberOfErrors);
    static void loadAuthenticationInfo(uikit::CardPageItem& page);
    static void checkChatDatabaseKey(uikit::CardPageItem& page);
    static Page makePasswordPromptPage(std::function<void(std::optional<std::string>)> completion);
    static Page makeLogoutConfirmationPage(std::function<void(std::optional<std::string>)> completion);

    // --- SIP step --------------------------------------------------------------
    static Page makeSIPPageOptional(bool autoSelectSIP, bool allowAutomaticSelection);
    static void activateSIP(uikit::CardPageItem& page, bool allowAutomaticSelection);
    static void handleSIPOutcome(const std::optional<SIPAccountSelectionError>& outcome, uikit::CardPageItem& page);
    static Page makeSIPSelectPage(const std::vector<SIPAccountInformation>& accountInfos);
    static Page makeSIPRegistrationPage(framework::AccountSuffix suffix);

    // The alert text of a failed SIP step.
    static std::string sipOutcomeMessage(const SIPAccountSelectionError& error);
};

}  // namespace app
