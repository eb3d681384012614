#include "app/Views/ContactAvatarViewDataSource.h"

#include <algorithm>

#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Service/PEPStateManager.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

using framework::AvatarStateInfo;
using AvatarState = AvatarStateInfo::AvatarState;

ContactAvatarViewDataSource::Sources ContactAvatarViewDataSource::Sources::programSources() {
    Sources s;
    s.showImageInAvatar = [] { return framework::SharedDefaults::shared().showImageInAvatar.wrappedValue(); };
    s.extendedImageMapping = [] { return framework::SharedDefaults::shared().extendedImageMapping.wrappedValue(); };
    s.addressBookImage = [](framework::Contact& contact) -> framework::ImageRef {
        auto found = framework::ContactMappingService::shared().contacts(
            &contact, framework::allContactTypes(framework::ContactTypes::localContact));
        if (found.empty() || !found.front()) return nullptr;
        auto picture = found.front()->image();
        if (!picture) return nullptr;
        return std::make_shared<const framework::ImageData>(framework::ImageData{*picture, {}});
    };
    s.sipState = [](const std::string& handle) {
        auto manager = SIPPhoneStateManager::shared();
        return manager ? manager->value(handle) : SIPPhoneState::alien;
    };
    s.sipStatePublisher = [](const std::string& handle) {
        auto manager = SIPPhoneStateManager::shared();
        return manager ? manager->publisher(handle) : platform::Publisher<SIPPhoneState>();
    };
    s.pepStatePublisher = [](const std::string& user) {
        return PEPStateManager::shared().publisher(user).publisher();
    };
    s.pepPhoneStatePublisher = [](const std::string& user) {
        return PEPStateManager::shared().phoneStatePublisher(user).publisher();
    };
    return s;
}

std::shared_ptr<ContactAvatarViewDataSource> ContactAvatarViewDataSource::make(
    std::shared_ptr<framework::Contact> contact, std::vector<OnlineStateType> stateTypes, Sources sources) {
    auto made = std::make_shared<ContactAvatarViewDataSource>(std::move(contact), std::move(stateTypes));
    made->setUp(sources);
    return made;
}

ContactAvatarViewDataSource::ContactAvatarViewDataSource(std::shared_ptr<framework::Contact> contact,
                                                         std::vector<OnlineStateType> stateTypes)
    : contact_(std::move(contact)), stateTypes_(std::move(stateTypes)) {}

void ContactAvatarViewDataSource::setUp(const Sources& sources) {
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
            platform::MainQueue::async([weak, apply, value] {
                if (auto self = weak.lock()) {
                    apply(*self, value);
                    self->recompute();
                }
            });
        };
    };

    const auto compareHandles = contact_->allCompareHandles();
    // An empty number (a key saved without one) has no phone state.
    std::vector<std::string> handles;
    for (const auto& handle : compareHandles)
        if (!handle.empty()) handles.push_back(handle);
    std::stable_sort(handles.begin(), handles.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    if (!handles.empty() && sources.sipStatePublisher) {
        const std::string& first = handles.front();
        sipState_ = sources.sipState ? sources.sipState(first) : SIPPhoneState::alien;
        recompute();
        sipStateCancellableToken_ = sources.sipStatePublisher(first).subscribe(
            onMain([](ContactAvatarViewDataSource& self, SIPPhoneState state) { self.sipState_ = state; }));
    } else {
        sipState_ = SIPPhoneState::alien;
        recompute();
    }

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

AvatarStateInfo ContactAvatarViewDataSource::makeAvatarStateInfo() const {
    const bool phone = std::find(stateTypes_.begin(), stateTypes_.end(), OnlineStateType::phone) != stateTypes_.end();
    const SIPPhoneState sip = phone && sipState_ ? *sipState_ : SIPPhoneState::offline;
    const std::optional<dazererkit::PEPPhoneState> chatPhone = phone ? pepPhoneState_ : std::nullopt;
    AvatarState state = AvatarState::offline;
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
    return AvatarStateInfo::from(state, pepState_.value_or(dazererkit::PEPState{}));
}

}  // namespace app
