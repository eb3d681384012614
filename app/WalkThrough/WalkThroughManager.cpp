/*
 * Builds the walkthrough's cards and shows them over a window. A show reads the notification
 * settings, syncs the stored settings and then picks the first card on the main queue. From the
 * microphone card on, the cards form a chain built from its end: a maker builds its successor
 * first, then returns its own card linked to it or, with nothing to ask, the successor itself. The
 * environment, the presenter and the last notification settings are shared by the whole process,
 * so the environment has to be installed before a show for its hooks to count.
 */
#include "app/WalkThrough/WalkThroughManager.h"

#include <QLayout>
#include <QMessageBox>

#include <mutex>

#include "platform/OnceCallable.h"

#include "app/WalkThrough/InfoPlistStrings.h"
#include "app/WalkThrough/LoginPendingPageItem.h"
#include "app/WalkThrough/PermissionCardPage.h"
#include "app/WalkThrough/SelectCardPage.h"
#include "app/WalkThrough/WelcomePageItem.h"
#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"
#include "WalkThroughSupport.h"
#include "framework/Icons/IconInfo.h"
#include "framework/L10n/L10n.h"

namespace app {

using framework::L10n;
using walkthrough::qs;

namespace {

// Holds what has to outlive a single call: the page makers run without an object, and card
// handlers come back here long after the show that built them.
struct WalkThroughProcessState {
    std::mutex mutex;
    // Its hooks may be empty. The code that uses one tests it first and falls back to a fixed
    // answer or a desktop implementation.
    WalkThroughEnvironment environment;
    // The presenter of the last shown walkthrough.
    QPointer<uikit::CardPagePresenter> presenter;
    // The notification settings read at the start of the last show; none
    // before the first.
    std::optional<NotificationAuthorization> notificationSettings;
};

// Created on the first call and kept until the process ends, so references handed out by
// environment() stay valid; their content changes when another environment is installed.
WalkThroughProcessState& walkThroughState() {
    static WalkThroughProcessState state;
    return state;
}

// The name is copied once, on the first call. A bundle name changed later in the service's
// environment is not picked up.
const std::string& walkThroughDisplayName() {
    static const std::string name = walkthrough::service()->environment().bundleName;
    return name;
}

// Puts a new presenter with `root` over the window of `above`. A walkthrough
// still on screen is kept (a second one above it would lose the user's place).
bool presentWalkThroughRoot(const WalkThroughManager::Page& root, QWidget* above) {
    auto& state = walkThroughState();
    // The QPointer turns null once the presenter is deleted, so a presenter destroyed elsewhere
    // does not block a new walkthrough.
    if (state.presenter && !state.presenter->isDismissed()) {
        walkthrough::log().info("Walkthrough already shown");
        return false;
    }
    // A dismissed presenter can still be alive here. deleteLater leaves its destruction to the
    // event loop, so one of its own handlers may still be running at this point.
    if (state.presenter) state.presenter->deleteLater();
    auto* presenter = new uikit::CardPagePresenter(root);
    presenter->setBackgroundStyle(uikit::CardPagePresenter::BackgroundStyle::blurredLight);
    state.presenter = presenter;
    presenter->showBulletin(above);
    return true;
}

}  // namespace

// The cached notification settings came from the previous environment and are dropped with it.
// Until the next show reads them again, makeNotificationsPermissionPage skips its card.
void WalkThroughManager::installEnvironment(WalkThroughEnvironment environment) {
    walkThroughState().environment = std::move(environment);
    walkThroughState().notificationSettings.reset();
}

const WalkThroughEnvironment& WalkThroughManager::environment() { return walkThroughState().environment; }

// May return null, before the first show or after the presenter's deletion, and may also return a
// presenter that is dismissed but not yet deleted.
uikit::CardPagePresenter* WalkThroughManager::currentPagePresenter() { return walkThroughState().presenter; }

// The window may be destroyed before the queued call runs; the QPointer then passes null on
// instead of a dangling pointer.
void WalkThroughManager::showWalkThrough(QWidget* viewController) {
    QPointer<QWidget> above = viewController;
    platform::MainQueue::async([above] { _showWalkThrough(above); });
}

// Runs in three asynchronous steps: notification settings, settings sync, page choice. `shown`, if
// set, gets true when a walkthrough was put up, and false when no card is left to ask, the window
// is gone or a walkthrough is already on screen.
void WalkThroughManager::_showWalkThrough(QWidget* viewController, std::function<void(bool)> shown) {
    static constexpr qvlogging::LogSource source{"_showWalkThrough(viewController:)", "WalkThroughManager", 0};
    walkthrough::log().info(".", source);
    QPointer<QWidget> above = viewController;
    auto afterSettings = [above, shown](NotificationAuthorization settings) {
        // Has to be stored before makeRootPage runs, since the notification card is decided from
        // this cached value and not from a new query.
        walkThroughState().notificationSettings = settings;
        walkthrough::log().info("..", source);
        walkthrough::service()->settingsManager()->syncSettings([above, shown] {
            platform::MainQueue::async([above, shown] {
                walkthrough::log().info("...", source);
                auto root = makeRootPage();
                // `above` is tested here, after the waits, because the window can disappear during
                // any of them.
                const bool presented = root && above && presentWalkThroughRoot(root, above);
                if (shown) shown(presented);
            });
        });
    };
    const auto& env = environment();
    if (env.notificationSettings) {
        // The hook may answer on another thread. Going through the main queue keeps the write to
        // the shared state there.
        env.notificationSettings([afterSettings](NotificationAuthorization settings) {
            platform::MainQueue::async([afterSettings, settings] { afterSettings(settings); });
        });
    } else {
        // Without a hook there is nobody to ask. Any value other than notDetermined makes the
        // notification card drop out.
        afterSettings(NotificationAuthorization::authorized);
    }
}

void WalkThroughManager::showWalkThroughForPassword(QWidget* viewController,
                                                    std::function<void(std::optional<std::string>)> completion) {
    QPointer<QWidget> above = viewController;
    // Held by shared_ptr because the page's answer and the failure path below both report through
    // the same completion.
    auto once = std::make_shared<platform::OnceCallable<std::optional<std::string>>>(std::move(completion));
    platform::MainQueue::async([above, once] {
        auto page = makePasswordPromptPage([once](std::optional<std::string> password) { once->call(password); });
        // Without a window, or with a walkthrough already on screen, nobody can answer.
        if (!above || !presentWalkThroughRoot(page, above)) once->call(std::nullopt);
    });
}

namespace {

// Puts the start's first card in place of `shown` once the stored login was
// read; none left to ask closes the walkthrough, and the main view is seen.
void moveOnToRootPage(uikit::CardPageItem& shown) {
    auto* presenter = shown.manager();
    // The user may have moved on to another card, such as the user name page, in the meantime.
    // Replacing that one would throw away their place.
    if (!presenter || presenter->currentItem().get() != &shown) return;
    if (auto root = WalkThroughManager::makeRootPage())
        presenter->show(std::move(root));
    else
        presenter->dismissBulletin();
}

}  // namespace

// Picks the first card from the present state: login pending, welcome, SIP, then the chain
// starting at the microphone. Null means that nothing is left to ask, and callers then show no
// walkthrough or close the current one.
WalkThroughManager::Page WalkThroughManager::makeRootPage() {
    auto manager = walkthrough::service();
    // While the start still reads the login, no decision can be made: a
    // welcome card now would greet a user whose login is merely slow.
    if (manager->loginPending()) return makeLoginPendingPage();
    // Refreshes the state that loggedIn() reports on the next line; without it the choice could
    // rest on an outdated answer.
    manager->updateLoggedIn();
    if (!manager->loggedIn()) return makeWelcomePage();
    if (auto sip = makeSIPPageOptional(true, true); sip && !walkthrough::sharedDefaults().didAskForSIP.wrappedValue())
        return sip;
    // Despite the variable's name this is the first card needed in the chain. With recording
    // granted and contacts undecided, for example, it is the contacts card, unless that one was
    // put off.
    auto microphone = makeMicrophonePermissionPage();
    if (std::dynamic_pointer_cast<PermissionCardPage>(microphone)) return microphone;
    // No permission card is needed, so the chain starts at the crash card, the icon card or the
    // last step. It is built again for the flag that tells these apart: a last step with no
    // question before it is not worth a walkthrough.
    auto crash = makeCrashReportPage();
    if (crash.markedLastStep) return nullptr;
    return crash.page;
}

WalkThroughManager::Page WalkThroughManager::makeWelcomePage() {
    auto page = std::make_shared<WelcomePageItem>(qs(L10n::walkthroughWelcomeTitleAppname(walkThroughDisplayName())));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlAppicon44h);
    auto& keychain = walkthrough::keychain();
    page->follow(keychain.storedItemsUnreadable(), keychain.storedItemsUnreadablePublisher(), [](WelcomePageItem& card) {
        // The keyring answers now: a login it hid at the start is made
        // the service's, and the card gives way to what follows a login.
        auto manager = walkthrough::service();
        // The order matters: the credentials must be there before the service takes them over, and
        // the login state is refreshed after that. Leaving while still logged out keeps the
        // present card, where makeRootPage could only offer another welcome card.
        if (!manager->hasValidCredentials()) return;
        manager->readLoginThatBecameReadable();
        manager->updateLoggedIn();
        if (!manager->loggedIn()) return;
        walkthrough::log().info("The stored login became readable; the welcome card moves on");
        moveOnToRootPage(card);
    });
    page->actionButtonTitle = qs(L10n::loginButton());
    page->actionHandler = [](uikit::CardPageItem& item) {
        walkthrough::withPresenter(item, [](uikit::CardPagePresenter& presenter) { presenter.push(makeUsernamePage()); });
    };
    return page;
}

WalkThroughManager::Page WalkThroughManager::makeLoginPendingPage() {
    auto page = std::make_shared<LoginPendingPageItem>(qs(L10n::storedLoginPendingTitle()));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlAppicon44h);
    page->descriptionText = qs(L10n::storedLoginPending());
    walkthrough::log().info("The walkthrough waits for the stored login to be read");
    // The page gets a function, not a finished card, so the choice is made from the login state at
    // the time it is called.
    page->follow(walkthrough::service()->loginPendingPublisher(), [] { return makeRootPage(); });
    return page;
}

// Asks for the microphone only while the permission is undetermined. A missing recordPermission
// hook counts as granted, so the card is left out.
WalkThroughManager::Page WalkThroughManager::makeMicrophonePermissionPage() {
    auto successor = makeContactsPermissionPage();
    const auto& env = environment();
    const auto permission = env.recordPermission ? env.recordPermission() : RecordPermissionState::granted;
    if (permission != RecordPermissionState::undetermined) return successor;
    auto page = std::make_shared<PermissionCardPage>(qs(L10n::microphonePermissionTitle()));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlVoiceRecord32h);
    page->descriptionText = qs(InfoPlistStrings::localized("NSMicrophoneUsageDescription"));
    page->next = successor;
    page->actionHandler = [](uikit::CardPageItem& item) {
        // The answer is ignored: a refusal leads to the next card just as a grant does. The step
        // forward is prepared from the item now, so the request's callback need not hold the item.
        auto proceed = [next = walkthrough::nextCardOnMain(item)](bool) { next(); };
        // The environment is looked up when the button is pressed, so the hook used is the one
        // installed then, not the one from when the card was built.
        const auto& request = environment().requestRecordPermission;
        if (request) request(proceed);
        else proceed(true);
    };
    return page;
}

WalkThroughManager::Page WalkThroughManager::makeContactsPermissionPage() {
    auto successor = makeNotificationsPermissionPage();
    const auto& env = environment();
    const auto status = env.contactsAuthorization ? env.contactsAuthorization()
                                                  : framework::AddressBook::current()->authorizationStatus();
    if (status != framework::CNAuthorizationStatus::notDetermined) return successor;
    auto& defaults = walkthrough::sharedDefaults();
    // "Later" stores the time of the tap plus kPermissionIgnoreInterval. While that time lies
    // ahead the card is skipped; once it is reached, an undetermined permission is asked for
    // again.
    if (defaults.ignoreContactsPermissionUntil.wrappedValue() > walkthrough::toDate(walkthrough::wallNow())) return successor;
    auto page = std::make_shared<PermissionCardPage>(qs(L10n::conctactsPermissionTitle()));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlContact44h);
    page->descriptionText = qs(InfoPlistStrings::localized("NSContactsUsageDescription"));
    page->next = successor;
    page->actionHandler = [](uikit::CardPageItem& item) {
        auto proceed = walkthrough::nextCardOnMain(item);
        const auto& request = environment().requestContacts;
        if (request) return request(proceed);
        // Without a hook, loading the local address book takes the place of the request. Its
        // contacts and flag are dropped; only its completion counts, as the signal to go on.
        framework::AdressBookConnector::loadLocalAdressBookWithCompletion(
            true, [proceed](std::optional<std::vector<framework::LocalContact::Ptr>>, bool) { proceed(); });
    };
    page->onLaterTapped = [] {
        walkthrough::sharedDefaults().ignoreContactsPermissionUntil.setWrappedValue(
            walkthrough::toDate(walkthrough::wallNow() + kPermissionIgnoreInterval));
    };
    return page;
}

WalkThroughManager::Page WalkThroughManager::makeNotificationsPermissionPage() {
    auto successor = makeCrashReportPage().page;
    const auto cached = walkThroughState().notificationSettings;
    // An empty cache means that no show has read the settings yet. The card is skipped then too,
    // because an unknown state is no reason to ask.
    if (!cached || *cached != NotificationAuthorization::notDetermined) return successor;
    if (walkthrough::sharedDefaults().ignoreNotificationsPermissionUntil.wrappedValue() >
        walkthrough::toDate(walkthrough::wallNow()))
        return successor;
    auto page = std::make_shared<PermissionCardPage>(qs(L10n::notificationPermissionTitle()));
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlContact44h);
    page->descriptionText = qs(L10n::notificationPermissionMessage());
    page->next = successor;
    page->actionHandler = [](uikit::CardPageItem& item) {
        auto proceed = walkthrough::nextCardOnMain(item);
        const auto& registerNotifications = environment().registerNotifications;
        if (registerNotifications) registerNotifications(proceed);
        else proceed();
    };
    page->onLaterTapped = [] {
        walkthrough::sharedDefaults().ignoreNotificationsPermissionUntil.setWrappedValue(
            walkthrough::toDate(walkthrough::wallNow() + kPermissionIgnoreInterval));
    };
    return page;
}

// Returns the page together with a flag saying that only the last step remains. With the crash
// setting decided, the successor is passed on with its flag unchanged: if the icon card drops out
// as well, {last step, true} reaches makeRootPage, which then returns null.
WalkThroughManager::ChainPage WalkThroughManager::makeCrashReportPage() {
    auto successor = makeAlternativAppIconPage();
    if (walkthrough::sharedDefaults().appCenterCrashSetting.wrappedValue() != framework::CrashSendSetting::undecided)
        return successor;
    // Turns a setting into a selectable entry whose block stores it. The switch names all four
    // values, though the card offers just autoSend and alwaysAsk.
    auto option = [](framework::CrashSendSetting setting) {
        std::string title;
        switch (setting) {
            case framework::CrashSendSetting::autoSend: title = L10n::sendAutomaticly(); break;
            case framework::CrashSendSetting::alwaysAsk: title = L10n::alwaysAsk(); break;
            case framework::CrashSendSetting::disabled: title = L10n::nichtSenden(); break;
            case framework::CrashSendSetting::undecided: title = L10n::unknown(); break;
        }
        return SimpleSelectableCardItem{title, std::string(framework::rawValue(setting)), [setting] {
                                            if (walkthrough::keychain().isQuorvinTestAccount())
                                                walkthrough::sharedDefaults().appendCrashReports.setWrappedValue(true);
                                            // The empty callback means that the walkthrough does
                                            // not wait for the outcome of the update.
                                            walkthrough::service()->settingsManager()->update(
                                                setting, [](auto&&...) {});
                                        }};
    };
    auto page = std::make_shared<SelectCardPage<SimpleSelectableCardItem>>(
        qs(L10n::crashReports()), std::vector<SimpleSelectableCardItem>{option(framework::CrashSendSetting::autoSend),
                                                                         option(framework::CrashSendSetting::alwaysAsk)});
    walkthrough::applyCommonSettings(*page, &framework::Asset::vlConnectionError44h);
    page->descriptionText = qs(L10n::crashReportsDesc());
    page->actionButtonTitle = qs(L10n::walkthroughContinue());
    page->next = successor.page;
    page->actionHandler = [](uikit::CardPageItem& item) {
        // The cast holds because this handler is set on no other page than the SelectCardPage made
        // above.
        auto& select = static_cast<SelectCardPage<SimpleSelectableCardItem>&>(item);
        // With nothing selected, pressing the button has no effect and the card stays.
        if (!select.seletedOption) return;
        if (select.seletedOption->actionBlock) select.seletedOption->actionBlock();
        walkthrough::nextCardOnMain(item)();
    };
    return {page, false};
}

// Offers the preferred icon when it is known, supported, not yet in use and not declined before.
// Otherwise the last step is returned with the flag set, which tells the callers that no question
// is left.
WalkThroughManager::ChainPage WalkThroughManager::makeAlternativAppIconPage() {
    static constexpr qvlogging::LogSource source{"makeAlternativAppIconPage()", "WalkThroughManager", 0};
    walkthrough::log().info(".", source);
    auto last = makeLastStepPage();
    const ChainPage marked{last, true};
    const auto& env = environment();
    const auto& desktop = AlternateIcons::shared();
    auto preferred = walkthrough::sharedDefaults().appIcon.wrappedValue();
    // The environment's hook takes precedence over the desktop implementation. If neither is
    // there, or no alternate icon is set, `current` is empty and the comparison below does not end
    // the search.
    const auto& currentName = env.alternateIconName ? env.alternateIconName : desktop.current;
    const auto current = currentName ? currentName() : std::nullopt;
    if (current && *current == preferred.iconName) return marked;
    if (preferred.didAsk) return marked;
    auto icon = framework::IconInfo::icon(preferred.iconName);
    // A value in the environment decides by itself: false suppresses the card even where the
    // desktop supports icons. The desktop's answer is used only when the environment leaves the
    // value unset.
    const bool supported = env.supportsAlternateIcons.value_or(desktop.supported && desktop.supported());
    if (!icon || !supported) return marked;
    auto page = std::make_shared<FeedbackPageItem>(qs(L10n::walkthroughChangeIconTitle()));
    walkthrough::applyCommonSettings(*page, nullptr);
    // The icon itself in its own colours (not in the card's tint), at the
    // card's picture size.
    const QPixmap picture = appIconPicture(*icon, kIconCardImageSize, kIconCardCornerRadius, 1.0);
    // A picture that could not be made leaves the card without an image; the question is still
    // asked.
    if (!picture.isNull()) page->image = picture.toImage();
    page->descriptionText = qs(L10n::walkthroughChangeIconDescription());
    page->actionButtonTitle = qs(L10n::use());
    page->alternativeButtonTitle = qs(L10n::later());
    page->next = last;
    page->actionHandler = [name = icon->iconName](uikit::CardPageItem& item) {
        // An error is logged and the walkthrough goes on, so a failed icon change cannot hold the
        // user on this card.
        auto done = [next = walkthrough::nextCardOnMain(item)](std::optional<std::string> error) {
            if (error) walkthrough::log().error("there is an error : " + *error);
            next();
        };
        const auto& setIcon = environment().setAlternateIconName;
        const auto& desktopSet = AlternateIcons::shared().set;
        if (setIcon) setIcon(name, done);
        else if (desktopSet) desktopSet(name, done);
        else done(std::nullopt);
    };
    // Only this button stores didAsk. After "Use", it is the comparison of the current icon name
    // with the preferred one that keeps the card from coming back.
    page->alternativeHandler = [](uikit::CardPageItem& item) {
        auto& defaults = walkthrough::sharedDefaults();
        // Read again at the tap, so that just didAsk changes and a preference stored since the
        // card was built is not overwritten.
        auto icon = defaults.appIcon.wrappedValue();
        icon.didAsk = true;
        defaults.appIcon.setWrappedValue(icon);
        walkthrough::nextCardOnMain(item)();
    };
    return {page, false};
}

// The end of the chain, with no `next`. Showing it starts the actual loading, and its button stays
// disabled until that reports back.
WalkThroughManager::Page WalkThroughManager::makeLastStepPage() {
    auto page = std::make_shared<WaitingBulletinPage>(qs(walkThroughDisplayName()));
    walkthrough::applyCommonSettings(*page, nullptr);
    page->descriptionText = qs(L10n::walkthroughLastStepProgress());
    page->actionButtonTitle = qs(L10n::done());
    // The page owns the handler, so a shared_ptr captured in it would form a cycle and keep the
    // page alive for good. The weak one also covers a load that ends after the card is gone.
    std::weak_ptr<WaitingBulletinPage> weakPage = page;
    page->presentationHandler = [weakPage](uikit::CardPageItem& item) {
        item.setActionButtonEnabled(false);
        loadAndStartEverything(kStartTimeout, [weakPage] {
            // The completion may come from another thread, while Qt widgets may be touched only on
            // the main one.
            platform::MainQueue::async([weakPage] {
                auto waiting = weakPage.lock();
                if (!waiting) return;
                if (waiting->activityIndicatorView) {
                    waiting->activityIndicatorView->stopAnimating();
                    waiting->activityIndicatorView->deleteLater();
                    // Cleared because deleteLater destroys the indicator only later; a repeated
                    // completion must not touch it again.
                    waiting->activityIndicatorView = nullptr;
                }
                waiting->descriptionText.clear();
                // The text is cleared in both places: in the page's own field and in the label, if
                // that has been built.
                if (auto* label = waiting->descriptionLabel()) label->clear();
                if (waiting->stack) {
                    auto* check = new QLabel;
                    check->setObjectName(QStringLiteral("lastStepCheckmark"));
                    check->setAlignment(Qt::AlignCenter);
                    check->setPixmap(QPixmap::fromImage(
                        walkthrough::tintedAsset(framework::Asset::vlCheckmarkFull44h, walkthrough::labelColour())));
                    check->setScaledContents(false);
                    // The label was created without a parent. Adding it to the layout gives it to
                    // the stack's widget, which deletes it along with itself.
                    waiting->stack->layout()->addWidget(check);
                }
                // Outside the test for the stack, so the card can be closed even when there was no
                // place for the checkmark.
                waiting->setActionButtonEnabled(true);
            });
        });
    };
    page->actionHandler = [](uikit::CardPageItem& item) {
        walkthrough::withPresenter(item, [](uikit::CardPagePresenter& presenter) { presenter.dismissBulletin(false); });
    };
    return page;
}

}  // namespace app
