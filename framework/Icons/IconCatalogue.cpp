#include "framework/Icons/IconInfo.h"

namespace framework {

// Edition data: the product's icon, its preview variant and the icons of
// the white-label editions. The product's icon carries the name of the
// edition's default icon file, so the primary icon can be offered through it.
const std::vector<IconInfo>& IconInfo::allCases() {
    static const auto* catalogue = new std::vector<IconInfo>{
        {"AppIcon", "Calvoria"},
        {"AppIconPreview", "Calvoria Preview"},
        {"AppIconAurora", "Aurora"},
        {"AppIconBorealis", "Borealis"},
        {"AppIconCobalt", "Cobalt"},
        {"AppIconDelta", "Delta"},
        {"AppIconEmber", "Ember"},
        {"AppIconFjord", "Fjord"},
        {"AppIconGranite", "Granite"},
        {"AppIconHarbor", "Harbor"},
        {"AppIconIndigo", "Indigo"},
        {"AppIconJuniper", "Juniper"},
        {"AppIconKestrel", "Kestrel"},
        {"AppIconLumen", "Lumen"},
        {"AppIconMeridian", "Meridian"},
        {"AppIconNimbus", "Nimbus"},
        {"AppIconOnyx", "Onyx"},
        {"AppIconPrism", "Prism"},
    };
    return *catalogue;
}

const IconInfo& IconInfo::velisto() { return allCases()[0]; }
const IconInfo& IconInfo::editionIcon1() { return allCases()[2]; }
const IconInfo& IconInfo::editionIcon2() { return allCases()[3]; }

}  // namespace framework
