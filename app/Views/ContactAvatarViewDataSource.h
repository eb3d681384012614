#pragma once
// What an avatar view shows for one contact: its picture (decided once, at
// creation), its initials, and a live state that combines the contact's
// SIP phone state (busy lamp), the phone state it publishes in chat and its
// chat presence.
//
// - The SIP state follows the shortest of the contact's comparable numbers
//   (taken again when the internal-number limit changes);
//   without a number it is alien (a user of no known phone).
// - Only the `phone` state kind brings the phone states in; without it the
//   avatar is offline while the chat presence is still passed on.
// - Every source is received on the main queue before the state is
//   recomputed, so the three values are only ever touched there. Releasing
//   the data source ends its subscriptions.
// Made and read on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DazErerKit/PEPState.h"
#include "app/Models/Anruf/SIPPhoneState.h"
#include "framework/Avatar/AvatarDataSource.h"
#include "framework/Contacts/Contact.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace app {

class ContactAvatarViewDataSource final : public framework::AvatarDataSource,
                                          public std::enable_shared_from_this<ContactAvatarViewDataSource> {
public:
    enum class OnlineStateType { phone, pep };

    // The sources; programSources() reads the program's settings and managers.
    struct Sources {
        std::function<bool()> showImageInAvatar;
        std::function<bool()> extendedImageMapping;
        // The picture of the first address-book contact that matches.
        std::function<framework::ImageRef(framework::Contact&)> addressBookImage;
        std::function<SIPPhoneState(const std::string& handle)> sipState;
        std::function<platform::Publisher<SIPPhoneState>(const std::string& handle)> sipStatePublisher;
        std::function<platform::Publisher<dazererkit::PEPState>(const std::string& user)> pepStatePublisher;
        std::function<platform::Publisher<dazererkit::PEPPhoneState>(const std::string& user)> pepPhoneStatePublisher;
        // Sent when the rule that makes a number's comparable forms changes
        // (the internal-number limit): the SIP state then follows the
        // contact's shortest form anew.
        std::function<platform::Publisher<std::int64_t>()> numberRuleChanges;
        // Calls back on the main thread once the number normaliser's
        // library is built: a form asked before then was the number as
        // written, and the SIP state then follows anew.
        std::function<platform::Cancellable(std::function<void()>)> numberLibraryBuilt;
        static Sources programSources();
    };

    static std::shared_ptr<ContactAvatarViewDataSource> make(std::shared_ptr<framework::Contact> contact,
                                                             std::vector<OnlineStateType> stateTypes,
                                                             Sources sources = Sources::programSources());
    ContactAvatarViewDataSource(std::shared_ptr<framework::Contact> contact, std::vector<OnlineStateType> stateTypes);

    framework::ImageRef avatarImage() const override { return image_; }
    std::optional<std::string> initials() const override { return contact_->initials(); }
    platform::CurrentValueSubject<framework::AvatarStateInfo> statePublisher() const override { return statePublisher_; }

    // The combination of the last values received.
    framework::AvatarStateInfo makeAvatarStateInfo() const;

private:
    void setUp(const Sources& sources);
    void recompute() { statePublisher_.send(makeAvatarStateInfo()); }
    // Follows the SIP state of the contact's shortest comparable number as
    // the rule makes it now; keeps the subscription when that is unchanged.
    void followPhoneState();

    std::shared_ptr<framework::Contact> contact_;
    std::vector<OnlineStateType> stateTypes_;
    framework::ImageRef image_;
    platform::CurrentValueSubject<framework::AvatarStateInfo> statePublisher_{framework::AvatarStateInfo::empty()};
    std::function<SIPPhoneState(const std::string& handle)> sipStateSource_;
    std::function<platform::Publisher<SIPPhoneState>(const std::string& handle)> sipStatePublisherSource_;
    std::optional<std::string> followedHandle_;
    std::uint64_t followedGeneration_ = 0;
    platform::Cancellable sipStateCancellableToken_;
    platform::Cancellable numberRuleCancellableToken_;
    platform::Cancellable numberLibraryCancellableToken_;
    platform::Cancellable pepStateCancellableToken_;
    platform::Cancellable pepPhoneStateCancellableToken_;
    std::optional<dazererkit::PEPPhoneState> pepPhoneState_;
    std::optional<SIPPhoneState> sipState_;
    std::optional<dazererkit::PEPState> pepState_;
};

}  // namespace app
