#include "framework/Theme/DavirazizuThemes.h"

#include "framework/Edition/Davirazizu.h"

namespace framework {

namespace {

// The editions of the family: application identifier and display name. The
// product's own theme comes first.
struct EditionTheme {
    const char* id;
    const char* name;
};
constexpr EditionTheme kEditionThemes[] = {
    {"org.calvoria.desktop", "Calvoria"},   {"net.aurora-tel.desktop", "Aurora"},
    {"net.borealis.desktop", "Borealis"},   {"net.cobaltcom.desktop", "Cobalt"},
    {"net.deltavoice.desktop", "Delta"},    {"net.embercall.desktop", "Ember"},
    {"net.fjordtel.desktop", "Fjord"},      {"net.granite-uc.desktop", "Granite"},
    {"net.harborphone.desktop", "Harbor"},  {"net.indigolink.desktop", "Indigo"},
    {"net.junipercom.desktop", "Juniper"},  {"net.kestrelvoice.desktop", "Kestrel"},
    {"net.lumencall.desktop", "Lumen"},     {"net.meridian-uc.desktop", "Meridian"},
    {"net.nimbustel.desktop", "Nimbus"},    {"net.onyxphone.desktop", "Onyx"},
};

}  // namespace

const std::vector<ThemeRef>& DavirazizuThemes::all() {
    static const auto* themes = [] {
        auto* list = new std::vector<ThemeRef>();
        for (const auto& edition : kEditionThemes)
            list->push_back(std::make_shared<const Theme>(Theme{edition.id, edition.name}));
        return list;
    }();
    return *themes;
}

const ThemeRef& DavirazizuThemes::buildTimeDefault() {
    static const ThemeRef* theme = [] {
        const std::string edition = Davirazizu::config().mainAppIdentifier();
        for (const auto& candidate : all())
            if (candidate->id == edition) return &candidate;
        return &all().front();
    }();
    return *theme;
}

}  // namespace framework
