/*
 * Merges a contact's SIP state, chat phone state and chat presence into one avatar state and sends
 * it on whenever one of them arrives. The object is built by make, which then runs setUp to choose
 * the picture and subscribe to the sources. Each value is stored on the main queue and followed by
 * recompute, which works from the last value of every source. followPhoneState picks the number
 * whose SIP state counts and swaps the subscription when that number changes. The callbacks hold
 * the object weakly, so a subscription does not keep it alive.
 */
#include "app/Views/ContactAvatarViewDataSource.h"

#include <algorithm>

#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Service/PEPStateManager.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

using framework::AvatarStateInfo;
using AvatarState = AvatarStateInfo::AvatarState;

// The shared settings and managers are looked up when a function is called, not when the set is
// built.
ContactAvatarViewDataSource::Sources ContactAvatarViewDataSource::Sources::programSources() {
    Sources s;
    s.showImageInAvatar = [] { return framework::SharedDefaults::shared().showImageInAvatar.wrappedValue(); };
    s.extendedImageMapping = [] { return framework::SharedDefaults::shared().extendedImageMapping.wrappedValue(); };
    s.addressBookImage = [](framework::Contact& contact) -> framework::ImageRef {
        auto found = framework::ContactMappingService::shared().contacts(
            &contact, framework::allContactTypes(framework::ContactTypes::localContact));
        // Only the first match counts: if it has no picture the result is null, even if a later
        // match has one.
        if (found.empty() || !found.front()) return nullptr;
        auto picture = found.front()->image();
        if (!picture) return nullptr;
        return std::make_shared<const framework::ImageData>(framework::ImageData{*picture, {}});
    };
    s.sipState = [](const std::string& handle) {
        auto manager = SIPPhoneStateManager::shared();
        // Without a phone manager every number counts as alien, and the publisher below is a
        // default one.
        return manager ? manager->value(handle) : SIPPhoneState::alien;
    };
    s.sipStatePublisher = [](const std::string& handle) {
        auto manager = SIPPhoneStateManager::shared();
        return manager ? manager->publisher(handle) : platform::Publisher<SIPPhoneState>();
    };
    s.pepStatePublisher = [](const std::string& user) {
        return PEPStateManager::shared().publisher(user).publisher();
    };
    s.numberRuleChanges = [] {
        return framework::ContactMappingService::shared().maximumLenghtOfInternalNumbersPublisher();
    };
    s.pepPhoneStatePublisher = [](const std::string& user) {
        return PEPStateManager::shared().phoneStatePublisher(user).publisher();
    };
    s.numberLibraryBuilt = [](std::function<void()> then) {
        return platform::NotificationCenter::defaultCenter().addObserver(
            framework::NumberFormatter::kDidBuildLibrary, [then = std::move(then)](const platform::Notification&) { then(); });
    };
    return s;
}

std::shared_ptr<ContactAvatarViewDataSource> ContactAvatarViewDataSource::make(
    std::shared_ptr<framework::Contact> contact, std::vector<OnlineStateType> stateTypes, Sources sources) {
    // Setup is a second step because weak_from_this is empty until a shared_ptr owns the object.
    // Run from the constructor, it would give the callbacks weak pointers that never lock.
    auto made = std::make_shared<ContactAvatarViewDataSource>(std::move(contact), std::move(stateTypes));
    made->setUp(sources);
    return made;
}

ContactAvatarViewDataSource::ContactAvatarViewDataSource(std::shared_ptr<framework::Contact> contact,
                                                         std::vector<OnlineStateType> stateTypes)
    : contact_(std::move(contact)), stateTypes_(std::move(stateTypes)) {}

void ContactAvatarViewDataSource::setUp(const Sources& sources) {
    // The contact's own picture comes first. The address book is asked only if there is none and
    // the extended mapping is switched on too. With pictures switched off, image_ stays null.
    if (sources.showImageInAvatar && sources.showImageInAvatar()) {
        if (auto picture = contact_->image())
            image_ = std::make_shared<const framework::ImageData>(framework::ImageData{*picture, {}});
        else if (sources.extendedImageMapping && sources.extendedImageMapping() && sources.addressBookImage)
            image_ = sources.addressBookImage(*contact_);
    }

    std::weak_ptr<ContactAvatarViewDataSource> weak = weak_from_this();
    // Values may be sent on any thread: each is applied on the main queue,
    // where the other two live.
    auto onMain = [weak](auto apply) {
        return [weak, apply](const auto& value) {
            // The value is copied into the queued block, since the reference is good only during
            // the call. If the data source is gone when the block runs, the value is dropped.
            platform::MainQueue::async([weak, apply, value] {
                if (auto self = weak.lock()) {
                    apply(*self, value);
                    self->recompute();
                }
            });
        };
    };

    // These two are kept as members because followPhoneState needs them again whenever the number
    // rules change; they must be set before its first call.
    sipStateSource_ = sources.sipState;
    sipStatePublisherSource_ = sources.sipStatePublisher;
    followPhoneState();
    // The contact's comparable numbers follow the internal-number limit,
    // which the PBX's settings may change after the avatar was made (at the
    // first start the speed dial is drawn under the default limit, when
    // "202" is not yet internal).
    if (sources.numberRuleChanges)
        numberRuleCancellableToken_ = sources.numberRuleChanges().subscribe(
            onMain([](ContactAvatarViewDataSource& self, std::int64_t) { self.followPhoneState(); }));
    if (sources.numberLibraryBuilt)
        numberLibraryCancellableToken_ = sources.numberLibraryBuilt([weak] {
            // Already on the main thread here, so the detour by the queue is not needed.
            if (auto self = weak.lock()) {
                self->followPhoneState();
                self->recompute();
            }
        });

    // A contact without a chat user gets no chat subscriptions: pepState_ and pepPhoneState_ stay
    // empty and the SIP state decides alone.
    if (auto user = contact_->imUser()) {
        if (sources.pepStatePublisher)
            pepStateCancellableToken_ = sources.pepStatePublisher(*user).subscribe(
                onMain([](ContactAvatarViewDataSource& self, const dazererkit::PEPState& state) {
                    self.pepState_ = state;
                }));
        if (sources.pepPhoneStatePublisher)
            pepPhoneStateCancellableToken_ = sources.pepPhoneStatePublisher(*user).subscribe(
                onMain([](ContactAvatarViewDataSource& self, dazererkit::PEPPhoneState state) {
                    self.pepPhoneState_ = state;
                }));
    }
}

void ContactAvatarViewDataSource::followPhoneState() {
    // An empty number (a key saved without one) has no phone state.
    std::vector<std::string> handles;
    for (const auto& handle : contact_->allCompareHandles())
        if (!handle.empty()) handles.push_back(handle);
    // Shortest first, so "202" is preferred to "+4930555202". The stable sort keeps the contact's
    // own order among numbers of equal length, so a tie is settled the same way each time.
    std::stable_sort(handles.begin(), handles.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::optional<std::string> wanted;
    if (!handles.empty() && sipStatePublisherSource_) wanted = handles.front();
    // The test of sipState_ lets the first call through: for a contact without numbers, wanted and
    // followedHandle_ are both empty from the start, yet the state still has to become alien.
    if (sipState_ && wanted == followedHandle_) return;
    followedHandle_ = wanted;
    sipStateCancellableToken_.cancel();
    if (!wanted) {
        sipState_ = SIPPhoneState::alien;
        recompute();
        return;
    }
    // The present state is read and sent before subscribing, so the avatar does not go on showing
    // the previous number's state until a first value is published.
    sipState_ = sipStateSource_ ? sipStateSource_(*wanted) : SIPPhoneState::alien;
    recompute();
    // A value of the number followed before, still on its way, is dropped.
    const auto generation = ++followedGeneration_;
    std::weak_ptr<ContactAvatarViewDataSource> weak = weak_from_this();
    sipStateCancellableToken_ = sipStatePublisherSource_(*wanted).subscribe([weak, generation](const SIPPhoneState& state) {
        platform::MainQueue::async([weak, generation, state] {
            // The number is compared when the block runs, not when the value is sent, as the
            // followed number may change while the block is waiting in the queue.
            if (auto self = weak.lock(); self && self->followedGeneration_ == generation) {
                self->sipState_ = state;
                self->recompute();
            }
        });
    });
}

AvatarStateInfo ContactAvatarViewDataSource::makeAvatarStateInfo() const {
    const bool phone = std::find(stateTypes_.begin(), stateTypes_.end(), OnlineStateType::phone) != stateTypes_.end();
    // Without the phone kind, or before any SIP state is known, the phone counts as offline. The
    // chat phone state is left out under the same kind.
    const SIPPhoneState sip = phone && sipState_ ? *sipState_ : SIPPhoneState::offline;
    const std::optional<dazererkit::PEPPhoneState> chatPhone = phone ? pepPhoneState_ : std::nullopt;
    AvatarState state = AvatarState::offline;
    // A call reported by either source wins over all else: a SIP state of ringing with a chat
    // state of call gives onPhone. In other cases the SIP state alone decides.
    if (sip == SIPPhoneState::unavailable || chatPhone == dazererkit::PEPPhoneState::call) {
        state = AvatarState::onPhone;
    } else {
        switch (sip) {
            case SIPPhoneState::ringing: state = AvatarState::ringing; break;
            case SIPPhoneState::offline: state = AvatarState::offline; break;
            case SIPPhoneState::alien: state = AvatarState::alienUser; break;
            case SIPPhoneState::available: state = AvatarState::available; break;
            case SIPPhoneState::unavailable: state = AvatarState::onPhone; break;
        }
    }
    // Until a presence has arrived, a default PEPState is passed on in its place.
    return AvatarStateInfo::from(state, pepState_.value_or(dazererkit::PEPState{}));
}

}  // namespace app
