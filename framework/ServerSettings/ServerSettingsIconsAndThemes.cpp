// The icon and theme keys of a synchronisation run.
#include "../UserDefaults/FrameworkLog.h"
#include "framework/Icons/IconInfo.h"
#include "framework/ServerSettings/ServerSettingReaders.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

namespace {

// Blanks and tabs only; line breaks stay.
std::string trimmedBlanks(const std::string& text) {
    // Trimming turns " * " into "*", which the later comparison with "*" needs.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Takes the preferred icon and the offered icons from the settings, independently of each other.
// Without a preferred key, or with a name IconInfo does not know, the stored icon stays as it is;
// without an availableIcons key the stored offer is replaced by the empty one.
void ServerSettingsManager::updateIconInfos(const std::vector<velisto::ProvisionSettingResponseDTO>& settingList) {
    auto& log = detail::frameworkLog();
    log.info("makeAlternativAppIconPage");
    if (auto preferred = value(VelistoFavoritenKey::preferedIcon, settingList)) {
        if (auto found = IconInfo::icon(*preferred)) {
            // The primary icon has no name and is therefore stored again on
            // every run that names it.
            if (found->iconName && *found->iconName == defaults().appIcon.wrappedValue().iconName) {
                log.info("makeAlternativAppIconPage keep");
            } else {
                log.info("makeAlternativAppIconPage upadte");
                // An icon without a name is stored under the empty string.
                defaults().appIcon.setWrappedValue(PreferedIcon{found->iconName.value_or(std::string()), false});
            }
        }
    }
    if (auto available = value(VelistoFavoritenKey::availableIcons, settingList)) {
        if (*available == "*") {
            defaults().iconInfo.setWrappedValue(PersistantIconInfo::all());
        } else {
            defaults().iconInfo.setWrappedValue(PersistantIconInfo{false, parseSettingList(*available)});
        }
    } else {
        defaults().iconInfo.setWrappedValue(PersistantIconInfo::empty());
    }
}

// Selects the preferred theme if it is known and differs from the current one, then stores the
// offered themes. The completion is called on either path: before this method returns when no
// theme changes, otherwise from the work given to onBackground. It is called without a null check,
// so it must not be empty.
void ServerSettingsManager::updateThemeInfos(const std::vector<velisto::ProvisionSettingResponseDTO>& settingList,
                                             std::function<void()> completion) {
    // The settings are copied and self is held because this may run after the caller has returned.
    auto storeOffer = [self = shared_from_this(), settingList] {
        if (auto available = value(VelistoFavoritenKey::availableThemes, settingList)) {
            const std::string offered = trimmedBlanks(*available);
            detail::frameworkLog().info("Value from server: -" + offered + "-");
            if (offered == "*") {
                self->defaults().themeInfo.setWrappedValue(PersistantThemeInfo::all());
            } else {
                self->defaults().themeInfo.setWrappedValue(PersistantThemeInfo{false, parseSettingList(offered)});
            }
        } else {
            self->defaults().themeInfo.setWrappedValue(PersistantThemeInfo::empty());
        }
    };

    ThemeRef preferred;
    if (auto id = value(VelistoFavoritenKey::preferedTheme, settingList)) {
        // Comparing ids keeps a run from selecting the current theme again.
        if (auto found = themes().theme(*id); found && found->id != themes().current()->id) preferred = found;
    }
    if (!preferred) {
        storeOffer();
        completion();
        return;
    }
    // The theme changes on the main thread; the run goes on afterwards on
    // the shared queue.
    environment_.onMain([self = shared_from_this(), preferred, storeOffer, completion = std::move(completion)] {
        self->themes().select(preferred);
        // Nested so that the offer is stored only after the selection, and the caller's further
        // work stays off the main thread.
        self->environment_.onBackground([storeOffer, completion] {
            storeOffer();
            completion();
        });
    });
}

}  // namespace framework
