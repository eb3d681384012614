#pragma once
// One contact: its names, its numbers (a click dials, the row's menu copies
// the number as stored), its address, its chat (address and the
// end-to-end-encryption switch) when it has a conversation, and the link to
// its history. The edit button opens the contact editor: a favourite is
// edited, any other contact becomes a new favourite with its numbers.
//
// The chat section also counts the partner's devices (the row opens their
// list) and shows both directions of the presence subscription: a click
// asks the partner (outgoing) or accepts the partner's request (incoming).
// Devices and roster entry are read off the main thread and shown on it;
// the first empty device list asks the servers once. The refresh command
// (and "forceRescan") reads the devices anew.
//
// - The encryption switch and the menu's "toggleChatEncryption" take one
//   path: flip the wish, store the conversation; a failed store flips it
//   back, so the screen never shows a setting that is not stored.
// - The contact's kind is named above the title while the setting
//   "showContactType" is on.
// - After the editor saved, the screen shows the favourite as stored.
// Main thread.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Models/PersonalTimeline.h"
#include "app/ViewController/CommandValidation.h"
#include "DazErerKit/DeviceInfo.h"
#include "DazErerKit/Models.h"
#include "app/ViewController/Kontakte/View/ContactChatServices.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactShortcuts.h"
#include "app/ViewController/QVRViewController.h"
#include "framework/DazErer/UserConversation.h"

class QToolButton;

namespace app {

class NavigationCoordinator;

struct ContactDetailServices {
    // Places a call to the number, on behalf of the screen.
    std::function<void(const std::string& number, QWidget* from)> dial;
    // Puts the text on the desktop clipboard.
    std::function<void(const std::string& text)> copy;
    // Stores the conversation's settings; false when that failed.
    std::function<bool(framework::UserConversationModel& conversation)> storeConversation;
    // The timeline of a favourite just saved (by its identifier).
    std::function<PersonalTimeline::Ptr(const framework::VelistoFavorit::Ptr& favorit)> timelineForFavorit;
    // Whether the contact's kind is named (the user's setting).
    std::function<bool()> showContactType;
    // The edition leaves chat encryption out.
    std::function<bool()> chatEncryptionDisabled;
    FavoritStore favorites;
    ContactChatServices chat;
    // The assistant's voice shortcuts (the desktop: none).
    std::shared_ptr<VoiceShortcutCentre> shortcuts;
    // The program's name in the contact request the partner receives.
    std::function<std::string()> applicationName;
    // The program's, over the shared service objects.
    static ContactDetailServices program();
    // The program's, with the chat parts over the chat service `chatService`
    // answers at each call, and favourites saved and looked up through
    // `manager` (none: the shared one).
    static ContactDetailServices over(std::function<std::shared_ptr<VelistoMessageHandler>()> chatService,
                                      std::shared_ptr<QVServiceManager> manager);
};

class ContactDetailTableViewController : public QVRViewController,
                                         public ContactEditTableViewControllerDelegate,
                                         public CommandValidation {
    Q_OBJECT
public:
    using LegacyState = framework::UserConversationModel::LegacyDetectionState;
    using Subscription = dazererkit::RosterDataModel::SubscriptionType;

    ContactDetailTableViewController(PersonalTimeline::Ptr timeline,
                                     std::shared_ptr<NavigationCoordinator> navigationCoordinator,
                                     ContactDetailServices services = ContactDetailServices::program(),
                                     QWidget* parent = nullptr);

    const PersonalTimeline::Ptr& timeline() const { return timeline_; }
    qvrsimpleui::QVSimpleTableViewController* table() const { return table_; }
    QToolButton* editButton() const { return editButton_; }

    // Rebuilds the prompt and every section (the one place content changes).
    void reloadTable(std::optional<LegacyState> legacyState);
    std::optional<LegacyState> currentLegacyState() const;
    static qvrsimpleui::QVSimpleTableViewSection::Ptr nameSection(const framework::Contact& contact);
    qvrsimpleui::QVSimpleTableViewSection::Ptr numbersSection();
    qvrsimpleui::QVSimpleTableViewSection::Ptr addressSection() const;
    qvrsimpleui::QVSimpleTableViewSection::Ptr chatSection(const TimelineConversationRef& conversation,
                                                           std::optional<LegacyState> legacyState);
    // None without a navigation coordinator.
    qvrsimpleui::QVSimpleTableViewSection::Ptr historySection();
    // None or one: the voice shortcuts of the contact's numbers.
    qvrsimpleui::SectionList voiceShortcutSections() const;
    const std::vector<SiriShortcut>& shortcutsInfo() const { return shortcutsInfo_; }

    void showContactEditViewController();
    void updateRightBarButton();
    // Flips the encryption wish and stores it; a failed store flips it back.
    void toggleChatEncryption();
    // Reads the partner's devices and roster entry off the main thread, then
    // shows them; with `rescanIfEmpty` an empty device list asks the servers.
    void loadIdentityKeys(bool rescanIfEmpty);
    // Asks the servers for the partner's devices, then reads them again.
    void forceRescan();
    const std::optional<std::vector<dazererkit::DeviceInfo>>& identityKeys() const { return identityKeys_; }

    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;
    // The encryption command's check mark: on while the conversation
    // encrypts.
    std::optional<bool> commandState(const std::string& action) const override;

    // ContactEditTableViewControllerDelegate
    void contactEditTableViewController(ContactEditTableViewController& editor,
                                        const framework::VelistoFavorit::Ptr& didSave) override;

protected:
    void viewDidLoad() override;

private:
    void dial(const framework::PhoneNumber::Ptr& number);
    void observeLegacyState();
    qvrsimpleui::QVSimpleTableViewRow::Ptr devicesRow(const TimelineConversationRef& conversation);
    qvrsimpleui::QVSimpleTableViewRow::Ptr subscriptionRow(bool incoming, const std::string& user);
    void acceptSubscription(const std::string& user, QWidget* cell);
    void requestSubscription(const std::string& user);
    // Runs after the roster step has had its second, while the screen lives.
    void reloadLater();

    PersonalTimeline::Ptr timeline_;
    std::shared_ptr<NavigationCoordinator> navigationCoordinator_;
    ContactDetailServices services_;
    qvrsimpleui::QVSimpleTableViewController* table_;
    QToolButton* editButton_ = nullptr;
    platform::Cancellable legacyObservation_;
    std::optional<std::vector<dazererkit::DeviceInfo>> identityKeys_;
    std::vector<SiriShortcut> shortcutsInfo_;
    void loadShortcuts();
    // The partner's subscription kinds as last read (empty: no entry).
    std::vector<Subscription> subscriptions_;
};

}  // namespace app
