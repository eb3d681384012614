// The walkthrough's card kinds, the chain of setup cards and the start
// sequence, offscreen.

#include "WalkThroughFixture.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"
#include "app/WalkThrough/DesktopContactsAccess.h"
#include "app/WalkThrough/LoginPendingPageItem.h"
#include "app/WalkThrough/PermissionCardPage.h"
#include "app/WalkThrough/SIPAccountSelectoinBulletinPage.h"
#include "app/WalkThrough/SelectCardPage.h"
#include "app/WalkThrough/WaitingBulletinPage.h"
#include "framework/Keychain/RESTUserData.h"
#include "app/WalkThrough/ServerInfo.h"
#include "framework/Icons/IconInfo.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "platform/CurrentValueSubject.h"
#include "platform/DefaultsSuite.h"
#include "uikit/ThemeConversion.h"

namespace {

using app::WalkThroughManager;
using framework::L10n;

using apptest::q;

class WalkThroughPages : public apptest::WalkThroughFixture {
protected:
    // A logged-in user who was asked about SIP and has decided everything.
    void everythingDecided() {
        settings->didAskForSIP.setWrappedValue(true);
        (void)keychain->setIpTelephonyActiveMac(true);
        settings->appCenterCrashSetting.setWrappedValue(framework::CrashSendSetting::autoSend);
    }
    // What an earlier run left in the store: a login with every question
    // answered, written past this run's keychain (so not in its cache).
    void storeDecidedLoginOfAnEarlierRun() {
        auto earlier = makeKeychain();
        ASSERT_TRUE(earlier
                        ->updateRestUserData(std::make_shared<framework::RESTUserData>(apptest::serverHost(),
                                                                                       apptest::validStoredToken()))
                        .ok());
        ASSERT_TRUE(earlier->setIpTelephonyActiveMac(true).ok());
        settings->didAskForSIP.setWrappedValue(true);
        settings->appCenterCrashSetting.setWrappedValue(framework::CrashSendSetting::autoSend);
    }
    // A logged-in user asked about SIP, shown the contacts card (the crash
    // question follows it).
    void showContactsCard() {
        start(true);
        install();
        settings->didAskForSIP.setWrappedValue(true);
        (void)keychain->setIpTelephonyActiveMac(true);
        contacts = framework::CNAuthorizationStatus::notDetermined;
        ASSERT_TRUE(show());
        ASSERT_EQ(cardTitle(), q(L10n::conctactsPermissionTitle()));
    }
};

// --- card kinds ------------------------------------------------------------------

TEST_F(WalkThroughPages, TextCardDeliversOncePerEntryAndNoneForAnEmptyField) {
    install();
    auto page = std::make_shared<app::TextFieldBulletinPage>("t");
    page->actionButtonTitle = "go";
    std::vector<std::optional<std::string>> texts;
    int actions = 0;
    std::vector<std::string> events;
    page->textInputHandler = [&](app::TextFieldBulletinPage&, const std::optional<std::string>& text) {
        events.push_back("text");
        texts.push_back(text);
    };
    page->actionHandler = [&](uikit::CardPageItem&) {
        events.push_back("action");
        ++actions;
    };
    auto* presenter = present(page);
    ASSERT_NE(field(), nullptr);
    EXPECT_TRUE(field()->hasFocus() || !QApplication::focusWidget());

    tapAction();  // empty field
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FALSE(texts[0].has_value());
    EXPECT_EQ(actions, 1);

    type("ann");
    pressReturn();
    tapAction();       // the same entry: not again
    field()->clearFocus();  // leaving the field delivers nothing
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "ann");

    type("e");  // a new entry
    presenter->displayActivityIndicator();
    pressReturn();  // the card's work runs: nothing
    presenter->hideActivityIndicator();
    pressReturn();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2], "anne");
    // The text comes before the action handler; Return runs no action.
    EXPECT_EQ(events, (std::vector<std::string>{"text", "action", "text", "action", "text"}));
    // One tick per tap of the action button, none for Return.
    EXPECT_EQ(page->feedbackGenerator.generator.selectionCount(), 2);
}

// The read of the login may end while the waiting card is not on top:
// before it is shown, or under another card. It still moves on, once, as
// soon as it is on top.
TEST_F(WalkThroughPages, LoginPendingCardMovesOnWhenItComesOnTopAfterTheReadEnded) {
    install();
    for (const bool underAnother : {false, true}) {
        SCOPED_TRACE(underAnother ? "under another card" : "not shown yet");
        platform::CurrentValueSubject<bool> pending(true);
        auto waiting = std::make_shared<app::LoginPendingPageItem>("waiting");
        int nextMade = 0;
        waiting->follow(pending, [&nextMade] {
            ++nextMade;
            return std::make_shared<app::FeedbackPageItem>("next");
        });
        if (underAnother) {
            present(waiting);
            presenter()->push(std::make_shared<app::FeedbackPageItem>("above"));
        }
        pending.send(false);
        pump();
        EXPECT_EQ(nextMade, 0);
        if (underAnother)
            presenter()->popItem();
        else
            present(waiting);
        EXPECT_TRUE(pumpUntil([&] {
            loop->runPending();
            return cardTitle() == "next";
        }));
        pending.send(false);
        pump();
        EXPECT_EQ(nextMade, 1);
        presenter()->dismissBulletin(false);
        own = nullptr;
    }
}

TEST_F(WalkThroughPages, ChoiceCardMarksTheTappedOptionAndEnablesContinue) {
    install();
    std::vector<app::SimpleSelectableCardItem> options{{"One", "1", {}}, {"Two", "2", {}}};
    auto page = std::make_shared<app::SelectCardPage<app::SimpleSelectableCardItem>>("c", options);
    page->actionButtonTitle = "go";
    page->setActionButtonEnabled(false);
    present(page);
    ASSERT_TRUE(page->accountButtons && page->accountButtons->size() == 2);
    auto* first = (*page->accountButtons)[0].data();
    auto* second = (*page->accountButtons)[1].data();
    EXPECT_EQ(first->text(), "One");
    EXPECT_GE(second->minimumHeight(), 55);
    EXPECT_FALSE(first->property("cardSelected").toBool());
    EXPECT_FALSE(page->actionButton()->isEnabled());
    // An option not chosen yet reads as one to choose, not as a disabled
    // one: its title is drawn dark on the light card (it was light grey).
    const auto darkest = [](QWidget* button) {
        const QImage drawn = button->grab().toImage();
        int least = 255;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) least = std::min(least, drawn.pixelColor(x, y).lightness());
        return least;
    };
    EXPECT_LT(darkest(first), 110);

    QTest::mouseClick(second, Qt::LeftButton);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(second->property("cardSelected").toBool());
    EXPECT_FALSE(first->property("cardSelected").toBool());
    EXPECT_EQ(second->property("cardBorderColour").value<QColor>(), page->appearance.actionButtonColor);
    EXPECT_EQ(page->seletedOption->identifier, "2");
    EXPECT_TRUE(page->actionButton()->isEnabled());
    EXPECT_EQ(page->selectionFeedbackGenerator.generator.selectionCount(), 2);
}

TEST_F(WalkThroughPages, PermissionCardReadsContinueAndMovesOnBeforeLater) {
    install();
    auto next = std::make_shared<uikit::CardPageItem>("next");
    auto page = std::make_shared<app::PermissionCardPage>("perm");
    page->actionButtonTitle = "Something else";
    page->alternativeButtonTitle = "Later";
    page->setDismissable(true);
    page->next = next;
    QString shownWhenLater;
    page->onLaterTapped = [&] { shownWhenLater = presenter()->currentItem()->title; };
    present(page);
    EXPECT_FALSE(page->isDismissable());
    EXPECT_EQ(page->actionButton()->text(), q(L10n::walkthroughContinue()));
    tapAlternative();
    EXPECT_EQ(shownWhenLater, "next");
    // One tick, prepared first, however many handlers the tap runs.
    EXPECT_EQ(page->feedbackGenerator.generator.selectionCount(), 1);
    EXPECT_EQ(page->feedbackGenerator.generator.preparedCount(), 1);
}

TEST_F(WalkThroughPages, ChoiceCardListsOptionsInOrderIgnoresStrayTagsAndTapsAfterTearDown) {
    install();
    std::vector<app::SimpleSelectableCardItem> options{{"One", "1", {}}, {"Two", "2", {}}, {"Three", "3", {}}};
    auto page = std::make_shared<app::SelectCardPage<app::SimpleSelectableCardItem>>("c", options);
    page->actionButtonTitle = "go";
    page->setActionButtonEnabled(false);
    present(page);
    ASSERT_TRUE(page->accountButtons && page->accountButtons->size() == 3);
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < 3; ++i) {
        buttons.push_back((*page->accountButtons)[i].data());
        EXPECT_EQ(buttons[i]->text(), q(options[i].cardTitle));
        EXPECT_EQ(buttons[i]->property("tag").toInt(), static_cast<int>(i));
        EXPECT_FALSE(buttons[i]->property("cardSelected").toBool()) << "nothing marked before a tap";
        EXPECT_EQ(buttons[i]->property("cardBorderColour").value<QColor>(), app::selectCardUnselectedColour());
    }

    // A sender that is no option button: a tick, nothing chosen.
    QPushButton stray;
    stray.setProperty("tag", 3);
    page->buttonTabbed(&stray);
    page->buttonTabbed(nullptr);
    EXPECT_FALSE(page->seletedOption);
    EXPECT_FALSE(page->actionButton()->isEnabled());
    EXPECT_EQ(page->selectionFeedbackGenerator.generator.selectionCount(), 2);

    QTest::mouseClick(buttons[2], Qt::LeftButton);
    ASSERT_TRUE(page->seletedOption);
    EXPECT_EQ(page->seletedOption->identifier, "3");
    EXPECT_TRUE(page->actionButton()->isEnabled());

    // Torn down, the buttons no longer reach the card.
    page->tearDown();
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(page->seletedOption->identifier, "3");
    EXPECT_EQ(page->selectionFeedbackGenerator.generator.selectionCount(), 3);
}

TEST_F(WalkThroughPages, AccountCardSelectsBySuffix) {
    install();
    auto page = std::make_shared<app::SIPAccountSelectoinBulletinPage>("acc");
    page->actionButtonTitle = "go";
    page->setActionButtonEnabled(false);
    page->accountInfos = {app::SIPAccountInformation("UA", "12x", std::nullopt, false),
                          app::SIPAccountInformation("UA", "12b", "Desk", false),
                          app::SIPAccountInformation("UA2", "99b", std::nullopt, false)};
    present(page);
    auto button = [&](int i) { return (*page->accountButtons)[i].data(); };
    EXPECT_TRUE(button(1)->text().endsWith("B\nDesk"));
    EXPECT_TRUE(button(0)->text().endsWith("\nUA"));

    QTest::mouseClick(button(0), Qt::LeftButton);  // no suffix: nothing chosen
    EXPECT_FALSE(page->selectedSuffix);
    EXPECT_TRUE(button(0)->property("cardSelected").toBool());
    EXPECT_FALSE(page->actionButton()->isEnabled());

    QTest::mouseClick(button(1), Qt::LeftButton);
    EXPECT_EQ(page->selectedSuffix, framework::AccountSuffix::b);
    EXPECT_FALSE(button(0)->property("cardSelected").toBool());
    EXPECT_TRUE(button(1)->property("cardSelected").toBool());
    EXPECT_TRUE(button(2)->property("cardSelected").toBool()) << "equal suffixes are marked together";
    EXPECT_TRUE(page->actionButton()->isEnabled());
}

TEST(DesktopContacts, NotDeterminedUntilAnAnswerIsStored) {
    auto dir = testsupport::TempDir::create("contacts");
    ASSERT_TRUE(dir);
    auto preferences = platform::DefaultsSuite::atPath(dir->path() / "standard.json");
    EXPECT_EQ(app::DesktopContactsAccess::status(*preferences), framework::CNAuthorizationStatus::notDetermined);
    app::DesktopContactsAccess::store(*preferences, false);
    EXPECT_EQ(app::DesktopContactsAccess::status(*preferences), framework::CNAuthorizationStatus::denied);
    app::DesktopContactsAccess::store(*preferences, true);
    EXPECT_EQ(app::DesktopContactsAccess::status(*platform::DefaultsSuite::atPath(dir->path() / "standard.json")),
              framework::CNAuthorizationStatus::authorized);
}

TEST(ServerTable, LookupNeedsTwoCharactersAndAMatchingRange) {
    const std::vector<app::ServerInfo> table{{{"a.test"}, "41", {}}, {{}, "42", {}}, {{"c.test"}, "41", {}}};
    EXPECT_FALSE(app::ServerInfo::lookup("4", table));
    EXPECT_EQ(app::ServerInfo::lookup("4155", table)->servers, std::vector<std::string>{"a.test"});
    EXPECT_TRUE(app::ServerInfo::lookup("42", table)->servers.empty());
    EXPECT_FALSE(app::ServerInfo::lookup("43", table));

    // The build's own table: three ranges in order, each with its icon.
    using framework::IconInfo;
    const struct {
        const char* typed;
        std::optional<std::string> range;
        const IconInfo* icon;
    } rows[] = {
        {"2", std::nullopt, nullptr},        {"", std::nullopt, nullptr},
        {"21", "21", &IconInfo::editionIcon1()}, {"2245 1", "22", &IconInfo::editionIcon2()},
        {"10999999999", "10", &IconInfo::velisto()}, {"12", std::nullopt, nullptr},
        {"1", std::nullopt, nullptr},        {" 21", std::nullopt, nullptr},
    };
    for (const auto& row : rows) {
        const auto found = app::ServerInfo::lookup(row.typed);
        ASSERT_EQ(found.has_value(), row.range.has_value()) << row.typed;
        if (!found) continue;
        EXPECT_EQ(found->numbersRange, *row.range);
        EXPECT_EQ(found->iconInfo, *row.icon);
        EXPECT_EQ(found->servers.size(), 1u);
    }
}

// --- chain ---------------------------------------------------------------------

TEST_F(WalkThroughPages, LoggedOutShowsTheWelcomeCard) {
    start(false);
    install();
    ASSERT_TRUE(show());
    EXPECT_EQ(cardTitle(), q(L10n::walkthroughWelcomeTitleAppname("Calvoria")));
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->descriptionText, q(L10n::walkthroughWelcomeMessage()));
    tapAction();
    EXPECT_EQ(cardTitle(), q(L10n::pleaseInsertUsername()));
}

// A keyring that does not answer (locked, or its session bus silent) or
// refuses the read hides a stored login: the welcome card says so instead of
// greeting a new user, and the card still leads to a new login.
TEST_F(WalkThroughPages, AKeyringThatCannotBeReadIsNamedOnTheWelcomeCard) {
    start(false);
    install();
    for (auto failure : {platform::KeychainStatus::unavailable, platform::KeychainStatus::failed}) {
        SCOPED_TRACE(std::string(platform::describe(failure)));
        store->setFailure(failure);
        ASSERT_TRUE(show());
        EXPECT_EQ(cardTitle(), q(L10n::walkthroughWelcomeTitleAppname("Calvoria")));
        ASSERT_TRUE(card() && card()->descriptionLabel());
        EXPECT_EQ(card()->descriptionLabel()->text().toStdString(), L10n::storedLoginUnreadable());
        tapAction();
        EXPECT_EQ(cardTitle(), q(L10n::pleaseInsertUsername()));
        presenter()->dismissBulletin(false);
        // The next case starts from an answered read.
        store->setFailure(std::nullopt);
        service->updateLoggedIn();
    }
}

// The card on screen follows the keyring: a read that is answered later in
// the same run (the keyring unlocked) turns it into the greeting, and a
// later failure back.
TEST_F(WalkThroughPages, TheWelcomeCardFollowsTheKeyringWhileShown) {
    start(false);
    install();
    store->setFailure(platform::KeychainStatus::unavailable);
    ASSERT_TRUE(show());
    ASSERT_TRUE(card() && card()->descriptionLabel());
    auto* label = card()->descriptionLabel();
    EXPECT_EQ(label->text(), q(L10n::storedLoginUnreadable()));

    store->setFailure(std::nullopt);
    service->updateLoggedIn();  // as a return to the window reads the login again
    EXPECT_TRUE(waitFor([&] { return label->text() == q(L10n::walkthroughWelcomeMessage()); }))
        << label->text().toStdString();
    EXPECT_EQ(card()->descriptionText, q(L10n::walkthroughWelcomeMessage()));

    store->setFailure(platform::KeychainStatus::failed);
    service->updateLoggedIn();
    EXPECT_TRUE(waitFor([&] { return label->text() == q(L10n::storedLoginUnreadable()); }))
        << label->text().toStdString();
}

// A stored login the keyring hid at the start: once the keyring answers
// while the welcome card is up, the login becomes the service's and the
// card gives way to the main view (nothing is left to ask).
TEST_F(WalkThroughPages, TheWelcomeCardMovesOnWhenTheHiddenLoginBecomesReadable) {
    ASSERT_NO_FATAL_FAILURE(storeDecidedLoginOfAnEarlierRun());
    store->setFailure(platform::KeychainStatus::unavailable);
    start(false);
    install();
    ASSERT_TRUE(show());
    ASSERT_TRUE(card() && card()->descriptionLabel());
    EXPECT_EQ(card()->descriptionLabel()->text(), q(L10n::storedLoginUnreadable()));
    EXPECT_FALSE(service->loggedIn());

    store->setFailure(std::nullopt);
    service->updateLoggedIn();  // as a return to the window reads the login again
    EXPECT_TRUE(pumpUntil([&] {
        loop->runPending();
        return card() == nullptr;
    })) << cardTitle().toStdString();
    EXPECT_TRUE(service->loggedIn());
    EXPECT_TRUE(service->restControllerManager());
}

// While the start still reads the stored login (a keyring slow to open),
// the walkthrough shows a waiting card instead of greeting a new user; once
// the read has ended it gives way: to the main view for a readable login
// with nothing left to ask, to the welcome card naming the keyring when the
// read gave up.
TEST_F(WalkThroughPages, AStoredLoginStillBeingReadShowsAWaitingCardThatMovesOn) {
    const struct {
        const char* name;
        bool readable;
    } cases[] = {{"read", true}, {"gave up", false}};
    std::vector<std::shared_ptr<framework::QZKeychain>> kept;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(storeDecidedLoginOfAnEarlierRun());
        store->setFailure(row.readable ? std::nullopt : std::optional(platform::KeychainStatus::unavailable));

        // This run's keychain opens its store only when the test lets it.
        auto opening = std::make_shared<std::promise<void>>();
        std::shared_future<void> opened = opening->get_future().share();
        framework::QZKeychain::Options options;
        options.logger = logger;
        options.random = [] { return 1u; };
        options.openStore = [opened, over = store]() -> std::shared_ptr<platform::KeychainStore> {
            opened.wait();
            return over;
        };
        kept.push_back(keychain);  // the contact index holds the first
        keychain = std::make_shared<framework::QZKeychain>(options);
        keychain->keepMainThreadFromWaiting();
        start(false);
        EXPECT_TRUE(service->loginPending());
        install();
        ASSERT_TRUE(show());
        EXPECT_EQ(cardTitle(), q(L10n::storedLoginPendingTitle()));
        ASSERT_TRUE(card() && card()->descriptionLabel());
        EXPECT_EQ(card()->descriptionLabel()->text(), q(L10n::storedLoginPending()));
        auto* waiting = dynamic_cast<app::WaitingBulletinPage*>(card().get());
        ASSERT_TRUE(waiting && waiting->activityIndicatorView);
        EXPECT_TRUE(waiting->activityIndicatorView->isVisible());

        opening->set_value();
        EXPECT_TRUE(pumpUntil([&] {
            loop->runPending();
            return !service->loginPending() && cardTitle() != q(L10n::storedLoginPendingTitle());
        }));
        EXPECT_EQ(service->loggedIn(), row.readable);
        if (row.readable) {
            EXPECT_EQ(card(), nullptr) << cardTitle().toStdString();
            EXPECT_TRUE(service->restControllerManager());
        } else {
            EXPECT_EQ(cardTitle(), q(L10n::walkthroughWelcomeTitleAppname("Calvoria")));
            ASSERT_TRUE(card() && card()->descriptionLabel());
            EXPECT_EQ(card()->descriptionLabel()->text(), q(L10n::storedLoginUnreadable()));
            presenter()->dismissBulletin(false);
        }
        store->setFailure(std::nullopt);
        service.reset();
        loop->runPending();
    }
}

TEST_F(WalkThroughPages, RootChoiceForALoggedInUser) {
    start(true);
    install();
    // Not asked about SIP, telephony inactive: the SIP card first.
    EXPECT_EQ(WalkThroughManager::makeRootPage()->title, q(L10n::sipPhone()));
    // Asked, all permissions decided, crash setting undecided: the crash card.
    settings->didAskForSIP.setWrappedValue(true);
    EXPECT_EQ(WalkThroughManager::makeRootPage()->title, q(L10n::crashReports()));
    // Contacts not determined: the contacts card comes before.
    contacts = framework::CNAuthorizationStatus::notDetermined;
    EXPECT_EQ(WalkThroughManager::makeRootPage()->title, q(L10n::conctactsPermissionTitle()));
    // Everything decided: nothing to show.
    contacts = framework::CNAuthorizationStatus::denied;
    everythingDecided();
    EXPECT_EQ(WalkThroughManager::makeRootPage(), nullptr);
    EXPECT_FALSE(show());
    EXPECT_EQ(card(), nullptr);
}

TEST_F(WalkThroughPages, ContactsIgnoredOnlyUntilAStrictlyLaterTime) {
    start(true);
    install();
    everythingDecided();
    contacts = framework::CNAuthorizationStatus::notDetermined;
    const auto at = [](std::chrono::system_clock::time_point t) {
        return framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(t.time_since_epoch()).count());
    };
    settings->ignoreContactsPermissionUntil.setWrappedValue(at(now.load() + std::chrono::hours(1)));
    EXPECT_EQ(WalkThroughManager::makeRootPage(), nullptr);
    settings->ignoreContactsPermissionUntil.setWrappedValue(at(now.load()));
    EXPECT_EQ(WalkThroughManager::makeRootPage()->title, q(L10n::conctactsPermissionTitle()));
}

TEST_F(WalkThroughPages, NotificationsCardOnlyAfterTheSettingsWereRead) {
    start(true);
    install([](app::WalkThroughEnvironment& env) {
        env.notificationSettings = [](std::function<void(app::NotificationAuthorization)> answer) {
            answer(app::NotificationAuthorization::notDetermined);
        };
    });
    everythingDecided();
    EXPECT_EQ(WalkThroughManager::makeRootPage(), nullptr) << "no settings cached before the first show";
    ASSERT_TRUE(show());
    EXPECT_EQ(cardTitle(), q(L10n::notificationPermissionTitle()));
}

TEST_F(WalkThroughPages, ContactsCardAsksThenCrashCardNeedsAChoice) {
    ASSERT_NO_FATAL_FAILURE(showContactsCard());
    tapAction();
    ASSERT_TRUE(waitForCard(q(L10n::crashReports())));
    EXPECT_EQ(contactRequests, 1);

    tapAction();  // nothing chosen: stays
    loop->runPending();
    EXPECT_EQ(cardTitle(), q(L10n::crashReports()));
    auto* choice = dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(card().get());
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->selectableItems.size(), 2u);
    EXPECT_EQ(choice->selectableItems[0].identifier, "always_send");
    EXPECT_EQ(choice->selectableItems[1].identifier, "alwayas_ask");
    QTest::mouseClick((*choice->accountButtons)[1].data(), Qt::LeftButton);
    tapAction();
    EXPECT_TRUE(waitForCard("Calvoria")) << "the last step follows";
}

// The change-icon card follows the crash question where the desktop can
// switch icons: the program installed with its desktop entry and the
// edition's preferred icon not in use and not yet asked about.
TEST_F(WalkThroughPages, ChangeIconCardShowsWhereTheDesktopEntryIsInstalled) {
    const auto preferred = framework::IconInfo::velisto();
    struct Case {
        const char* name;
        bool installed;
        bool useIt;  // else "Later"
    };
    start(true);
    install();  // the desktop's icons, as the program leaves them
    for (const auto& c : {Case{"not installed", false, true}, Case{"use", true, true}, Case{"later", true, false}}) {
        SCOPED_TRACE(c.name);
        if (auto* shown = presenter()) shown->dismissBulletin(false);
        QTemporaryDir dir;
        const std::filesystem::path home = dir.filePath(QStringLiteral("home")).toStdString();
        const std::filesystem::path system = dir.filePath(QStringLiteral("system")).toStdString();
        if (c.installed) {
            std::filesystem::create_directories(system / "applications");
            std::ofstream(system / "applications" / "calvoria.desktop")
                << "[Desktop Entry]\nName=Calvoria\nExec=calvoria %u\nIcon=calvoria\n";
        }
        const app::AlternateIcons saved = app::AlternateIcons::shared();
        app::AlternateIcons::shared() = app::AlternateIcons::desktopEntry(home, {system});
        struct Restore {
            app::AlternateIcons saved;
            ~Restore() { app::AlternateIcons::shared() = saved; }
        } restore{saved};

        everythingDecided();
        settings->appCenterCrashSetting.setWrappedValue(framework::CrashSendSetting::undecided);
        settings->appIcon.setWrappedValue({*preferred.iconName, false});
        ASSERT_TRUE(show());
        ASSERT_EQ(cardTitle(), q(L10n::crashReports()));
        auto* choice = dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(card().get());
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick((*choice->accountButtons)[0].data(), Qt::LeftButton);
        tapAction();
        if (!c.installed) {
            EXPECT_TRUE(waitForCard("Calvoria")) << "nothing to switch: the last step follows";
            continue;
        }
        ASSERT_TRUE(waitForCard(q(L10n::walkthroughChangeIconTitle())));
        auto* picture = card()->contentView()->findChild<QLabel*>(QStringLiteral("cardImage"));
        ASSERT_NE(picture, nullptr) << "the card shows the icon offered";
        EXPECT_FALSE(picture->pixmap().isNull());
        if (c.useIt) tapAction();
        else tapAlternative();
        EXPECT_TRUE(waitForCard("Calvoria"));
        const auto copy = home / "applications" / "calvoria.desktop";
        EXPECT_EQ(std::filesystem::exists(copy), c.useIt) << "the user's copy of the entry names the icon";
        EXPECT_EQ(app::AlternateIcons::shared().current(), c.useIt ? preferred.iconName : std::nullopt);
        EXPECT_EQ(settings->appIcon.wrappedValue().didAsk, !c.useIt) << "only Later records the answer";
    }
    if (auto* shown = presenter()) shown->dismissBulletin(false);
}

// A second tap on a card before the next one shows (a double click, or a
// card slow to move on) must not move past the card that follows it.
TEST_F(WalkThroughPages, ASecondTapBeforeTheNextCardShowsSkipsNothing) {
    ASSERT_NO_FATAL_FAILURE(showContactsCard());
    tapAction();
    tapAction();
    ASSERT_TRUE(waitForCard(q(L10n::crashReports())));
    loop->runPending();
    EXPECT_EQ(cardTitle(), q(L10n::crashReports())) << "the crash question is still to be answered";
}

// --- last step and start sequence --------------------------------------------------

class StartSequence : public WalkThroughPages {
protected:
    // Nine recording steps; the call history waits for release() when `hangCalls`.
    void installSteps(bool hangCalls, bool failParticipants = false) {
        install([this, hangCalls, failParticipants](app::WalkThroughEnvironment& env) {
            auto step = [this](std::string name) {
                return [this, name](std::function<void()> done) {
                    record(name);
                    done();
                };
            };
            auto& s = env.startSteps;
            s.kurzwahl = step("kurzwahl");
            s.voicemail = step("voicemail");
            s.callList = [this, hangCalls](std::function<void()> done) {
                record("calls");
                if (hangCalls) held = std::move(done);
                else done();
            };
            s.favoriten = step("favoriten");
            s.participants = [this, failParticipants](std::function<void()> done) {
                record(failParticipants ? "participants failed" : "participants");
                done();  // a failed load is logged by its service and skipped
            };
            s.pushToken = step("push");
            s.settings = step("settings");
            s.startIM = step("im");
            s.timelines = step("timelines");
            s.rescanUserDevices = [this] { record("rescan"); };
        });
    }
    void record(const std::string& name) {
        std::lock_guard lock(mutex);
        steps.push_back(name);
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return steps;
    }
    void TearDown() override {
        if (held) std::exchange(held, nullptr)();  // ends the run for the next test
        WalkThroughPages::TearDown();
    }
    std::mutex mutex;
    std::vector<std::string> steps;
    std::function<void()> held;
};

TEST_F(StartSequence, StepsInOrderAndTheCompletionOnceFromTheEnd) {
    start(true);
    installSteps(false, true);
    int completions = 0;
    WalkThroughManager::loadAndStartEverything(45, [&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"kurzwahl", "voicemail", "calls", "favoriten",
                                                    "participants failed", "push", "settings", "im", "timelines",
                                                    "rescan"}));
    loop->advance(std::chrono::seconds(46));  // the timer later does nothing
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(capture->count("Loading Voicemail List with timeout: 45.0"), 1);
    EXPECT_EQ(capture->count("Prepare App after Walkthrough"), 1);
}

TEST_F(StartSequence, HangingCallHistoryCompletesAtTheTimeOutAndASecondCallJoins) {
    start(true);
    installSteps(true);
    int first = 0, second = 0;
    WalkThroughManager::loadAndStartEverything(45, [&] { ++first; });
    loop->runPending();
    loop->advance(std::chrono::seconds(10));
    WalkThroughManager::loadAndStartEverything(45, [&] { ++second; });
    loop->advance(std::chrono::seconds(35));
    EXPECT_EQ(first, 1) << "45 s after the first call";
    EXPECT_EQ(second, 0);
    loop->advance(std::chrono::seconds(10));
    EXPECT_EQ(second, 1) << "its own 45 s";
    EXPECT_EQ(capture->count("Load Shortdialings"), 1) << "one run";
    ASSERT_TRUE(held);
    std::exchange(held, nullptr)();  // the call history returns late: the rest still runs
    EXPECT_EQ(recorded().back(), "rescan");
    EXPECT_EQ(first + second, 2);
}

TEST_F(StartSequence, LastStepKeepsDoneDisabledUntilTheSequenceEnds) {
    start(true);
    installSteps(true);
    auto page = WalkThroughManager::makeLastStepPage();
    auto* presenter = present(page);
    loop->runPending();
    EXPECT_FALSE(page->actionButton()->isEnabled());
    loop->advance(std::chrono::seconds(44));
    EXPECT_FALSE(page->actionButton()->isEnabled());
    loop->advance(std::chrono::seconds(1));
    EXPECT_TRUE(page->actionButton()->isEnabled());
    EXPECT_TRUE(page->descriptionLabel()->text().isEmpty());
    auto* check = page->contentView()->findChild<QLabel*>("lastStepCheckmark");
    ASSERT_NE(check, nullptr);
    // Drawn in the label colour, so it shows on the light card (it was white).
    const QImage drawn = check->pixmap().toImage();
    const QColor label = uikit::toQColor(framework::ThemeManager::shared().current()->plainTextColor());
    bool sawInk = false;
    for (int y = 0; y < drawn.height() && !sawInk; ++y)
        for (int x = 0; x < drawn.width() && !sawInk; ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            if (pixel.alpha() < 250) continue;
            sawInk = true;
            EXPECT_EQ(pixel.rgb(), label.rgb());
            EXPECT_NE(pixel.rgb(), QColor(Qt::white).rgb());
        }
    EXPECT_TRUE(sawInk) << "the check mark has opaque pixels";
    // The mark itself shows inside the disc: the corner of the tick is
    // clear, the disc's rim beside it is not (it was one plain disc).
    const double cell = drawn.height() / 24.0;
    EXPECT_LT(drawn.pixelColor(int(10.5 * cell), int(15.5 * cell)).alpha(), 60) << "the tick";
    EXPECT_GT(drawn.pixelColor(int(12 * cell), int(20 * cell)).alpha(), 200) << "the disc below it";
    tapAction();
    EXPECT_TRUE(presenter->isDismissed());
}

}  // namespace
