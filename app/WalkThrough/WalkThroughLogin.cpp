// The login cards: user name, server choice and entry, password, and the
// steps after a successful login; the password re-entry and the logout
// confirmation.

#include <QLabel>
#include <QPointer>

#include "app/ViewController/Settings/View/SettingsDebugViewController.h"
#include "app/Service/LogoutService.h"
#include "app/Service/QVServiceManager/ServiceLogin.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "WalkThroughSupport.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/L10n/L10n.h"

namespace app {

using framework::L10n;
using walkthrough::qs;

namespace {

// Escaping comes first and the newline replacement second; the other way round the inserted
// line-break tags would be escaped and shown as text.
QString loginHtmlEscaped(const std::string& text) { return qs(text).toHtmlEscaped().replace('\n', "<br>"); }

// Pushes `page` on the presenter of `from` (when it still has one).
void loginPush(uikit::CardPageItem& from, WalkThroughManager::Page page) {
    walkthrough::withPresenter(from, [&page](uikit::CardPagePresenter& presenter) { presenter.push(std::move(page)); });
}

}  // namespace

// Start of the login cards: user name, server choice, optional server entry, password. Each card
// gets the values entered so far as copies in its lambdas and not through shared state, so a card
// built earlier keeps the user name and server it was made with.
WalkThroughManager::Page WalkThroughManager::makeUsernamePage() {
    auto page = std::make_shared<TextFieldBulletinPage>(qs(L10n::pleaseInsertUsername()));
    walkthrough::applyCommonSettings(*page, nullptr);
    page->descriptionText = qs(L10n::loginUsernameSimple());
    page->actionButtonTitle = qs(L10n::walkthroughContinue());
    page->placeholder = qs(L10n::username());
    page->textInputHandler = [](TextFieldBulletinPage& item, const std::optional<std::string>& text) {
        handleUsernameInput(item, text);
    };
    return page;
}

// Three outcomes: an empty name turns the description red and keeps the card, the debug name opens
// the debug screen above it, and any other text leads to the server choice. Nothing is sent over
// the network here; the name is first used when the password is checked.
void WalkThroughManager::handleUsernameInput(TextFieldBulletinPage& page, const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        page.setDescriptionColor(walkthrough::statusRed());
        return;
    }
    // Only the typed text is lowercased, so kDebugUserName itself has to be lower case to match.
    if (qs(*text).toLower() == QLatin1String(kDebugUserName)) {
        walkthrough::withPresenter(page, [](uikit::CardPagePresenter& presenter) {
            const auto& make = environment().makeDebugScreen;
            if (make) return presenter.presentAbove(make());
            // The page closes its sheet with its own Done.
            presenter.presentAbove(new QVNavigationController(new SettingsDebugViewController), false);
        });
        return;
    }
    const auto& env = environment();
    // ServerInfo::table() returns a temporary, so the conditional yields a new vector in both
    // cases; binding it to a const reference keeps it alive to the end of the function.
    const auto& table = env.servers ? *env.servers : ServerInfo::table();
    std::string server;
    // With the built-in table, 2145 has the prefix 21 and gets the first server of that row. 3012
    // matches no row and 7 is too short for a lookup, so both get the default server, as does a
    // row whose server list is empty.
    if (auto info = ServerInfo::lookup(*text, table); info && !info->servers.empty()) server = info->servers.front();
    else server = env.defaultServer ? *env.defaultServer : framework::Davirazizu::config().defaultServer();
    loginPush(page, makeServerChoicePage(*text, server));
}

// Offers the proposed server as the text of the action button. Accepting it goes straight to the
// password card, where the server is checked together with the login; choosing another one goes
// through the server entry, which validates the address before a password is asked for.
WalkThroughManager::Page WalkThroughManager::makeServerChoicePage(const std::string& username,
                                                                  const std::string& server) {
    auto page = std::make_shared<FeedbackPageItem>(qs(L10n::chooseServerMessageText()));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlAppicon44h);
    page->descriptionText = qs(L10n::loginServerHint());
    page->actionButtonTitle = qs(server);
    page->alternativeButtonTitle = qs(L10n::changeServer());
    page->actionHandler = [username, server](uikit::CardPageItem& item) {
        framework::EventTracker::trackEvent(framework::EventTrackerEvent::loginWithDefaultServer, {},
                                            framework::EventTrackerFlag::no);
        // Zero errors: the password card opens without a failure text.
        loginPush(item, makePasswordNamePage(username, server, 0));
    };
    page->alternativeHandler = [username, server](uikit::CardPageItem& item) {
        framework::EventTracker::trackEvent(framework::EventTrackerEvent::loginWithCustomServer, {},
                                            framework::EventTrackerFlag::no);
        loginPush(item, makeServerEntryPage(username, server, false));
    };
    return page;
}

// Used both for a first entry and, with showError, as the replacement card after a failed check.
// The server passed in is not filled into the field; it is only carried along to the next card of
// this kind, while the password card gets the address that was typed.
WalkThroughManager::Page WalkThroughManager::makeServerEntryPage(const std::string& username,
                                                                 const std::string& server, bool showError,
                                                                 LoginFailure failure) {
    auto page = std::make_shared<TextFieldBulletinPage>(qs(L10n::chooseServerMessageText()));
    walkthrough::applyCommonSettings(*page, nullptr);
    std::string description = L10n::loginServerHint();
    // Appended before either description is set, so the plain and the coloured text both carry the
    // notice.
    if (walkthrough::sharedDefaults().httpMode.wrappedValue() == vidodidovar::HTTPMode::http)
        description += "\nCurrently HTTP mode is active. ";
    page->descriptionText = qs(description);
    page->actionButtonTitle = qs(L10n::walkthroughContinue());
    page->placeholder = qs(L10n::loginServer());
    if (showError) {
        // The three values go into one arg call, which replaces all markers in a single pass. With
        // chained calls, a percent marker inside the description would be taken for a place to
        // fill.
        page->attributedDescriptionText =
            QStringLiteral("<span style=\"color:%1\">%2<br>%3</span>")
                .arg(walkthrough::statusRed().name(), loginHtmlEscaped(description),
                     loginHtmlEscaped(loginFailureText(failure)));
    }
    page->alternativeButtonTitle = qs(L10n::changeUsername());
    page->alternativeHandler = [](uikit::CardPageItem& item) { loginPush(item, makeUsernamePage()); };
    page->textInputHandler = [username, server](TextFieldBulletinPage& item, const std::optional<std::string>& text) {
        handleServerInput(item, text, username, server);
    };
    return page;
}

// Checks the typed address off the main thread: the spinner starts here, the validation runs in
// the background, and its result hops back to the main queue, where the next card is pushed.
// Success leads to the password card with the typed address, failure to a fresh server entry that
// shows the reason.
void WalkThroughManager::handleServerInput(TextFieldBulletinPage& page, const std::optional<std::string>& text,
                                           const std::string& username, const std::string& server) {
    if (!text || text->empty()) {
        page.setDescriptionColor(walkthrough::statusRed());
        return;
    }
    // A guarded pointer, because the presenter may be gone when the answer arrives. It is tested
    // only back on the main queue, where the presenter lives.
    QPointer<uikit::CardPagePresenter> presenter = page.manager();
    if (presenter) presenter->displayActivityIndicator();
    std::weak_ptr<uikit::CardPageItem> weakPage = page.shared_from_this();
    // Copied because text is a reference into the caller's data, which the background work may
    // outlive.
    const std::string typed = *text;
    walkthrough::inBackground([presenter, weakPage, typed, username, server] {
        walkthrough::service()->login().validateServer(typed, [presenter, weakPage, typed, username,
                                                       server](ServiceLogin::ValidationResult result) {
            platform::MainQueue::async([presenter, weakPage, typed, username, server, result] {
                if (!presenter) return;
                // Hidden before the push: a text card refuses to deliver its text while the
                // indicator shows.
                presenter->hideActivityIndicator();
                if (result.isValid) presenter->push(makePasswordNamePage(username, typed, 0));
                else presenter->push(makeServerEntryPage(username, server, true, result.failure));
            });
        });
    });
}

// Serves the first attempt and every retry. numberOfErrors 0 gives the plain card; from 1 on the
// failure text appears in red below the description and the alternative button gets a title that
// fits the failure.
WalkThroughManager::Page WalkThroughManager::makePasswordNamePage(const std::string& username,
                                                                  const std::string& server, int numberOfErrors,
                                                                  const std::optional<std::string>&,
                                                                  LoginFailure failure) {
    auto page = std::make_shared<TextFieldBulletinPage>(qs(L10n::pleaseInsertPassword()));
    walkthrough::applyCommonSettings(*page, nullptr);
    const std::string description = L10n::subtitlePasswordInsert(username, server);
    page->descriptionText = qs(description);
    page->actionButtonTitle = qs(L10n::walkthroughContinue());
    page->placeholder = qs(L10n::password());
    page->isSecureTextEntry = true;
    if (numberOfErrors > 0) {
        // arg applies to the literal alone and the description is joined in front of it, so
        // percent signs in the user name or server stay as typed. Both parts are escaped because
        // they are shown as rich text.
        page->attributedDescriptionText =
            loginHtmlEscaped(description) + QStringLiteral("<br><span style=\"color:%1\">%2</span>")
                                                .arg(walkthrough::statusRed().name(),
                                                     loginHtmlEscaped(loginFailureText(failure)));
        page->alternativeButtonTitle = qs(L10n::changeUsername());
    }
    page->alternativeHandler = [](uikit::CardPageItem& item) { loginPush(item, makeUsernamePage()); };
    // Retyping the password cannot mend the address, the certificate or the
    // server: the way back leads to the server entry.
    if (numberOfErrors > 0 && failure != LoginFailure::refusedLogin) {
        // Replaces the title and handler set above. After one error, noAnswer leads back to the
        // server entry, while refusedLogin keeps the way back to the user name.
        page->alternativeButtonTitle = qs(L10n::changeServer());
        page->alternativeHandler = [username, server](uikit::CardPageItem& item) {
            loginPush(item, makeServerEntryPage(username, server, false));
        };
    }
    // The count travels with the card: a failure on a card built with 0 pushes one built with 1,
    // the next failure one with 2.
    page->textInputHandler = [username, server, numberOfErrors](TextFieldBulletinPage& item,
                                                               const std::optional<std::string>& password) {
        handlePasswordInput(item, password, username, server, numberOfErrors);
    };
    return page;
}

// Runs the login in the background and comes back to the main queue with a single failure value. A
// failure pushes a new password card. A success goes on through the settings sync,
// loadAuthenticationInfo and checkChatDatabaseKey, and the activity indicator stays on until the
// last of these hides it.
void WalkThroughManager::handlePasswordInput(TextFieldBulletinPage& page, const std::optional<std::string>& password,
                                             const std::string& username, const std::string& server,
                                             int numberOfErrors) {
    static constexpr qvlogging::LogSource source{"makePasswordNamePage(username:server:numberOfErrors:defaultPassword:)",
                                                 "WalkThroughManager", 0};
    QPointer<uikit::CardPagePresenter> presenter = page.manager();
    if (presenter) presenter->displayActivityIndicator();
    walkthrough::log().info("Text Input Handler. Try Set Server", source);
    std::weak_ptr<uikit::CardPageItem> weakPage = page.shared_from_this();
    // Unlike the user name and server cards, an empty field is not stopped here; it goes on as an
    // empty password and the login decides.
    const std::string secret = password.value_or("");
    walkthrough::inBackground([presenter, weakPage, secret, username, server, numberOfErrors] {
        // trySetServer checks the server first, then asks for the password grant.
        walkthrough::service()->login().trySetServer(server, username, secret, [presenter, weakPage, username, server,
                                                                        numberOfErrors](platform::Result<void> result) {
            // The error code is cast straight to LoginFailure, so the codes trySetServer reports
            // have to follow the numbering of that enum.
            auto failure = result.ok() ? LoginFailure::none : static_cast<LoginFailure>(result.error().code);
            // A failed result whose code equals none would otherwise pass for a success below.
            if (!result.ok() && failure == LoginFailure::none) failure = LoginFailure::noAnswer;
            platform::MainQueue::async([presenter, weakPage, username, server, numberOfErrors, failure] {
                if (!presenter) return;
                if (failure != LoginFailure::none) {
                    presenter->hideActivityIndicator();
                    // A new card is pushed instead of changing the old one, so the field starts
                    // empty and its entry counts as undelivered.
                    presenter->push(makePasswordNamePage(username, server, numberOfErrors + 1, std::nullopt, failure));
                    return;
                }
                // The settings are synchronised before the authentication data is loaded. The
                // callback may come on another thread, hence the second hop, and the page is held
                // weakly: if it is gone by then, the sequence ends here.
                walkthrough::service()->settingsManager()->syncSettings([weakPage] {
                    platform::MainQueue::async([weakPage] {
                        if (auto item = weakPage.lock()) loadAuthenticationInfo(*item);
                    });
                });
            });
        });
    });
}

// An optional stage before the chat key check: without valid credentials or a REST controller
// manager there is nothing to load with, and the check follows at once.
void WalkThroughManager::loadAuthenticationInfo(uikit::CardPageItem& page) {
    auto manager = walkthrough::service();
    if (!manager->hasValidCredentials() || !manager->restControllerManager()) return checkChatDatabaseKey(page);
    std::weak_ptr<uikit::CardPageItem> weakPage = page.shared_from_this();
    // The result is not looked at, so the login continues with the chat key check whether or not
    // the load succeeded.
    manager->loadAndCacheAuthInfo([weakPage](auto&&) {
        platform::MainQueue::async([weakPage] {
            if (auto item = weakPage.lock()) checkChatDatabaseKey(*item);
        });
    });
}

// Asks the keychain for the chat setup data and logs the outcome. No outcome stops the login: each
// case, and also a missing chat user, goes on to the next card. This is also where the indicator
// started by the password card ends.
void WalkThroughManager::checkChatDatabaseKey(uikit::CardPageItem& page) {
    auto& keychain = walkthrough::keychain();
    if (auto userData = keychain.imUserData()) {
        auto& log = walkthrough::log();
        log.warning("Will now check for DB Key");
        // Both lambdas keep their own copy of the defaults handle and read the values when called,
        // not when the settings are filled in.
        auto defaults = walkthrough::service()->environment().sharedDefaults;
        framework::ChatStartSettings settings;
        settings.isChatDisabled = [defaults] { return defaults->isChatDisabled(); };
        settings.preferedVerbosityLevel = [defaults] { return defaults->preferedVerbosityLevel.wrappedValue(); };
        using Case = framework::SetupDataLoadingResult::Case;
        // There is no default branch, so a compiler that checks enum switches can point out a case
        // added later.
        switch (keychain.imSetupData(*userData, true, true, settings).kind()) {
            case Case::missingUserData:
                log.error("Could not generate user data in for IM in Login. Missing User data.");
                break;
            case Case::missingDBKey: log.error("Could not generate user data in for IM in Login. Missing DB Key"); break;
            case Case::missingDBKeyExistingRepositoryies:
                log.error("Could not generate user data in for IM in Login. Missing DB Key. Repository Exists.");
                break;
            case Case::chatDisabled: log.info("Chat Disabled"); break;
            // The key itself, or anything derived from it, stays out of logs that get sent away.
            case Case::success: log.info("DB Key found"); break;
            case Case::keychainUnavailable:
                log.error("Could not generate user data in for IM in Login. Keychain unavailable.");
                break;
        }
    }
    QPointer<uikit::CardPagePresenter> presenter = page.manager();
    // The push happens in a later turn of the main queue, so the presenter is held through a
    // guarded pointer and tested again there.
    platform::MainQueue::async([presenter] {
        if (!presenter) return;
        presenter->hideActivityIndicator();
        auto sip = makeSIPPageOptional(true, true);
        // When no SIP card is needed, the sequence goes on with the microphone card.
        presenter->push(sip ? sip : makeMicrophonePermissionPage());
    });
}

// Asks again for the password of the account already stored and hands the result to completion,
// without contacting a server itself. The user name and host come from the keychain; a missing
// value appears as empty text in the description.
WalkThroughManager::Page WalkThroughManager::makePasswordPromptPage(
    std::function<void(std::optional<std::string>)> completion) {
    auto page = std::make_shared<TextFieldBulletinPage>(qs(L10n::pleaseInsertPassword()));
    walkthrough::applyCommonSettings(*page, nullptr);
    auto& keychain = walkthrough::keychain();
    auto rest = keychain.restUserData(true);
    page->descriptionText =
        qs(L10n::subtitlePasswordInsert(keychain.displayUsername().value_or(""), rest ? rest->host() : std::string()));
    page->actionButtonTitle = qs(L10n::walkthroughContinue());
    page->placeholder = qs(L10n::password());
    page->isSecureTextEntry = true;
    page->alternativeButtonTitle = qs(L10n::settingsLogout());
    page->textInputHandler = [completion](TextFieldBulletinPage& item, const std::optional<std::string>& text) {
        walkthrough::withPresenter(item, [&](uikit::CardPagePresenter& presenter) {
            presenter.displayActivityIndicator();
            // An empty field is reported as no password. completion runs before the card is
            // dismissed, so the card is still up while the caller takes the text.
            completion(text && !text->empty() ? text : std::nullopt);
            presenter.dismissBulletin(true);
        });
    };
    page->alternativeHandler = [completion](uikit::CardPageItem& item) {
        // The callback moves on to the confirmation card, which then has to answer the caller.
        loginPush(item, makeLogoutConfirmationPage(completion));
    };
    return page;
}

// Both ways out of this card call completion with no password, so the caller cannot tell a logout
// from a cancel by the value it receives.
WalkThroughManager::Page WalkThroughManager::makeLogoutConfirmationPage(
    std::function<void(std::optional<std::string>)> completion) {
    auto page = std::make_shared<FeedbackPageItem>(qs(L10n::settingsLogout()));
    walkthrough::applyCommonSettings(*page, nullptr);
    page->descriptionText = qs(L10n::confirmLogout());
    page->actionButtonTitle = qs(L10n::settingsLogout());
    page->alternativeButtonTitle = qs(L10n::cancel());
    page->actionHandler = [completion](uikit::CardPageItem& item) {
        QPointer<uikit::CardPagePresenter> presenter = item.manager();
        if (presenter) presenter->displayActivityIndicator();
        // The user name is read before the logout starts and passed by value, so it is available
        // whatever the logout does to the keychain.
        auto userData = walkthrough::keychain().imUserData();
        std::optional<std::string> user;
        if (userData) user = userData->username;
        // Only the calls on the presenter depend on it being there; completion runs even when it
        // is gone, so the caller still gets an answer.
        auto finish = [presenter, completion] {
            // A second to let the logout's notices settle before the card goes.
            platform::MainQueue::asyncAfter(std::chrono::seconds(1), [presenter, completion] {
                if (presenter) presenter->hideActivityIndicator();
                completion(std::nullopt);
                // Tested a second time because completion may have brought the presenter down.
                if (presenter) presenter->dismissBulletin(true);
            });
        };
        const auto& logout = environment().logout;
        // By the signature in WalkThroughEnvironment the two false values are deleteMessageDB and
        // hasSession: the message database is not to be deleted, and no session is announced. Both
        // branches pass the same arguments.
        if (logout) logout(false, user, false, finish);
        else LogoutService::shared().logoutAndResetValues(false, user, false, finish);
    };
    // Cancelling answers the caller first and then closes the whole walkthrough; it does not
    // return to the password prompt.
    page->alternativeHandler = [completion](uikit::CardPageItem& item) {
        completion(std::nullopt);
        walkthrough::withPresenter(item, [](uikit::CardPagePresenter& presenter) { presenter.dismissBulletin(true); });
    };
    return page;
}

}  // namespace app
