/*
 * Turns a framework speed-dial key into the values a grid item is read by. Live state and avatars
 * come through a shared table of source functions, which programKurzwahlItemSources() fills from
 * the program's managers. A function in that table may be empty; the accessors check for this and
 * fall back to a neutral value, so an item also works where a source is not supplied.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlItemProtocol.h"

#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Service/PEPStateManager.h"
#include "app/ViewController/ContactUserActivity.h"
#include "app/Views/ContactAvatarViewDataSource.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"

namespace app {

KurzwahlItemSources programKurzwahlItemSources() {
    KurzwahlItemSources s;
    s.isSIPActive = [] { return framework::QZKeychain::shared().ipTelephonyActiveMac(); };
    s.phoneState = [](const std::string& number) {
        auto manager = SIPPhoneStateManager::shared();
        // With no manager there is nobody to ask, so the number counts as alien, the same answer
        // phoneState() gives while IP telephony is off.
        return manager ? manager->value(number) : SIPPhoneState::alien;
    };
    s.pepStatePublisher =
        [](const std::string& user) -> std::optional<platform::CurrentValueSubject<dazererkit::PEPState>> {
        return PEPStateManager::shared().publisher(user);
    };
    s.pepState = [](const std::string& user) { return PEPStateManager::shared().pepState(user); };
    s.avatar = [](const framework::Kurzwahl::Ptr& key, bool withPresence) -> framework::AvatarDataSourceRef {
        using Kind = ContactAvatarViewDataSource::OnlineStateType;
        return ContactAvatarViewDataSource::make(
            key, withPresence ? std::vector<Kind>{Kind::pep, Kind::phone} : std::vector<Kind>{Kind::phone});
    };
    return s;
}

// Looks at the first character only: "*21" gives false, "21*" gives true. An empty number gives
// true, and testing it first keeps front() off an empty string.
bool kurzwahlAvatarShowsPresence(const std::string& number) { return number.empty() || number.front() != '*'; }

// Both pointers must be non-null: the accessors dereference them unchecked. The list model skips
// null keys and replaces missing sources before it builds items.
KurzwahlKeyItem::KurzwahlKeyItem(framework::Kurzwahl::Ptr key, std::shared_ptr<const KurzwahlItemSources> sources)
    : key_(std::move(key)), sources_(std::move(sources)) {}

framework::AvatarDataSourceRef KurzwahlKeyItem::avatarViewDataSource() const {
    return sources_->avatar ? sources_->avatar(key_, kurzwahlAvatarShowsPresence(key_->number())) : nullptr;
}

std::optional<platform::CurrentValueSubject<dazererkit::PEPState>> KurzwahlKeyItem::pepStatePublisher() const {
    auto user = key_->imUser();
    // No publisher means there is nothing to subscribe to: either the key has no chat user or no
    // source was supplied.
    if (!user || !sources_->pepStatePublisher) return std::nullopt;
    return sources_->pepStatePublisher(*user);
}

dazererkit::PEPState KurzwahlKeyItem::presence() const {
    auto user = key_->imUser();
    if (!user || !sources_->pepState) return {};
    return sources_->pepState(*user);
}

SIPPhoneState KurzwahlKeyItem::phoneState() const {
    // The order matters: the telephony switch is asked on each read, and the number is looked up
    // only while it is on.
    if (!sources_->isSIPActive || !sources_->isSIPActive() || !sources_->phoneState) return SIPPhoneState::alien;
    return sources_->phoneState(key_->number());
}

std::optional<std::string> KurzwahlKeyItem::estimatedFullNumber() const {
    // The server sends an empty text where it knows no full number.
    auto full = key_->estimatedFullNumber();
    if (full && full->empty()) return std::nullopt;
    return full;
}

uikit::UserActivity KurzwahlKeyItem::openDetailUserActivity() const { return app::openDetailUserActivity(*key_); }

std::string title(KurwahlFilter filter) {
    using framework::L10n;
    switch (filter) {
        case KurwahlFilter::all: return L10n::all();
        case KurwahlFilter::inCall: return L10n::imgespraech();
        case KurwahlFilter::away: return L10n::imStatusAway();
        case KurwahlFilter::available: return L10n::available();
    }
    // Reached only by a value outside the four enumerators; it yields an empty title.
    return {};
}

}  // namespace app
