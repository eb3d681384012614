// Two programs on one machine against the local PBX of scripts/try-local.sh,
// as a person tries them: Ann (201) and Ben (202), each through app::run in a
// process of its own on a seeded home (this binary started again, with a
// driver in the program that types and clicks as the user does). The PBX's
// presence tells each program its own phone state and Ann that of Ben's key
// on her speed dial. Ann dials 202 from the call bar, Ben answers in the call
// window, and both engines keep receiving RTP for 40 s, past their own no-RTP
// time-out of 30 s (two programs that share one audio port lose that race);
// meanwhile the PBX's presence has both on the phone, Ben's key too. Ann hangs
// up; the PBX records the call, and each program's call history then starts
// with it: outgoing to 202 for Ann, received from 201 for Ben. Slow: it waits
// out the time-out.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "AttachmentPanelDriver.h"
#include "ImageTestSupport.h"
#include "LocalPbxProgram.h"
#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Models/CallItem.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "ContactsProgramDriver.h"
#include "OwnStatusDriver.h"
#include "SettingsWindowDriver.h"
#include "ShownMessageStatus.h"
#include "WalkThroughCards.h"
#include "app/ViewController/Settings/View/UserDataViewController.h"
#include "app/WalkThrough/SelectCardPage.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "framework/L10n/L10n.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlDetailansichtViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlEditTableViewController.h"
#include "uikit/SearchField.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/ViewController/MessagePreviewViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/Util/AudioPlayer.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"
#include "app/Views/BubbleCollectionViewCell/Content/VoicePlayerView.h"
#include "app/Views/TextInputAccessoryView.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPairFlags = "CALVORIA_PAIR_DRIVER_FLAGS";
// "dial NUMBER" or "answer".
constexpr const char* kPairRole = "CALVORIA_PAIR_DRIVER_ROLE";

// --- the driver (in each program's process) ---------------------------------------------

std::filesystem::path pairFlag(const std::string& name) { return std::filesystem::path(std::getenv(kPairFlags)) / name; }
void pairWrite(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(pairFlag(name), text); }
bool pairHas(const std::string& name) { return std::filesystem::exists(pairFlag(name)); }

void pairReportRtp() {
    apptest::reportEngineRtp([](const std::string& text) { pairWrite("rtp", text); });
}

// The history as the program holds it: "status number" per call, "|"-joined.
std::string pairHistory() {
    const auto items = app::CallHistoryItemManager::shared().lastCachedCallHistoryItems();
    if (!items) return "(none)";
    std::string text;
    for (const auto& item : *items)
        text += (text.empty() ? "" : "|") + std::string(app::CallItem::statusName(item->status)) + " " + item->displayNumber;
    return text;
}

// "own=STATE 202=STATE": the program's own phone state and that of its
// colleague, as the PBX's presence notes set them ("-" before the program
// watches that number).
std::string pairPhoneStates(const std::string& colleague) {
    auto states = app::SIPPhoneStateManager::shared();
    if (!states) return "(none)";
    const auto watched = states->subscribedNumbers();
    return "own=" + std::string(app::logText(states->ownPhoneState())) + " " + colleague + "=" +
           (watched.count(colleague) ? std::string(app::logText(states->value(colleague))) : "-");
}

// The keys of the speed-dial grid the window shows, as drawn: "name=state"
// per key ("|"-joined), the state as the key's avatar rings it.
std::string pairKeys() {
    auto* main = apptest::shownMainWindow();
    if (!main) return {};
    for (auto* grid : main->window()->findChildren<app::KurzwahlCollectionViewController*>()) {
        if (!grid->isVisible()) continue;
        using S = framework::AvatarStateInfo::AvatarState;
        std::string text;
        auto* model = grid->itemModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto at = model->index(row);
            const auto state = static_cast<S>(at.data(app::KurzwahlItemModel::avatarStateRole).toInt());
            const char* name = state == S::available ? "available"
                               : state == S::onPhone ? "onPhone"
                               : state == S::ringing ? "ringing"
                               : state == S::offline ? "offline"
                                                     : "alien";
            text += (text.empty() ? "" : "|") + at.data().toString().toStdString() + "=" + name;
        }
        return text;
    }
    return {};
}

// Ann's search, as she makes one: once "go-search" is there, the contacts
// tab opened, "Ben" typed into its search once the address book was read,
// and the rows it then shows, "|"-joined.
// The contacts tab's list once `query` was typed into its search (null
// before: the tab opened, the address book read, `query` typed).
app::ContactListTableViewController* searchedContacts(const QString& query, bool& searched) {
    auto* main = apptest::shownMainWindow();
    if (!main) return nullptr;
    auto* list = main->contactListController().contentViewController;
    if (!list || !list->searchField() || !list->isVisible() || !list->searchField()->isVisible()) {
        main->performAction("selectContacts");
        return nullptr;
    }
    if (!searched) {
        if (!list->typeFilterVisible()) return nullptr;  // the address book was read
        list->searchField()->setFocus();
        QTest::keyClicks(list->searchField(), query);
        searched = true;
        return nullptr;
    }
    return list;
}

void pairSearch(bool& searched) {
    if (!pairHas("go-search")) return;
    if (auto* list = searchedContacts(QStringLiteral("Ben"), searched)) {
        const std::string found = apptest::contactsdriver::shownRows(*list);
        if (found != apptest::readFlagFile(pairFlag("search"))) pairWrite("search", found);
    }
}

app::PersonalTimelineViewController* pairConversation() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<app::PersonalTimelineViewController*>(widget); screen && screen->isVisible())
            return screen;
    return nullptr;
}

// Opens the conversation of the history bubble whose title holds `name`, as
// a click on it does (one click every ten rounds at most, so that no two
// make a double click).
void pairOpenFromHistory(const std::string& name, int round) {
    auto* main = apptest::shownMainWindow();
    if (!main || round % 10 != 0) return;
    auto* list = main->historyController().contentViewController;
    if (!list || !list->isVisible()) {
        main->performAction("selectHistory");
        return;
    }
    const auto& items = list->bubbleItems();
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row]->title().value_or("").find(name) == std::string::npos) continue;
        list->collectionView()->scrollToItem(static_cast<int>(row), uikit::CollectionView::ScrollPosition::top, false);
        auto* cell = qobject_cast<app::BubbleCollectionViewCell*>(list->collectionView()->cellForItem(static_cast<int>(row)));
        if (cell) QTest::mouseClick(cell->wrapper(), Qt::LeftButton, {}, QPoint(40, 20));
        return;
    }
}

// What `part` names of each message the program received (those it names), "|"-joined.
template <class Part>
std::string pairReceivedParts(Part part) {
    auto manager = app::QVServiceManager::sharedInstance();
    const auto list = manager ? manager->timelines().timelineCache().timelineList() : std::nullopt;
    std::string texts;
    for (const auto& timeline : list.value_or(app::PersonalTimelineCache::TimelineList{}))
        for (const auto& message : timeline->timelineEvents().messages)
            if (message && !message->outgoing())
                if (const std::optional<std::string> named = part(*message))
                    texts += (texts.empty() ? "" : "|") + *named;
    return texts;
}

// The texts of the messages the program received, "|"-joined.
std::string pairReceived() {
    return pairReceivedParts([](const auto& message) { return message.content(); });
}

// Ann ("chat"): once "go-chat" is there, Ben's conversation opened from her
// history, its chat address reported and "hello" typed and sent. Ben
// ("read"): the texts his program received.
void pairChat(const std::string& role, int round) {
    if (role == "read") {
        if (const auto texts = pairReceived(); texts != apptest::readFlagFile(pairFlag("received")))
            pairWrite("received", texts);
        return;
    }
    if (!pairHas("go-chat") || pairHas("sent")) return;
    auto* screen = pairConversation();
    if (!screen) return pairOpenFromHistory("Ben", round);
    const auto conversation = screen->conversation();
    pairWrite("partner", conversation ? conversation->userId() : "(none)");
    auto* field = screen->chatInputAccessoryView()->textView();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hello"));
    QTest::keyClick(field, Qt::Key_Return);
    pairWrite("sent");
}

// --- the subscription and the marks (roles "marks ann" and "marks ben") -----------------
//
// Each program goes the user's way to the partner's contact detail: Ann
// through their conversation from her history and its title's name, Ben
// through his contacts' search (his history holds no call with her). There,
// on the test's word, it asks for the partner's presence from the outgoing
// row ("go-ask") and accepts the partner's request from the incoming row
// ("go-accept"), then refreshes (Ctrl+R) until both rows read subscribed.
// Ann then goes back to the conversation and sends "hello" ("go-send"),
// reporting the status her bubble draws; Ben opens their conversation from
// his history, where her message is listed ("go-read"), and so reads it.

const apptest::contactsdriver::DriverFlags kMarksFlags{kPairFlags};

// The detail text of the chat section's row titled `title`, and its cell.
std::string detailRowText(app::ContactDetailTableViewController& detail, const std::string& title, QWidget** cell = nullptr) {
    const auto& sections = detail.table()->simpleSections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (sections[s]->title != framework::L10n::menuMessaging()) continue;
        for (std::size_t r = 0; r < sections[s]->rows.size(); ++r) {
            if (sections[s]->rows[r]->title() != title) continue;
            if (cell) *cell = detail.table()->tableView()->cellAt({static_cast<int>(s), static_cast<int>(r)});
            return sections[s]->rows[r]->detailText();
        }
    }
    return "?";
}

QMessageBox* shownBox(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = top->findChild<QMessageBox*>(QString::fromLatin1(name)); box && box->isVisible()) return box;
    return nullptr;
}

// Clicks the navigation bar's back button of the window showing `screen`.
bool goBack(QWidget& screen) {
    for (auto* back : screen.window()->findChildren<QToolButton*>(QStringLiteral("navigationBack")))
        if (back->isVisible()) {
            QTest::mouseClick(back, Qt::LeftButton);
            return true;
        }
    return false;
}

// Ann's steps 0-3, Ben's 0-2: the partner's detail, Ann's request, the
// acceptance, both rows subscribed.
std::vector<std::function<bool()>> subscriptionSteps(bool ann) {
    using apptest::contactsdriver::openDetail;
    using framework::L10n;
    const std::string partner = ann ? "Ben" : "Ann";
    auto round = std::make_shared<int>(0);
    auto lastRefresh = std::make_shared<std::chrono::steady_clock::time_point>();
    auto searched = std::make_shared<bool>(false);
    std::vector<std::function<bool()>> steps{
        [ann, partner, round, searched] {
            if (!kMarksFlags.has("go-detail")) return false;
            if (openDetail()) return true;
            if (!ann) {
                auto* list = searchedContacts(QStringLiteral("Ann"), *searched);
                if (list && (*round)++ % 10 == 0) apptest::contactsdriver::clickContact(*list, QStringLiteral("Ann Adler"));
                return false;
            }
            auto* screen = pairConversation();
            if (!screen) {
                pairOpenFromHistory(partner, (*round)++);
                return false;
            }
            const auto& title = screen->navigationItem().titleView;
            auto* name = title ? title->findChild<QToolButton*>(QStringLiteral("nameButton")) : nullptr;
            if (name && (*round)++ % 10 == 0) QTest::mouseClick(name, Qt::LeftButton);
            return false;
        },
    };
    if (ann)
        steps.push_back([] {
            auto* detail = openDetail();
            QWidget* cell = nullptr;
            if (!kMarksFlags.has("go-ask") || !detail) return false;
            if (detailRowText(*detail, L10n::titleRosterOutgoing(), &cell) != L10n::titleOptionRosterNotSubscribed() || !cell)
                return false;
            QTest::mouseClick(cell, Qt::LeftButton);
            kMarksFlags.write("asked");
            return true;
        });
    steps.push_back([round] {
        if (auto* sent = shownBox("subscriptionRequested")) sent->close();
        auto* detail = openDetail();
        QWidget* cell = nullptr;
        if (!kMarksFlags.has("go-accept") || !detail) return false;
        if (auto* sheet = shownBox("acceptSubscription")) {
            for (auto* button : sheet->buttons())
                if (button->text().toStdString() == L10n::anfrageBestaetigenButton()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    kMarksFlags.write("accepted");
                    return true;
                }
            return false;
        }
        detailRowText(*detail, L10n::titleRosterIncoming(), &cell);
        if (cell && (*round)++ % 10 == 0) QTest::mouseClick(cell, Qt::LeftButton);
        return false;
    });
    steps.push_back([lastRefresh] {
        auto* detail = openDetail();
        if (!detail) return false;
        const auto incoming = detailRowText(*detail, L10n::titleRosterIncoming());
        const auto outgoing = detailRowText(*detail, L10n::titleRosterOutgoing());
        const auto rows = "incoming=" + incoming + " outgoing=" + outgoing;
        if (rows != apptest::readFlagFile(pairFlag("rows"))) kMarksFlags.write("rows", rows);
        const auto yes = L10n::titleOptionRosterSubscribed();
        if (incoming == yes && outgoing == yes) return true;
        if (std::chrono::steady_clock::now() - *lastRefresh > 2s) {
            *lastRefresh = std::chrono::steady_clock::now();
            detail->performAction("refreshCommand:");
        }
        return false;
    });
    return steps;
}

void startMarksDriver(const std::string& me) {
    using apptest::contactsdriver::openDetail;
    const bool ann = me == "ann";
    auto round = std::make_shared<int>(0);
    auto steps = subscriptionSteps(ann);
    if (ann) {
        steps.push_back([] {
            auto* detail = openDetail();
            if (!kMarksFlags.has("go-send") || !detail || !goBack(*detail)) return false;
            return true;
        });
        steps.push_back([] {
            auto* screen = pairConversation();
            if (!screen) return false;
            auto* field = screen->chatInputAccessoryView()->textView();
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("hello"));
            QTest::keyClick(field, Qt::Key_Return);
            kMarksFlags.write("sent");
            return true;
        });
        // From here on: the status Ann's bubble of "hello" draws.
        steps.push_back([] {
            auto* screen = pairConversation();
            const std::string status = screen ? apptest::shownOutgoingStatus(*screen, "hello") : "no conversation";
            if (status != apptest::readFlagFile(pairFlag("status"))) kMarksFlags.write("status", status);
            return false;
        });
    } else {
        // Ann's message is listed in his history: he opens it there.
        steps.push_back([round] {
            if (const auto texts = pairReceived(); texts != apptest::readFlagFile(pairFlag("received")))
                pairWrite("received", texts);
            if (!kMarksFlags.has("go-read")) return false;
            if (pairConversation()) {
                kMarksFlags.write("opened");
                return true;
            }
            pairOpenFromHistory("Ann", (*round)++);
            return false;
        });
    }
    apptest::contactsdriver::runDriverSteps(kMarksFlags, std::move(steps));
}

// --- the draft (roles "draft ann" and "draft ben") ----------------------------------------
//
// Once subscribed to each other, Ann goes back to their conversation
// ("go-draft"), types "draft", opens Cem's conversation from her history
// (which stores the draft) and Ben's again: the stored draft is in the
// field ("opened"), and she types " more" ("typed"). On "go-alt-e" she
// presses Alt+E, which turns the conversation's encryption over ("alt-e"),
// and on "go-more" she types "!". From then on she reports the field
// ("field") and Ben's status as her program holds it ("ben-status"). Ben,
// on "go-away", sets his own status to away from the own status screen.

// Ben's status as Ann's conversation with him holds it.
std::string partnerStatus(const app::PersonalTimelineViewController& screen) {
    const auto conversation = screen.conversation();
    const auto info = conversation ? conversation->pepStateInfo() : std::nullopt;
    return app::PresenceStateCache::describe(info ? std::optional<dazererkit::PEPState>(info->manual) : std::nullopt);
}

// Types `text` into the screen's field once the test's flag `go` is there,
// and only once.
void typeOnceOnFlag(app::PersonalTimelineViewController& screen, const std::string& go, bool& typed, const QString& text) {
    if (!kMarksFlags.has(go) || std::exchange(typed, true)) return;
    auto* field = screen.chatInputAccessoryView()->textView();
    field->setFocus();
    QTest::keyClicks(field, text);
}

void startDraftDriver(const std::string& me) {
    using apptest::contactsdriver::openDetail;
    const bool ann = me == "ann";
    auto round = std::make_shared<int>(0);
    auto steps = subscriptionSteps(ann);
    const auto field = [](app::PersonalTimelineViewController& screen) {
        return screen.chatInputAccessoryView()->textView();
    };
    const auto partnerIs = [](const std::string& user) {
        auto* screen = pairConversation();
        return screen && screen->conversation() && screen->conversation()->userId() == user ? screen : nullptr;
    };
    if (!ann) {
        steps.push_back([] {
            if (!kMarksFlags.has("go-away")) return false;
            auto* screen = apptest::openOwnStatus();
            if (!screen || screen->simpleSections().empty()) return false;
            // The away row opens its choices; the first of them is away
            // without a text.
            const auto& rows = screen->simpleSections()[0]->rows;
            if (screen->designatedState != 2) {
                apptest::tapRow(*screen, 0, 1);
                return false;
            }
            // Once the table shows them (it is redrawn soon after the tap).
            if (rows.size() < 3 || !rows[2]->title().starts_with("      ")) return false;
            apptest::tapRow(*screen, 0, 2);
            return true;
        });
        apptest::contactsdriver::runDriverSteps(kMarksFlags, std::move(steps));
        return;
    }
    steps.push_back([] {
        auto* detail = openDetail();
        return kMarksFlags.has("go-draft") && detail && goBack(*detail);
    });
    steps.push_back([partnerIs, field] {
        auto* screen = partnerIs("ben@localhost");
        if (!screen) return false;
        field(*screen)->setFocus();
        QTest::keyClicks(field(*screen), QStringLiteral("draft"));
        return true;
    });
    // Back to the history's list, where the conversation was opened, and
    // the other conversation from there.
    steps.push_back([partnerIs, round] {
        auto* screen = pairConversation();
        if (screen && !partnerIs("ben@localhost")) return true;
        if (screen) goBack(*screen);
        else pairOpenFromHistory("Cem", (*round)++);
        return false;
    });
    steps.push_back([partnerIs, field, round] {
        auto* screen = partnerIs("ben@localhost");
        if (!screen) {
            if (auto* other = pairConversation()) goBack(*other);
            else pairOpenFromHistory("Ben", (*round)++);
            return false;
        }
        kMarksFlags.write("opened", field(*screen)->toPlainText().toStdString());
        field(*screen)->setFocus();
        QTest::keyClicks(field(*screen), QStringLiteral(" more"));
        kMarksFlags.write("typed", field(*screen)->toPlainText().toStdString());
        return true;
    });
    auto encryptedBefore = std::make_shared<std::optional<bool>>();
    steps.push_back([partnerIs, field, encryptedBefore] {
        auto* screen = partnerIs("ben@localhost");
        if (!kMarksFlags.has("go-alt-e") || !screen || !screen->conversation()) return false;
        const bool encrypted = screen->conversation()->shouldUseOmemo();
        if (!*encryptedBefore) {
            *encryptedBefore = encrypted;
            screen->window()->activateWindow();
            QApplication::setActiveWindow(screen->window());
            field(*screen)->setFocus();
            QTest::keyClick(field(*screen), Qt::Key_E, Qt::AltModifier);
            return false;
        }
        if (encrypted == **encryptedBefore) return false;
        kMarksFlags.write("alt-e", std::string("encrypted ") + (**encryptedBefore ? "1" : "0") + " -> " + (encrypted ? "1" : "0"));
        return true;
    });
    auto typedMore = std::make_shared<bool>(false);
    steps.push_back([field, typedMore] {
        auto* screen = pairConversation();
        if (!screen) return false;
        typeOnceOnFlag(*screen, "go-more", *typedMore, QStringLiteral("!"));
        if (const auto text = field(*screen)->toPlainText().toStdString(); text != apptest::readFlagFile(pairFlag("field")))
            kMarksFlags.write("field", text);
        if (const auto status = partnerStatus(*screen); status != apptest::readFlagFile(pairFlag("ben-status")))
            kMarksFlags.write("ben-status", status);
        return false;
    });
    apptest::contactsdriver::runDriverSteps(kMarksFlags, std::move(steps));
}

// --- a logout and a login with the conversation open (role "relogin ann") -------------------
//
// Once subscribed to Ben (who runs "draft ben"), Ann goes back to their
// conversation ("go-draft") and types "draft" ("typed"). On "go-logout" she
// logs out from the settings' account page and logs in again as Ann through
// the walkthrough's cards, the server named by kPairServer ("relogged",
// "same" when the conversation screen she left is the one shown again). On
// "go-more" she types " more"; on "go-dial" she dials 202 from the call
// bar ("dialled"), on "go-hangup" she hangs up ("hung-up"). Throughout she
// reports the field of the screen she typed in ("field"), the calls it
// lists ("calls"), Ben's status as its conversation holds it ("ben-status")
// and as her program knows it ("known-status"), and her history; on
// "go-leave" she goes back to her history ("left"). Started again after that, she opens Ben's
// conversation from her history and reports its field ("reopened").
constexpr const char* kPairServer = "CALVORIA_PAIR_DRIVER_SERVER";

QAbstractButton* pairLogoutButton() {
    auto* window = apptest::settingsWindow();
    auto* page = window ? window->findChild<app::UserDataViewController*>() : nullptr;
    QMessageBox* box = page ? page->question() : nullptr;
    if (!box || !box->isVisible() || box->objectName() != "logoutAlert") return nullptr;
    return box->findChild<QAbstractButton*>("logout");
}

void startReloginDriver() {
    using framework::L10n;
    auto round = std::make_shared<int>(0);
    const auto field = [](app::PersonalTimelineViewController& screen) {
        return screen.chatInputAccessoryView()->textView();
    };
    std::vector<std::function<bool()>> steps;
    if (pairHas("left")) {
        steps.push_back([field, round] {
            auto* screen = pairConversation();
            if (!screen || !screen->conversation() || screen->conversation()->userId() != "ben@localhost") {
                pairOpenFromHistory("Ben", (*round)++);
                return false;
            }
            kMarksFlags.write("reopened", field(*screen)->toPlainText().toStdString());
            return true;
        });
        return apptest::contactsdriver::runDriverSteps(kMarksFlags, std::move(steps));
    }
    steps = subscriptionSteps(true);
    auto held = std::make_shared<QPointer<app::PersonalTimelineViewController>>();
    steps.push_back([] {
        auto* detail = apptest::contactsdriver::openDetail();
        return kMarksFlags.has("go-draft") && detail && goBack(*detail);
    });
    steps.push_back([field, held] {
        auto* screen = pairConversation();
        if (!screen || !screen->conversation() || screen->conversation()->userId() != "ben@localhost") return false;
        *held = screen;
        field(*screen)->setFocus();
        QTest::keyClicks(field(*screen), QStringLiteral("draft"));
        kMarksFlags.write("typed", field(*screen)->toPlainText().toStdString());
        return true;
    });
    steps.push_back([] { return kMarksFlags.has("go-logout") && apptest::openSettingsFromTheMenu(); });
    steps.push_back([] { return apptest::openPane("settings.account"); });
    steps.push_back([] {
        auto* window = apptest::settingsWindow();
        auto* page = window ? window->findChild<app::UserDataViewController*>() : nullptr;
        if (!page || !page->isVisible() || !page->tableView()->cellAt({2, 0})) return false;
        QTest::mouseClick(page->tableView()->cellAt({2, 0}), Qt::LeftButton);
        return true;
    });
    steps.push_back([] {
        auto* button = pairLogoutButton();
        if (!button) return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    });
    // The walkthrough of the logged-out program, typed as Ann.
    steps.push_back([] {
        if (!apptest::shownCardIs(L10n::walkthroughWelcomeTitleAppname("Calvoria"))) return false;
        apptest::shownCard()->actionButton()->click();
        return true;
    });
    steps.push_back([] {
        if (!apptest::shownCardIs(L10n::pleaseInsertUsername())) return false;
        auto* card = dynamic_cast<app::TextFieldBulletinPage*>(apptest::shownCard().get());
        if (card && card->textField()) card->textField()->clear();
        return apptest::typeIntoCard(QStringLiteral("ann"));
    });
    steps.push_back([] {
        auto card = apptest::shownCard();
        if (!apptest::shownCardIs(L10n::chooseServerMessageText()) || !card->alternativeButton()) return false;
        if (dynamic_cast<app::TextFieldBulletinPage*>(card.get())) return false;
        QTest::mouseClick(card->alternativeButton(), Qt::LeftButton);
        return true;
    });
    steps.push_back([] {
        if (!apptest::shownCardIs(L10n::chooseServerMessageText())) return false;
        return apptest::typeIntoCard(QString::fromLocal8Bit(std::getenv(kPairServer)));
    });
    steps.push_back([] {
        if (!apptest::shownCardIs(L10n::pleaseInsertPassword())) return false;
        return apptest::typeIntoCard(QString::fromStdString(localpbx::findLocalUser("ann")->password));
    });
    steps.push_back([] {
        apptest::acceptShownMessageBoxes();
        if (apptest::shownCardIs(L10n::conctactsPermissionTitle()) && apptest::shownCard()->actionButton()->isEnabled())
            apptest::shownCard()->actionButton()->click();
        auto* choice = dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(apptest::shownCard().get());
        if (choice && choice->accountButtons && !choice->accountButtons->empty()) {
            (*choice->accountButtons)[0]->click();
            choice->actionButton()->click();
            return false;
        }
        if (!apptest::shownCardIs("Calvoria") || !apptest::shownCard()->isActionButtonEnabled()) return false;
        apptest::shownCard()->actionButton()->click();
        return true;
    });
    steps.push_back([held] {
        if (apptest::shownCard()) return false;
        auto* screen = pairConversation();
        kMarksFlags.write("relogged", screen && screen == held->data() ? "same" : screen ? "another" : "none");
        return true;
    });
    auto typedMore = std::make_shared<bool>(false);
    steps.push_back([typedMore] {
        auto* screen = pairConversation();
        if (!screen) return false;
        typeOnceOnFlag(*screen, "go-more", *typedMore, QStringLiteral(" more"));
        if (!kMarksFlags.has("go-leave") || !goBack(*screen)) return false;
        kMarksFlags.write("left");
        return true;
    });
    // What the screen she typed in shows, whether on screen or not.
    auto* report = new QTimer(qApp);
    QObject::connect(report, &QTimer::timeout, qApp, [held, field] {
        auto* screen = held->data();
        if (!screen) return;
        if (const auto text = field(*screen)->toPlainText().toStdString(); text != apptest::readFlagFile(pairFlag("field")))
            kMarksFlags.write("field", text);
        if (const auto status = partnerStatus(*screen); status != apptest::readFlagFile(pairFlag("ben-status")))
            kMarksFlags.write("ben-status", status);
        const auto known = app::PresenceStateCache::describe(app::PresenceStateCache::shared().state("ben@localhost"));
        if (known != apptest::readFlagFile(pairFlag("known-status"))) kMarksFlags.write("known-status", known);
        const auto& bubbles = screen->bubbleItems();
        const auto calls = std::to_string(std::count_if(bubbles.begin(), bubbles.end(), [](const auto& bubble) {
            return dynamic_cast<const app::CallItem*>(bubble.get()) != nullptr;
        }));
        if (calls != apptest::readFlagFile(pairFlag("calls"))) kMarksFlags.write("calls", calls);
        if (const auto history = pairHistory(); history != apptest::readFlagFile(pairFlag("history")))
            kMarksFlags.write("history", history);
        if (kMarksFlags.has("go-dial") && !kMarksFlags.has("dialled")) {
            if (auto* main = apptest::shownMainWindow()) {
                auto* number = main->macCallView()->numberField();
                QTest::keyClicks(number, QStringLiteral("202"));
                QTest::keyClick(number, Qt::Key_Return);
                kMarksFlags.write("dialled");
            }
        }
        if (kMarksFlags.has("go-hangup") && !kMarksFlags.has("hung-up")) {
            if (auto* hangUp = apptest::shownCallButton("wideHangUpButton")) {
                hangUp->click();
                kMarksFlags.write("hung-up");
            }
        }
    });
    report->start(100);
    apptest::contactsdriver::runDriverSteps(kMarksFlags, std::move(steps));
}

// Ann ("attach"): once "go-attach" is there, Ben's conversation opened from
// her history; once its attachment button shows (the conversation
// encrypts), the newest picture of her picture folder sent from the
// attachment panel, then the document "go-attach" names from the file
// dialog, then two seconds recorded from her microphone and sent.
void pairAttach(apptest::attachmentdriver::VoiceSteps& voice, int round) {
    using namespace apptest::attachmentdriver;
    if (!pairHas("go-attach") || pairHas("voice")) return;
    auto* screen = pairConversation();
    if (!screen) return pairOpenFromHistory("Ben", round);
    auto* bar = screen->chatInputAccessoryView();
    if (!pairHas("partner")) {
        const auto conversation = screen->conversation();
        pairWrite("partner", conversation ? conversation->userId() : "(none)");
    }
    if (!bar->attachmentItem()->isVisible()) return;
    if (!pairHas("picture")) {
        if (auto* panel = openAttachmentPanel(*bar))
            if (auto picked = clickNewestPicture(*panel)) pairWrite("picture", *picked);
        return;
    }
    if (!pairHas("document")) {
        if (sendDocument(*bar, apptest::readFlagFile(pairFlag("go-attach")))) pairWrite("document");
        return;
    }
    bar->closeAttachmentPicker();
    recordAndSendVoice(*bar, voice, 2s, [](const std::string& step, const std::string& text) { pairWrite(step, text); });
}

// The row of the received attachment whose stored name ends in `suffix`.
std::optional<int> pairAttachmentRow(app::PersonalTimelineViewController& screen, const std::string& suffix) {
    const auto& items = screen.bubbleItems();
    for (std::size_t row = 0; row < items.size(); ++row) {
        const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(items[row].get());
        if (!bubble || bubble->message()->outgoing() || !bubble->message()->localAttachentData()) continue;
        if (bubble->message()->localAttachentData()->pathInDocuments.ends_with(suffix)) return static_cast<int>(row);
    }
    return std::nullopt;
}

// That row's cell, scrolled into view.
app::BubbleCollectionViewCell* pairShownCell(app::PersonalTimelineViewController& screen, int row) {
    screen.collectionView()->scrollToItem(row, uikit::CollectionView::ScrollPosition::top, false);
    return qobject_cast<app::BubbleCollectionViewCell*>(screen.collectionView()->cellForItem(row));
}

// The attachments Ben's program received and stored, "|"-joined.
std::string pairReceivedAttachments() {
    return pairReceivedParts([](const auto& message) -> std::optional<std::string> {
        if (!message.localAttachentData()) return std::nullopt;
        return message.localAttachentData()->pathInDocuments;
    });
}

// Goes back from the viewer to the conversation, as its back button does.
void pairCloseViewer(app::MessagePreviewViewController& viewer) {
    auto* navigation = app::navigationControllerOf(viewer);
    if (navigation && navigation->navigationBar()->backButton()->isVisible())
        QTest::mouseClick(navigation->navigationBar()->backButton(), Qt::LeftButton);
    else
        viewer.window()->close();
}

// Ben ("open"): the attachments received; once "go-open" is there, Ann's
// conversation opened from his history and each of her attachments clicked
// as a user does: the picture (its viewer shows it decoded: "picture WxH"),
// the document (its viewer's Open hands it to the desktop), the voice
// message (its player's play button: "voice playing LENGTH").
void pairOpen(int round) {
    if (const auto names = pairReceivedAttachments(); names != apptest::readFlagFile(pairFlag("attachments")))
        pairWrite("attachments", names);
    if (!pairHas("go-open") || pairHas("voice")) return;
    if (auto* viewer = apptest::shownWidget<app::MessagePreviewViewController>()) {
        if (viewer->loadingProgress()) return;
        if (!pairHas("picture")) {
            pairWrite("picture", viewer->image().isNull() ? "not decoded"
                                                          : "picture " + std::to_string(viewer->image().width()) + "x" +
                                                                std::to_string(viewer->image().height()));
            return pairCloseViewer(*viewer);
        }
        if (!pairHas("document") && viewer->openButton() && viewer->openButton()->isEnabled()) {
            if (!pairHas("document-open")) {
                // Nothing reaches the desktop before Ben chose Open.
                pairWrite("document-open", pairHas("handed") ? "handed before Open" : "");
                QTest::mouseClick(viewer->openButton(), Qt::LeftButton);
            } else if (pairHas("handed")) {
                pairWrite("document");
                pairCloseViewer(*viewer);
            }
        }
        return;
    }
    auto* screen = pairConversation();
    if (!screen) return pairOpenFromHistory("Ann", round);
    // One click every ten rounds at most: no two make a double click.
    if (round % 10 != 0) return;
    const std::string suffix = !pairHas("picture") ? ".jpeg" : !pairHas("document") ? ".pdf" : ".caf";
    const auto row = pairAttachmentRow(*screen, suffix);
    auto* cell = row ? pairShownCell(*screen, *row) : nullptr;
    if (!cell) return;
    if (suffix != ".caf") {
        QTest::mouseClick(cell->wrapper(), Qt::LeftButton, {}, QPoint(40, 20));
        return;
    }
    auto* player = cell->findChild<app::VoicePlayerView*>();
    if (!player || !player->audioData() || !pairHas("go-play")) return;
    if (!player->audioPlayer() || !player->audioPlayer()->isPlaying()) {
        QTest::mouseClick(player->playPauseButton(), Qt::LeftButton);
        return;
    }
    pairWrite("voice", "voice playing " + player->endTimeLabel()->text().toStdString());
}

// --- a contact edit and a new speed-dial key (role "edit") ---------------------------

const apptest::contactsdriver::DriverFlags kEditFlags{kPairFlags};

// The speed-dial grid the main window shows, once it shows one.
app::KurzwahlCollectionViewController* pairGrid() {
    auto* main = apptest::shownMainWindow();
    if (!main) return nullptr;
    for (auto* grid : main->window()->findChildren<app::KurzwahlCollectionViewController*>())
        if (grid->isVisible()) return grid;
    return nullptr;
}

// The steps to Gus Grant's contact editor: the contacts tab, his row, the
// detail's edit button.
std::vector<std::function<bool()>> pairToGussEditor() {
    using namespace apptest::contactsdriver;
    return {
        showContactsTab,
        [] {
            auto* list = contactList();
            return list && list->isVisible() && list->typeFilterVisible() && clickContact(*list, QStringLiteral("Gus Grant"));
        },
        [] {
            auto* detail = openDetail();
            if (!detail || !detail->editButton() || !detail->editButton()->isVisible()) return false;
            QTest::mouseClick(detail->editButton(), Qt::LeftButton);
            return true;
        },
    };
}

// The company field of the contact editor, once it shows.
QLineEdit* pairCompanyField() {
    auto* editor = apptest::shownWidget<app::ContactEditTableViewController>();
    return editor ? apptest::contactsdriver::textField(*editor, 0, 3) : nullptr;
}

// On the first start ("go-edit"): a key "Front Desk" (100) made in the
// speed dial's list editor and saved ("key-saved" with the editor's keys),
// then Gus Grant's company typed in his editor and saved ("contact-saved").
// On the second start ("go-check"): the speed dial reloaded, its keys
// ("keys", as the pair driver reports them) and the company Gus's editor
// shows ("company").
void startEditDriver() {
    const bool check = std::filesystem::exists(pairFlag("go-check")) || std::filesystem::exists(pairFlag("contact-saved"));
    std::vector<std::function<bool()>> steps;
    if (!check) {
        steps = {
            [] {
                auto* grid = kEditFlags.has("go-edit") ? pairGrid() : nullptr;
                if (!grid || !grid->editButton() || !grid->editButton()->isVisible() || grid->itemModel()->rowCount() == 0)
                    return false;
                QTest::mouseClick(grid->editButton(), Qt::LeftButton);
                return true;
            },
            [] {
                auto* editor = apptest::shownWidget<app::KurzwahlEditTableViewController>();
                if (!editor || editor->saving()) return false;
                QTest::mouseClick(editor->createButton(), Qt::LeftButton);
                return true;
            },
            [] {
                auto* form = apptest::shownWidget<app::KurzwahlDetailansichtViewController>();
                if (!form || !apptest::contactsdriver::textField(*form, 0, 0) || !apptest::contactsdriver::textField(*form, 0, 1)) return false;
                QTest::keyClicks(apptest::contactsdriver::textField(*form, 0, 0), QStringLiteral("Front Desk"));
                QTest::keyClicks(apptest::contactsdriver::textField(*form, 0, 1), QStringLiteral("100"));
                QTest::mouseClick(form->saveButton(), Qt::LeftButton);
                return true;
            },
            [] {
                auto* editor = apptest::shownWidget<app::KurzwahlEditTableViewController>();
                if (!editor || editor->saving() || apptest::shownWidget<app::KurzwahlDetailansichtViewController>())
                    return false;
                std::string keys;
                for (const auto& key : editor->kurzwahlen()) keys += (keys.empty() ? "" : "|") + key->name();
                if (keys.find("Front Desk") == std::string::npos) return false;
                kEditFlags.write("key-saved", keys);
                return true;
            },
        };
        for (auto& step : pairToGussEditor()) steps.push_back(std::move(step));
        steps.push_back([] {
            auto* company = pairCompanyField();
            if (!company) return false;
            company->setFocus();
            QTest::keyClicks(company, QStringLiteral("Harbour Ltd"));
            QTest::mouseClick(apptest::shownWidget<app::ContactEditTableViewController>()->saveButton(), Qt::LeftButton);
            return true;
        });
        steps.push_back([] {
            if (apptest::shownWidget<app::ContactEditTableViewController>()) return false;
            kEditFlags.write("contact-saved");
            return true;
        });
    } else {
        // The speed dial asked of the PBX again, as its reload command (Ctrl+R)
        // does: the keys shown from the cache at the start are then the PBX's.
        steps.push_back([] {
            auto* grid = kEditFlags.has("go-check") ? pairGrid() : nullptr;
            if (!grid || !grid->canPerformAction("refreshCommand:")) return false;
            grid->performAction("refreshCommand:");
            return true;
        });
        for (auto& step : pairToGussEditor()) steps.push_back(std::move(step));
        steps.push_back([] {
            auto* company = pairCompanyField();
            if (!company) return false;
            kEditFlags.write("company", company->text().toStdString());
            return true;
        });
    }
    apptest::contactsdriver::runDriverSteps(kEditFlags, std::move(steps));
}

void startPairDriver() {
    if (!std::getenv(kPairFlags) || !std::getenv(kPairRole)) return;
    const std::string role = std::getenv(kPairRole);
    if (role.rfind("marks ", 0) == 0) return startMarksDriver(role.substr(6));
    if (role.rfind("draft ", 0) == 0) return startDraftDriver(role.substr(6));
    if (role == "relogin ann") return startReloginDriver();
    if (role == "edit") startEditDriver();
    auto* timer = new QTimer(qApp);
    auto step = std::make_shared<int>(0);
    auto lastHistory = std::make_shared<std::string>();
    auto ticks = std::make_shared<int>(0);
    // Every phone state seen, in order, one per line.
    auto statesSeen = std::make_shared<std::string>();
    const std::string colleague = role == "answer" || role == "read" || role == "open" ? "201" : "202";
    auto searched = std::make_shared<bool>(false);
    auto voice = std::make_shared<apptest::attachmentdriver::VoiceSteps>();
    QObject::connect(timer, &QTimer::timeout, qApp, [role, step, lastHistory, ticks, statesSeen, colleague, searched,
                                                     voice] {
        if (++*ticks % 10 == 0) pairReportRtp();
        if (const auto states = pairPhoneStates(colleague); !statesSeen->ends_with(states + "\n"))
            pairWrite("states", *statesSeen += states + "\n");
        if (const auto history = pairHistory(); history != *lastHistory) pairWrite("history", *lastHistory = history);
        if (role == "keys" || role == "edit") {
            if (const auto keys = pairKeys(); keys != apptest::readFlagFile(pairFlag("keys"))) pairWrite("keys", keys);
        }
        if (role == "search") {
            pairSearch(*searched);
        } else if (role == "chat" || role == "read") {
            pairChat(role, *ticks);
        } else if (role == "attach") {
            pairAttach(*voice, *ticks);
        } else if (role == "open") {
            pairOpen(*ticks);
        } else if (*step == 0 && role.rfind("dial ", 0) == 0) {
            auto* main = apptest::shownMainWindow();
            if (!main || !pairHas("go-dial")) return;
            auto* field = main->macCallView()->numberField();
            QTest::keyClicks(field, QString::fromStdString(role.substr(5)));
            QTest::keyClick(field, Qt::Key_Return);
            pairWrite("dialled");
            ++*step;
        } else if (*step == 0 && role == "answer") {
            auto* view = apptest::shownCallWindow();
            auto* name = view ? view->findChild<QLabel*>(QStringLiteral("nameLabel")) : nullptr;
            auto* accept = apptest::shownCallButton("wideAcceptButton");
            if (!name || name->text().isEmpty() || !accept) return;
            pairWrite("ringing", name->text().toStdString());
            accept->click();
            ++*step;
        } else if (*step == 1 && pairHas("do-hangup")) {
            auto* hangUp = apptest::shownCallButton("wideHangUpButton");
            if (!hangUp) return;
            hangUp->click();
            ++*step;
        }
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(startPairDriver)

// --- the test ----------------------------------------------------------------------------

class TwoProgramsCall : public testing::Test {
protected:
    using Program = apptest::LocalPbxProgram;

    virtual localpbx::LocalPbx::Options pbxOptions() const { return {}; }

    void SetUp() override {
        auto started = localpbx::LocalPbx::start(pbxOptions());
        ASSERT_TRUE(started) << started.error();
        pbx = std::move(*started);
        testsupport::PulseAudioServer::Options audio;
        audio.toneSources = {{"tone", 440}};
        auto sound = testsupport::PulseAudioServer::start(audio);
        ASSERT_TRUE(sound) << sound.error();
        pulse = std::move(*sound);
    }
    void TearDown() override {
        for (auto* program : {&ann, &ben}) {
            if (!program->process) continue;
            program->process->stop();
            if (HasFailure()) std::cerr << program->login << "'s log:\n" << logTail(*program) << "\n";
        }
        if (HasFailure() && pbx) std::cerr << pbx->kamailio().logTail(40) << "\n";
    }

    void launch(Program& program, const std::string& role) {
        auto launched = program.launch(*pbx, *pulse,
                                       role == "answer" || role == "read" || role == "open" || role.ends_with(" ben") ? "ben" : "ann",
                                       kPairFlags, environment(role));
        ASSERT_TRUE(launched) << launched.error();
    }

    // The driver's settings; Ben's program ("open") finds a stand-in for
    // the desktop's handler as xdg-open on its PATH, which notes the file it
    // was handed in the program's "handed" flag.
    std::map<std::string, std::string> environment(const std::string& role) {
        std::map<std::string, std::string> variables{{"PULSE_SOURCE", "tone"}, {kPairRole, role}};
        if (role == "relogin ann") variables[kPairServer] = pbx->restHost();
        if (role != "open") return variables;
        auto made = testsupport::TempDir::create("desktop-handler");
        EXPECT_TRUE(made) << made.error();
        if (!made) return variables;
        desktop.emplace(std::move(*made));
        const std::string flags = std::string("\"$") + kPairFlags + "/handed";
        std::ofstream(desktop->path() / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > " << flags << ".part\"\nmv "
                                                    << flags << ".part\" " << flags << "\"\n";
        std::filesystem::permissions(desktop->path() / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        variables["PATH"] = desktop->path().string() + ":" + (path ? path : "/usr/bin:/bin");
        return variables;
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        return apptest::waitWithLocalPbx(*pbx, done, limit);
    }
    // Both programs started with the `driver` ("marks" or "draft"), both
    // chats online, and the drivers' subscription steps taken as the test's
    // flags let each program take them: Ann asks from Ben's contact row, Ben
    // accepts from hers and his program asks back, Ann accepts that; each
    // then has both rows subscribed.
    void launchSubscribed(const std::string& driver) {
        ASSERT_NO_FATAL_FAILURE(launch(ben, driver + " ben"));
        ASSERT_NO_FATAL_FAILURE(launch(ann, driver + " ann"));
        ASSERT_TRUE(waitFor([&] { return bothChatsOnline(); }, 90s)) << pbx->prosody().logTail(20);
        ASSERT_NO_FATAL_FAILURE(subscribeEachOther());
    }
    void subscribeEachOther() {
        for (auto* program : {&ann, &ben}) apptest::writeFlagFile(program->flags() / "go-detail");
        ASSERT_TRUE(waitFor([&] { return step(ann, 0) && step(ben, 0); }, 60s)) << "each opens the other's contact detail";

        apptest::writeFlagFile(ann.flags() / "go-ask");
        ASSERT_TRUE(waitFor([&] { return step(ann, 1); }, 20s)) << logTail(ann);
        std::this_thread::sleep_for(2s);
        apptest::writeFlagFile(ben.flags() / "go-accept");
        ASSERT_TRUE(waitFor([&] { return step(ben, 1); }, 20s)) << logTail(ben);
        // Ben's program asks back by itself once he accepted.
        ASSERT_TRUE(waitFor([&] {
            return flag(ben, "rows").find("outgoing=" + framework::L10n::titleOptionRosterNotSubscribed()) == std::string::npos &&
                   !flag(ben, "rows").empty();
        }, 30s)) << flag(ben, "rows");
        apptest::writeFlagFile(ann.flags() / "go-accept");
        ASSERT_TRUE(waitFor([&] { return step(ann, 3) && step(ben, 2); }, 60s))
            << "Ann's rows: " << flag(ann, "rows") << "\nBen's rows: " << flag(ben, "rows");
    }
    static bool step(const Program& program, int n) {
        return std::filesystem::exists(program.flags() / ("step-" + std::to_string(n)));
    }
    // Ann's and Ben's chats each have their session at prosody.
    bool bothChatsOnline() {
        auto annOn = pbx->prosody().clientSessions("ann"), benOn = pbx->prosody().clientSessions("ben");
        return annOn && !annOn->empty() && benOn && !benOn->empty();
    }
    bool registered(const std::string& number) {
        auto found = pbx->kamailio().registeredContacts(number);
        return found && found->size() == 1;
    }
    static std::string flag(const Program& program, const std::string& name) { return program.flag(name); }
    static apptest::RtpSeen rtp(const Program& program) { return apptest::readRtpSeen(flag(program, "rtp")); }
    static std::string logTail(const Program& program) { return program.logTail(); }

    // The Call-ID of `number`'s REGISTER, as kamailio logs it.
    std::string registerCallId(const std::string& number) {
        const auto log = pbx->kamailio().logTail(20000);
        const auto end = log.rfind(" for " + number + "\n");
        const auto begin = log.rfind("REGISTER dialog ", end);
        if (end == std::string::npos || begin == std::string::npos) return "(none for " + number + ")";
        return log.substr(begin + 16, end - begin - 16);
    }
    // The program's last "own=STATE NUMBER=STATE" line.
    static std::string lastStates(const Program& program) {
        auto all = flag(program, "states");
        if (all.ends_with('\n')) all.pop_back();
        return all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
    }
    // The program's own phone state now, or (`field` 1) its colleague's:
    // "available", "onPhone" (in a call), or how the program logs any other.
    static std::string phoneState(const Program& program, int field) {
        std::istringstream words(lastStates(program));
        std::string word;
        for (int i = 0; i <= field; ++i) words >> word;
        const auto state = word.substr(word.find('=') + 1);
        if (state == app::logText(app::SIPPhoneState::available)) return "available";
        if (state == app::logText(app::SIPPhoneState::unavailable)) return "onPhone";
        return state;
    }
    static std::string ownState(const Program& program) { return phoneState(program, 0); }
    // Ben's speed-dial key in Ann's program.
    std::string bensKey() const { return phoneState(ann, 1); }

    std::unique_ptr<localpbx::LocalPbx> pbx;
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::optional<testsupport::TempDir> desktop;
    Program ann, ben;
};

TEST_F(TwoProgramsCall, AnnCallsBenAudioFlowsBothWaysPastTheNoRtpTimeoutAndBothHistoriesShowTheCall) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "answer"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "dial 202"));
    ASSERT_TRUE(waitFor([&] { return registered("201") && registered("202"); }, 90s)) << pbx->kamailio().logTail(20);
    ASSERT_TRUE(waitFor([&] { return flag(ann, "history") != "" && flag(ann, "history") != "(none)"; }, 60s))
        << "Ann's history loads at the start";
    const auto seededAnn = flag(ann, "history");
    // Each program names its requests apart (the same Call-ID and branch
    // from both made the proxy answer one program's SUBSCRIBE as a
    // retransmission of the other's).
    EXPECT_NE(registerCallId("201"), registerCallId("202"));
    // The PBX's presence tells each program its own state, and Ann that of
    // Ben's key on her speed dial.
    ASSERT_TRUE(waitFor([&] {
        return ownState(ann) == "available" && ownState(ben) == "available" && bensKey() == "available";
    }, 30s)) << flag(ann, "states") << flag(ben, "states") << pbx->kamailio().logTail(20);

    apptest::writeFlagFile(ann.flags() / "go-dial");
    ASSERT_TRUE(waitFor([&] { return !flag(ben, "ringing").empty(); }, 30s)) << "Ben's call window rings";
    // By the colleague's name once Ben's program has the PBX's colleagues,
    // before that by the name Ann's INVITE gives (her account's display
    // name), else by number.
    const auto ringing = flag(ben, "ringing");
    EXPECT_TRUE(ringing == "Ann Adler" || ringing == "Ann" || ringing == "201") << ringing;
    ASSERT_TRUE(waitFor([&] { return rtp(ann).received > 0 && rtp(ben).received > 0; }, 20s))
        << "Ann: " << flag(ann, "rtp") << ", Ben: " << flag(ben, "rtp");

    // Past the engines' no-RTP time-out: still one call each, and the
    // packets keep coming (50 a second at 20 ms a packet).
    const auto annBefore = rtp(ann), benBefore = rtp(ben);
    std::this_thread::sleep_for(40s);
    const auto annAfter = rtp(ann), benAfter = rtp(ben);
    EXPECT_EQ(annAfter.calls, 1) << flag(ann, "rtp");
    EXPECT_EQ(benAfter.calls, 1) << flag(ben, "rtp");
    EXPECT_GT(annAfter.received, annBefore.received + 1500) << "Ann hears Ben";
    EXPECT_GT(benAfter.received, benBefore.received + 1500) << "Ben hears Ann";

    // Both are on the phone, as the PBX's presence says, and Ben's key
    // shows it on Ann's speed dial.
    EXPECT_TRUE(waitFor([&] {
        return ownState(ann) == "onPhone" && ownState(ben) == "onPhone" && bensKey() == "onPhone";
    }, 5s)) << flag(ann, "states") << flag(ben, "states");

    apptest::writeFlagFile(ann.flags() / "do-hangup");
    ASSERT_TRUE(waitFor([&] { return rtp(ann).calls == 0 && rtp(ben).calls == 0; }, 20s))
        << "Ann: " << flag(ann, "rtp") << ", Ben: " << flag(ben, "rtp");
    // Each history reloads after the call and starts with it.
    EXPECT_TRUE(waitFor([&] { return flag(ann, "history").rfind("outgoing 202|", 0) == 0; }, 30s))
        << flag(ann, "history") << "\nseeded: " << seededAnn;
    EXPECT_TRUE(waitFor([&] { return flag(ben, "history").rfind("incoming 201|", 0) == 0; }, 30s))
        << flag(ben, "history");
    EXPECT_TRUE(waitFor([&] {
        return ownState(ann) == "available" && ownState(ben) == "available" && bensKey() == "available";
    }, 10s)) << flag(ann, "states") << flag(ben, "states");
}

// Ann searches her contacts for "Ben" while Ben's program runs: the search
// goes to the PBX's phone book with what she typed, and Ben Berg is what it
// finds (not a fixed list whatever the query).
TEST_F(TwoProgramsCall, AnnsSearchForBenFindsBenBergInThePbxsPhoneBook) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "answer"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "search"));
    ASSERT_TRUE(waitFor([&] { return registered("201") && registered("202"); }, 90s)) << pbx->kamailio().logTail(20);
    apptest::writeFlagFile(ann.flags() / "go-search");
    ASSERT_TRUE(waitFor([&] { return flag(ann, "search").find("Ben Berg") != std::string::npos; }, 60s))
        << "found for \"Ben\": " << flag(ann, "search");
    std::this_thread::sleep_for(2s);
    const auto found = flag(ann, "search");
    for (const char* other : {"Ann", "Cem", "Dora", "Emil", "Frida"})
        EXPECT_EQ(found.find(other), std::string::npos) << other << " found for \"Ben\": " << found;
}

// Ann's speed dial holds Ben and Cem: while Ben's program runs, his key
// rings available, and Cem's (nobody registered) offline; neither stays a
// user of no known phone, whenever the PBX's answers reach Ann's program.
TEST_F(TwoProgramsCall, AnnsSpeedDialShowsBensAndCemsPhoneState) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "answer"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "keys"));
    ASSERT_TRUE(waitFor([&] { return registered("201") && registered("202"); }, 90s)) << pbx->kamailio().logTail(20);
    // The state of the key whose caption starts with `name`.
    const auto keyState = [&](const std::string& name) {
        std::istringstream keys(flag(ann, "keys"));
        for (std::string key; std::getline(keys, key, '|');)
            if (key.rfind(name, 0) == 0 && key.find('=') != std::string::npos) return key.substr(key.find('=') + 1);
        return std::string("(no key)");
    };
    EXPECT_TRUE(waitFor([&] { return keyState("Ben") == "available" && keyState("Cem") == "offline"; }, 40s))
        << "keys: " << flag(ann, "keys") << "\nstates: " << flag(ann, "states");
}

// Ann writes to Ben from the conversation her history's "Ben Berg" opens:
// it talks to Ben's chat address, whichever of the PBX's answers (its phone
// book, its settings) reached her program first, and Ben's program gets it.
TEST_F(TwoProgramsCall, AnnsMessageFromHerHistoryReachesBensProgram) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "read"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "chat"));
    ASSERT_TRUE(waitFor([&] { return bothChatsOnline(); }, 90s)) << pbx->prosody().logTail(20);
    apptest::writeFlagFile(ann.flags() / "go-chat");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "sent"); }, 60s)) << logTail(ann);
    EXPECT_EQ(flag(ann, "partner"), "ben@localhost");
    EXPECT_TRUE(waitFor([&] { return flag(ben, "received").find("hello") != std::string::npos; }, 30s))
        << "Ben received: " << flag(ben, "received");
}

// Ann asks for Ben's presence from his contact's row and Ben accepts from
// hers (his program then asks back, and she accepts that); each in the
// other's roster, Ben's program receives Ann's "hello" and her bubble draws
// it delivered; Ben opens their conversation and it draws it read.
TEST_F(TwoProgramsCall, AnnsMessageShowsDeliveredWhenBensProgramGetsItAndReadWhenHeOpensIt) {
    ASSERT_NO_FATAL_FAILURE(launchSubscribed("marks"));

    apptest::writeFlagFile(ann.flags() / "go-send");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "sent"); }, 30s)) << logTail(ann);
    ASSERT_TRUE(waitFor([&] { return flag(ben, "received").find("hello") != std::string::npos; }, 30s))
        << "Ben received: " << flag(ben, "received");
    EXPECT_TRUE(waitFor([&] { return flag(ann, "status") == "vl_chat_empfangen_44h"; }, 30s))
        << "Ann's bubble: " << flag(ann, "status");

    apptest::writeFlagFile(ben.flags() / "go-read");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ben.flags() / "opened"); }, 30s)) << logTail(ben);
    EXPECT_TRUE(waitFor([&] { return flag(ann, "status") == "vl_chat_gelesen_44h"; }, 30s))
        << "Ann's bubble: " << flag(ann, "status");
}

// Ann's draft to Ben, stored when she looked at Cem's conversation and
// back in the field when she returns, with what she typed after it: Alt+E
// turns the conversation's encryption over, she types on, and Ben sets his
// status to away, which her program learns; her field still holds it all.
TEST_F(TwoProgramsCall, AnnsStoredDraftAndHerTypingSurviveAltEAndBensStatusChange) {
    ASSERT_NO_FATAL_FAILURE(launchSubscribed("draft"));

    apptest::writeFlagFile(ann.flags() / "go-draft");
    ASSERT_TRUE(waitFor([&] { return !flag(ann, "typed").empty(); }, 60s))
        << "steps 5-7 done: " << step(ann, 5) << step(ann, 6) << step(ann, 7);
    EXPECT_EQ(flag(ann, "opened"), "draft") << "the stored draft is back in the field";
    ASSERT_EQ(flag(ann, "typed"), "draft more");

    apptest::writeFlagFile(ann.flags() / "go-alt-e");
    ASSERT_TRUE(waitFor([&] { return !flag(ann, "alt-e").empty(); }, 20s)) << "Alt+E changed nothing";
    ASSERT_TRUE(waitFor([&] { return !flag(ann, "ben-status").empty(); }, 10s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(flag(ann, "field"), "draft more") << "after Alt+E (" << flag(ann, "alt-e") << ")";

    // Typed after the redraw: a later redraw must keep it too.
    apptest::writeFlagFile(ann.flags() / "go-more");
    ASSERT_TRUE(waitFor([&] { return flag(ann, "field") == "draft more!"; }, 20s)) << flag(ann, "field");
    // Ben's program publishes its first status (online) a little after its
    // start; his change comes after that, as a user's would.
    ASSERT_TRUE(waitFor([&] { return flag(ann, "ben-status").rfind("online", 0) == 0; }, 40s))
        << "Ben's status in Ann's program: " << flag(ann, "ben-status");
    const auto before = flag(ann, "ben-status");
    apptest::writeFlagFile(ben.flags() / "go-away");
    ASSERT_TRUE(waitFor([&] { return flag(ann, "ben-status").rfind("away", 0) == 0; }, 30s))
        << "Ben's status in Ann's program: " << flag(ann, "ben-status") << " (before: " << before
        << "); Ben chose away: " << step(ben, 3) << "\n" << logTail(ben);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(flag(ann, "field"), "draft more!") << "after Ben's status change";
}

// Ann has Ben's conversation open with a draft when she logs out from the
// settings and logs in again through the walkthrough: the screen she comes
// back to is the one she left, it learns Ben's change to away, it lists the
// call she makes to him after the login, and what she types there is the
// draft her next start shows.
TEST_F(TwoProgramsCall, AnnsOpenConversationFollowsBenAndKeepsHerDraftAfterALogoutAndLogin) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "draft ben"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "relogin ann"));
    ASSERT_TRUE(waitFor([&] { return bothChatsOnline(); }, 90s)) << pbx->prosody().logTail(20);
    ASSERT_NO_FATAL_FAILURE(subscribeEachOther());
    apptest::writeFlagFile(ann.flags() / "go-draft");
    ASSERT_TRUE(waitFor([&] { return flag(ann, "typed") == "draft"; }, 30s)) << flag(ann, "typed");
    // Ben's program publishes its first status (online) a little after its
    // start; his change comes after the login, as a user's would.
    ASSERT_TRUE(waitFor([&] { return flag(ann, "ben-status").rfind("online", 0) == 0; }, 40s))
        << "Ben's status in Ann's program: " << flag(ann, "ben-status");

    apptest::writeFlagFile(ann.flags() / "go-logout");
    ASSERT_TRUE(waitFor([&] { return !flag(ann, "relogged").empty(); }, 120s))
        << "logged out: " << step(ann, 9) << ", walkthrough begun: " << step(ann, 10) << "\n" << logTail(ann);
    ASSERT_EQ(flag(ann, "relogged"), "same") << "the conversation screen Ann left";
    ASSERT_TRUE(waitFor([&] { return bothChatsOnline(); }, 60s)) << pbx->prosody().logTail(20);
    apptest::writeFlagFile(ann.flags() / "go-more");
    ASSERT_TRUE(waitFor([&] { return flag(ann, "field") == "draft more"; }, 20s)) << flag(ann, "field");
    apptest::writeFlagFile(ben.flags() / "go-away");
    EXPECT_TRUE(waitFor([&] { return flag(ann, "ben-status").rfind("away", 0) == 0; }, 30s))
        << "Ben's status in Ann's conversation: " << flag(ann, "ben-status") << ", in her program: "
        << flag(ann, "known-status") << "; Ben chose away: " << step(ben, 3);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(flag(ann, "field"), "draft more") << "after Ben's status change";

    // A call to Ben after the login is listed in the screen she left open.
    const auto callsBefore = flag(ann, "calls");
    ASSERT_FALSE(callsBefore.empty());
    apptest::writeFlagFile(ann.flags() / "go-dial");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "dialled"); }, 20s)) << logTail(ann);
    std::this_thread::sleep_for(3s);
    apptest::writeFlagFile(ann.flags() / "go-hangup");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "hung-up"); }, 20s)) << logTail(ann);
    ASSERT_TRUE(waitFor([&] { return flag(ann, "history").rfind("outgoing 202|", 0) == 0; }, 30s))
        << "Ann's history: " << flag(ann, "history");
    EXPECT_TRUE(waitFor([&] { return flag(ann, "calls") == std::to_string(std::stoi(callsBefore) + 1); }, 20s))
        << "calls in Ann's open conversation: " << flag(ann, "calls") << ", before the call: " << callsBefore;

    apptest::writeFlagFile(ann.flags() / "go-leave");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "left"); }, 20s));
    std::this_thread::sleep_for(1s);
    ann.process->stop();
    for (int n = 0; n < 20; ++n) std::filesystem::remove(ann.flags() / ("step-" + std::to_string(n)));
    auto again = ann.relaunch();
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "reopened"); }, 90s)) << logTail(ann);
    EXPECT_EQ(flag(ann, "reopened"), "draft more");
}

// Ann sends Ben a picture, a document and a voice message as a user does
// (the attachment panel's picture grid and file dialog, the recorder), and
// Ben's program opens each from his conversation: the picture decoded in
// the viewer, the document handed to the desktop's handler once he chose
// Open (a decrypted private copy), the voice message played into the sound
// server by the voicemail player.
// Ann makes a speed-dial key in the list editor and gives Gus Grant a
// company in his contact editor, typing and clicking; the PBX stores both.
// Her program is ended and started again on the same home: the grid shows
// the new key and Gus's editor his company, as the PBX answers them again.
TEST_F(TwoProgramsCall, AContactEditAndANewSpeedDialKeySurviveARestart) {
    ASSERT_NO_FATAL_FAILURE(launch(ann, "edit"));
    ASSERT_TRUE(waitFor([&] { return registered("201"); }, 90s)) << pbx->kamailio().logTail(20);
    apptest::writeFlagFile(ann.flags() / "go-edit");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "contact-saved"); }, 90s))
        << "key-saved: " << flag(ann, "key-saved") << "\n" << logTail(ann);
    EXPECT_EQ(flag(ann, "key-saved"), "Ben|Cem|Harbour Freight|Front Desk");
    auto requests = pbx->rest().requests();
    ASSERT_TRUE(requests) << requests.error();
    const auto sent = [&](const std::string& method, const std::string& path, const std::string& text) {
        return std::any_of(requests->begin(), requests->end(), [&](const testsupport::RecordedRequest& request) {
            return request.method == method && request.path.starts_with(path) && request.body.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(sent("POST", "/velistorestservice/api/v1/settings/provisioned/quick-diallings", "Front Desk"));
    EXPECT_TRUE(sent("PUT", "/velistorestservice/api/v1/phonebook-private/41", "Harbour Ltd"));

    ann.process->stop();
    for (const char* step : {"step-0", "step-1", "step-2", "step-3", "step-4", "step-5", "step-6", "keys"})
        std::filesystem::remove(ann.flags() / step);
    ASSERT_TRUE(pbx->rest().clearRequests());
    auto again = ann.relaunch();
    ASSERT_TRUE(again) << again.error();
    apptest::writeFlagFile(ann.flags() / "go-check");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "company"); }, 90s)) << logTail(ann);
    EXPECT_EQ(flag(ann, "company"), "Harbour Ltd");
    // Both lists came from the PBX again, and the grid shows what it answered.
    const auto asked = [&](const std::string& path) {
        requests = pbx->rest().requests();
        return requests && sent("GET", path, "");
    };
    EXPECT_TRUE(asked("/velistorestservice/api/v1/phonebook-private"));
    ASSERT_TRUE(waitFor([&] { return asked("/velistorestservice/api/v1/settings/provisioned/quick-diallings"); }, 30s))
        << "the speed dial's reload asked nothing of the PBX";
    std::this_thread::sleep_for(2s);
    EXPECT_NE(flag(ann, "keys").find("Front Desk="), std::string::npos) << "keys: " << flag(ann, "keys");
}

// The same two programs, Ann and Ben each in the other's roster from the
// start (so that their conversation encrypts at once).
class TwoProgramsColleagues : public TwoProgramsCall {
protected:
    localpbx::LocalPbx::Options pbxOptions() const override {
        localpbx::LocalPbx::Options options;
        options.colleaguesInRoster = true;
        return options;
    }
};

TEST_F(TwoProgramsColleagues, BenOpensAnnsPictureDocumentAndVoiceMessage) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "open"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "attach"));
    const QByteArray picture = apptest::imageBytes(64, 48, "JPEG");
    std::filesystem::create_directories(ann.home->path() / "Pictures");
    std::ofstream(ann.home->path() / "Pictures" / "harbour.jpeg", std::ios::binary).write(picture.constData(), picture.size());
    const auto document = ann.home->path() / "Documents" / "minutes.pdf";
    std::filesystem::create_directories(document.parent_path());
    const std::string documentText = "%PDF-1.4\n" + std::string(40000, 'm') + "\n%%EOF\n";
    std::ofstream(document, std::ios::binary) << documentText;
    ASSERT_TRUE(waitFor([&] {
        auto annOn = pbx->prosody().clientSessions("ann"), benOn = pbx->prosody().clientSessions("ben");
        return annOn && !annOn->empty() && benOn && !benOn->empty();
    }, 90s)) << pbx->prosody().logTail(20);

    apptest::writeFlagFile(ann.flags() / "go-attach", document.string());
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ann.flags() / "voice"); }, 120s))
        << "partner " << flag(ann, "partner") << ", picture " << flag(ann, "picture") << "\n" << logTail(ann);
    EXPECT_EQ(flag(ann, "partner"), "ben@localhost");
    EXPECT_EQ(flag(ann, "picture"), "harbour.jpeg");
    ASSERT_TRUE(waitFor([&] {
        const auto names = flag(ben, "attachments");
        return names.find("harbour.jpeg") != std::string::npos && names.find("minutes.pdf") != std::string::npos &&
               names.find(".caf") != std::string::npos;
    }, 90s)) << "Ben received: " << flag(ben, "attachments") << "\n" << logTail(ben);

    apptest::writeFlagFile(ben.flags() / "go-open");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ben.flags() / "picture"); }, 60s)) << logTail(ben);
    EXPECT_EQ(flag(ben, "picture"), "picture 64x48");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ben.flags() / "document"); }, 60s))
        << "handed: " << flag(ben, "handed") << "\n" << logTail(ben);
    EXPECT_EQ(flag(ben, "document-open"), "") << "the document went to the desktop before Ben chose Open";
    // The desktop got a private copy in the program's own folder, decrypted as Ann sent it.
    const std::filesystem::path handed = flag(ben, "handed");
    EXPECT_EQ(handed.filename(), "minutes.pdf");
    EXPECT_EQ(handed.string().rfind((ben.home->path() / "cache").string(), 0), 0u) << handed;
    EXPECT_EQ(apptest::readFlagFile(handed), documentText);
    std::error_code error;
    EXPECT_EQ(std::filesystem::status(handed, error).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The voice message plays: the sound server hears Ann's tone.
    const auto heard = desktop->path() / "heard.raw";
    auto recorder = pulse->recordSink(heard);
    ASSERT_TRUE(recorder) << recorder.error();
    std::this_thread::sleep_for(300ms);  // the recorder is listening
    apptest::writeFlagFile(ben.flags() / "go-play");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ben.flags() / "voice"); }, 60s)) << logTail(ben);
    const auto playing = flag(ben, "voice");
    EXPECT_TRUE(playing == "voice playing 0:02" || playing == "voice playing 0:03" || playing == "voice playing 0:04")
        << playing;
    std::this_thread::sleep_for(2500ms);
    (*recorder)->stop();
    const auto bytes = apptest::readFlagFile(heard);
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        loudest = std::max(loudest, std::abs(static_cast<int>(static_cast<std::int16_t>(
                                        static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)))));
    EXPECT_GT(loudest, 2000) << bytes.size() << " bytes heard";
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = apptest::runAsLocalPbxProgram(argc, argv)) return *status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
