#pragma once
// One key of the speed-dial grid as the grid, its cells and its list model
// read it: caption, numbers, avatar, live phone state and presence, and the
// activity that opens the key's contact in a window of its own. The
// framework key is adapted by KurzwahlKeyItem, which computes every value
// when it is read (nothing is cached in the key).
//
// The scope buttons of the grid's search bar are KurwahlFilter.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DazErerKit/PEPState.h"
#include "app/Models/Anruf/SIPPhoneState.h"
#include "framework/Avatar/AvatarDataSource.h"
#include "framework/Contacts/Kurzwahl.h"
#include "platform/CurrentValueSubject.h"
#include "uikit/WindowScene.h"

namespace app {

class KurzwahlItemProtocol {
public:
    virtual ~KurzwahlItemProtocol() = default;
    virtual framework::AvatarDataSourceRef avatarViewDataSource() const = 0;
    virtual std::string name() const = 0;
    virtual std::string displayName() const = 0;
    virtual std::string uniqueIdentifier() const = 0;
    virtual std::optional<platform::CurrentValueSubject<dazererkit::PEPState>> pepStatePublisher() const = 0;
    virtual SIPPhoneState phoneState() const = 0;
    virtual std::string number() const = 0;
    virtual std::optional<std::string> estimatedFullNumber() const = 0;
    virtual uikit::UserActivity openDetailUserActivity() const = 0;
    virtual bool dialNow() const = 0;
    // The framework key behind the item, when there is one.
    virtual framework::Kurzwahl::Ptr kurzwahl() const { return nullptr; }
};
using KurzwahlItemRef = std::shared_ptr<const KurzwahlItemProtocol>;

// Where the adapted keys read their live values; the program's managers by
// default (see programKurzwahlItemSources()).
struct KurzwahlItemSources {
    std::function<bool()> isSIPActive;
    std::function<SIPPhoneState(const std::string& number)> phoneState;
    std::function<std::optional<platform::CurrentValueSubject<dazererkit::PEPState>>(const std::string& user)>
        pepStatePublisher;
    std::function<dazererkit::PEPState(const std::string& user)> pepState;
    std::function<framework::AvatarDataSourceRef(const framework::Kurzwahl::Ptr& key, bool withPresence)> avatar;
};
KurzwahlItemSources programKurzwahlItemSources();

// A framework key as a grid item.
class KurzwahlKeyItem final : public KurzwahlItemProtocol {
public:
    KurzwahlKeyItem(framework::Kurzwahl::Ptr key, std::shared_ptr<const KurzwahlItemSources> sources);

    framework::AvatarDataSourceRef avatarViewDataSource() const override;
    std::string name() const override { return key_->name(); }
    std::string displayName() const override { return key_->displayName(); }
    std::string uniqueIdentifier() const override { return key_->uniqueIdentifier(); }
    std::optional<platform::CurrentValueSubject<dazererkit::PEPState>> pepStatePublisher() const override;
    SIPPhoneState phoneState() const override;
    std::string number() const override { return key_->number(); }
    std::optional<std::string> estimatedFullNumber() const override;
    uikit::UserActivity openDetailUserActivity() const override;
    bool dialNow() const override { return key_->dialNow; }
    framework::Kurzwahl::Ptr kurzwahl() const override { return key_; }

    // The chat presence of the key's user (unknown without one).
    dazererkit::PEPState presence() const;

private:
    framework::Kurzwahl::Ptr key_;
    std::shared_ptr<const KurzwahlItemSources> sources_;
};

// A key whose number is a feature code ("*21") shows its phone state only.
bool kurzwahlAvatarShowsPresence(const std::string& number);

enum class KurwahlFilter { all, inCall, away, available };
inline constexpr std::array<KurwahlFilter, 4> kKurwahlFilterAllCases{KurwahlFilter::all, KurwahlFilter::inCall,
                                                                     KurwahlFilter::away, KurwahlFilter::available};
// The scope button's title.
std::string title(KurwahlFilter filter);

}  // namespace app
