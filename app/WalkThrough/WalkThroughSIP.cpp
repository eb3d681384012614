// The SIP step: the desktop's activation of this computer as a SIP phone,
// the handheld road's account choice and registration card, and the one
// outcome handler both roads end in.

#include <QMessageBox>
#include <QPointer>

#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "app/WalkThrough/SIPAccountSelectoinBulletinPage.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "WalkThroughSupport.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/L10n/L10n.h"
#include "platform/DefaultsSuite.h"

namespace app {

using framework::L10n;
using walkthrough::qs;

namespace {

// Hands `outcome` to the outcome handler on the main queue (while the card lives).
void sipOutcomeOnMain(std::weak_ptr<uikit::CardPageItem> weakPage, std::optional<SIPAccountSelectionError> outcome) {
    // The card is held weakly, so an outcome that arrives after the card is gone is dropped: no
    // preference is written and no further card is pushed.
    platform::MainQueue::async([weakPage, outcome] {
        if (auto page = weakPage.lock()) WalkThroughManager::handleSIPOutcome(outcome, *page);
    });
}

std::string sipSuffixLetter(framework::AccountSuffix suffix) { return std::string(framework::rawValue(suffix)); }

}  // namespace

// Returns null when the step is already settled, which on the desktop means the keychain flag is
// set and elsewhere that an account is there to register; the caller must then go on to another
// card, as handleSIPOutcome does. `autoSelectSIP` starts the activation without a tap, while
// `allowAutomaticSelection` is handed on to the account lookup and has no effect on the desktop
// road.
WalkThroughManager::Page WalkThroughManager::makeSIPPageOptional(bool autoSelectSIP, bool allowAutomaticSelection) {
    if (environment().desktop) {
        if (walkthrough::keychain().ipTelephonyActiveMac()) return nullptr;
    } else if (walkthrough::service()->accountForRegister()) {
        return nullptr;
    }
    auto page = std::make_shared<FeedbackPageItem>(qs(L10n::sipPhone()));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlAcceptCall44h);
    page->descriptionText = qs(L10n::useAsSipPhone());
    page->actionButtonTitle = qs(L10n::use());
    page->alternativeButtonTitle = qs(L10n::dontUse());
    page->actionHandler = [allowAutomaticSelection](uikit::CardPageItem& item) {
        activateSIP(item, allowAutomaticSelection);
    };
    // Declining sends an empty outcome, the same value a success gives, so the chain moves on to
    // the microphone card and the question counts as asked.
    page->alternativeHandler = [](uikit::CardPageItem& item) { sipOutcomeOnMain(item.weak_from_this(), std::nullopt); };
    if (autoSelectSIP) {
        page->presentationHandler = [allowAutomaticSelection](uikit::CardPageItem& item) {
            activateSIP(item, allowAutomaticSelection);
        };
    }
    return page;
}

// Call on the main thread, as the presenter is touched at once. The desktop road ends straight in
// an outcome; the other road looks up the accounts first and goes on to the registration card or
// the choice card.
void WalkThroughManager::activateSIP(uikit::CardPageItem& page, bool allowAutomaticSelection) {
    walkthrough::withPresenter(page, [](uikit::CardPagePresenter& presenter) { presenter.displayActivityIndicator(); });
    std::weak_ptr<uikit::CardPageItem> weakPage = page.weak_from_this();
    auto manager = walkthrough::service();
    if (environment().desktop) {
        // The flag is raised before the checks, so each early exit has to lower it again:
        // makeSIPPageOptional takes a raised flag for a finished activation and would skip this
        // card when the user tries again after the alert.
        auto& keychain = walkthrough::keychain();
        (void)keychain.setIpTelephonyActiveMac(true);
        if (!manager->hasValidCredentials()) {
            (void)keychain.setIpTelephonyActiveMac(false);
            return sipOutcomeOnMain(weakPage,
                                    SIPAccountSelectionError::serviceManagerError(framework::QVServiceManagerError::noUserData()));
        }
        if (!manager->restControllerManager()) {
            (void)keychain.setIpTelephonyActiveMac(false);
            return sipOutcomeOnMain(weakPage, SIPAccountSelectionError::serviceManagerError(
                                                  framework::QVServiceManagerError::invalidApplicationState()));
        }
        // Loads and stores the authentication info, keeps the flag only when
        // the desktop SIP data came with it, and registers the account.
        manager->sipProvisioning().enableSIPForMac(
            [weakPage](ServiceSIPProvisioning::SIPDataResult outcome) { sipOutcomeOnMain(weakPage, outcome); });
        return;
    }
    manager->sipProvisioning().availableSIPAccounts(
        allowAutomaticSelection,
        [weakPage](std::variant<SIPAccountSelectionResult, SIPAccountSelectionError> result) {
            // The card and its presenter belong to the main thread, so the answer is moved there
            // before the weak pointer is locked and the presenter read.
            platform::MainQueue::async([weakPage, result] {
                auto item = weakPage.lock();
                if (!item) return;
                auto* presenter = item->manager();
                if (const auto* error = std::get_if<SIPAccountSelectionError>(&result)) {
                    if (presenter) presenter->hideActivityIndicator();
                    return sipOutcomeOnMain(weakPage, *error);
                }
                const auto& selection = std::get<SIPAccountSelectionResult>(result);
                // An automatic choice counts only when its user name yields an account suffix.
                // Without one, control falls through to the choice card, so the user can still
                // pick from accountsForSelection.
                if (selection.autoSelectAccount) {
                    if (auto suffix =
                            framework::accountSuffixFromAccount(selection.autoSelectAccount->username().value_or(""))) {
                        walkthrough::log().severe("Will now select Account " + sipSuffixLetter(*suffix) +
                                                  " from Auto-Selection: " +
                                                  selection.autoSelectAccount->debugDescription());
                        // The activity indicator is left running here, because the registration
                        // card shows it on presentation and hides it once its request has
                        // answered.
                        if (presenter) presenter->push(makeSIPRegistrationPage(*suffix));
                        return;
                    }
                }
                std::string list = "[";
                // Joins the descriptions for the log: two accounts a and b give "[a, b]", and an
                // empty list gives "[]".
                for (std::size_t i = 0; i < selection.accountsForSelection.size(); ++i)
                    list += (i ? ", " : "") + selection.accountsForSelection[i].debugDescription();
                walkthrough::log().info("Will Let User Choose between " + list + "]");
                if (presenter) {
                    presenter->hideActivityIndicator();
                    presenter->push(makeSIPSelectPage(selection.accountsForSelection));
                }
            });
        });
}

std::string WalkThroughManager::sipOutcomeMessage(const SIPAccountSelectionError& error) {
    return L10n::requestAccountFailure() + "\n" + error.message();
}

// An empty outcome, whether success or refusal, stores the answer and pushes the microphone card.
// An error stores nothing here and shows an alert, whose closing leads back to the SIP card. The
// presenter is kept in a QPointer because it may be destroyed while the alert is open.
void WalkThroughManager::handleSIPOutcome(const std::optional<SIPAccountSelectionError>& outcome,
                                          uikit::CardPageItem& page) {
    QPointer<uikit::CardPagePresenter> presenter = page.manager();
    if (!outcome) {
        const auto& env = environment();
        // The environment's value is tested for presence, not for truth, so an override of false
        // wins over an edition setting of true.
        const bool makeDefault =
            env.makeIPDefaultOnActivate ? *env.makeIPDefaultOnActivate : framework::Davirazizu::config().makeIPDefaultOnActivate();
        if (makeDefault) {
            // Without a standard store the call type is not written, and the chain still goes on.
            if (auto standard = walkthrough::service()->environment().standardDefaults)
                (void)standard->set("defaultCallType", platform::DefaultsValue(std::int64_t{3}));
        }
        // Set on this path only: after an error the mark keeps its former value.
        walkthrough::sharedDefaults().didAskForSIP.setWrappedValue(true);
        if (presenter) presenter->push(makeMicrophonePermissionPage());
        return;
    }
    const std::string message = sipOutcomeMessage(*outcome);
    if (presenter) presenter->hideActivityIndicator();
    // Runs when the alert closes. Both arguments are false so that the card comes back waiting for
    // a tap; with automatic start, a lasting failure would go round from activation to alert and
    // back without the user. If the step has been settled in the meantime the card is null, and
    // the microphone card follows instead.
    auto ok = [presenter] {
        if (!presenter) return;
        auto sip = makeSIPPageOptional(false, false);
        presenter->push(sip ? sip : makeMicrophonePermissionPage());
    };
    const auto& show = environment().showErrorAlert;
    // A handler set in the environment replaces the message box and receives `ok`, which it has to
    // call for the chain to go on.
    if (show) return show(presenter, message, ok);
    // The box is shown with open(), which returns at once, so it must live on the heap and delete
    // itself on closing. `finished` is emitted for the Escape key as well as for the button, so
    // either way out continues the chain.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), qs(message), QMessageBox::Ok, presenter);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [ok](int) { ok(); });
    box->open();
}

WalkThroughManager::Page WalkThroughManager::makeSIPSelectPage(const std::vector<SIPAccountInformation>& accountInfos) {
    auto page = std::make_shared<SIPAccountSelectoinBulletinPage>(qs(L10n::walkthroughChooseAccountTitle()));
    walkthrough::applyCommonSettings(*page, nullptr);
    page->descriptionText = qs(L10n::walkthroughChooseAccountDesc());
    page->actionButtonTitle = qs(L10n::walkthroughContinue());
    page->alternativeButtonTitle = qs(L10n::dontUse());
    page->accountInfos = accountInfos;
    // Nothing is chosen when the card appears, so the action button starts out disabled.
    page->presentationHandler = [](uikit::CardPageItem& item) { item.setActionButtonEnabled(false); };
    page->alternativeHandler = [](uikit::CardPageItem& item) { sipOutcomeOnMain(item.weak_from_this(), std::nullopt); };
    page->actionHandler = [](uikit::CardPageItem& item) {
        // The cast holds because this handler is installed only on the page created above, which
        // has that type.
        auto& select = static_cast<SIPAccountSelectoinBulletinPage&>(item);
        // Guards the dereferences below: without a chosen suffix the tap does nothing.
        if (!select.selectedSuffix) return;
        walkthrough::withPresenter(item, [&](uikit::CardPagePresenter& presenter) {
            presenter.displayActivityIndicator();
            walkthrough::log().severe("Will now select Account " + sipSuffixLetter(*select.selectedSuffix) +
                                      " from User-Selection:");
            presenter.push(makeSIPRegistrationPage(*select.selectedSuffix));
        });
    };
    return page;
}

WalkThroughManager::Page WalkThroughManager::makeSIPRegistrationPage(framework::AccountSuffix suffix) {
    auto page = std::make_shared<WaitingBulletinPage>(qs(walkthrough::service()->environment().bundleName));
    walkthrough::applyCommonSettings(*page, nullptr);
    page->descriptionText = qs(L10n::walkthroughLastStepProgress());
    page->actionButtonTitle = qs(L10n::done());
    page->actionHandler = [](uikit::CardPageItem& item) {
        walkthrough::withPresenter(item, [](uikit::CardPagePresenter& presenter) { presenter.dismissBulletin(false); });
    };
    // Pushing this card is what starts the registration: the request goes out on presentation, not
    // on a tap, and the button is disabled at that moment.
    page->presentationHandler = [suffix](uikit::CardPageItem& item) {
        item.setActionButtonEnabled(false);
        walkthrough::withPresenter(item, [](uikit::CardPagePresenter& presenter) { presenter.displayActivityIndicator(); });
        std::weak_ptr<uikit::CardPageItem> weakPage = item.weak_from_this();
        // The request is started off the main thread. Only the weak pointer travels with it, so a
        // slow answer does not keep a closed card alive.
        walkthrough::inBackground([weakPage, suffix] {
            walkthrough::service()->sipProvisioning().requestSIPData(suffix, true, [weakPage](ServiceSIPProvisioning::SIPDataResult result) {
                platform::MainQueue::async([weakPage, result] {
                    auto page = weakPage.lock();
                    if (!page) return;
                    // handleSIPOutcome hides the indicator only for an error; hiding it here
                    // covers success too.
                    walkthrough::withPresenter(*page, [](uikit::CardPagePresenter& presenter) {
                        presenter.hideActivityIndicator();
                    });
                    sipOutcomeOnMain(weakPage, result);
                });
            });
        });
    };
    return page;
}

}  // namespace app
