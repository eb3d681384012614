/*
 * Builds the list of themes and picks the one that belongs to the running edition. The product's
 * own theme comes first, followed by one EditionTheme per data row, and buildTimeDefault searches
 * that list by application identifier. Each result is created on first use and kept for the life
 * of the process, so the returned references stay valid.
 */
#include "framework/Theme/DavirazizuThemes.h"

#include "framework/Edition/Davirazizu.h"
#include "framework/Theme/BaseTheme.h"
#include "framework/Theme/VelistoTheme.h"

namespace framework {

namespace {

constexpr const char* kProductThemeId = "org.calvoria.desktop";

// The other editions of the family: application identifier, display name
// and brand colour. Onyx answers its backgrounds, keypad and call button
// itself, dark on a dark appearance.
std::vector<EditionThemeData> editionData() {
    const Color onyxBackground = Color::dynamic(Color::rgb255(236, 236, 240), Color::rgb255(28, 28, 32));
    // Fields are filled by position. An empty {} leaves an optional colour unset, and EditionTheme
    // then answers with BaseTheme's colour.
    return {
        {"net.aurora-tel.desktop", "Aurora", Color::rgb255(0, 150, 136), {}, {}, {}, {}},
        {"net.borealis.desktop", "Borealis", Color::rgb255(46, 125, 50), {}, {}, {}, {}},
        {"net.cobaltcom.desktop", "Cobalt", Color::rgb255(0, 71, 171), {}, {}, {}, {}},
        {"net.deltavoice.desktop", "Delta", Color::rgb255(198, 40, 40), {}, {}, {}, {}},
        {"net.embercall.desktop", "Ember", Color::rgb255(230, 81, 0), {}, {}, {}, {}},
        {"net.fjordtel.desktop", "Fjord", Color::rgb255(2, 119, 189), {}, {}, {}, {}},
        {"net.granite-uc.desktop", "Granite", Color::rgb255(84, 110, 122), {}, {}, {}, {}},
        {"net.harborphone.desktop", "Harbor", Color::rgb255(21, 101, 192), {}, {}, {}, {}},
        {"net.indigolink.desktop", "Indigo", Color::rgb255(63, 81, 181), {}, {}, {}, {}},
        {"net.junipercom.desktop", "Juniper", Color::rgb255(85, 139, 47), {}, {}, {}, {}},
        {"net.kestrelvoice.desktop", "Kestrel", Color::rgb255(121, 85, 72), {}, {}, {}, {}},
        {"net.lumencall.desktop", "Lumen", Color::rgb255(249, 168, 37), {}, {}, {}, {}},
        {"net.meridian-uc.desktop", "Meridian", Color::rgb255(123, 31, 162), {}, {}, {}, {}},
        {"net.nimbustel.desktop", "Nimbus", Color::rgb255(0, 131, 143), {}, {}, {}, {}},
        {"net.onyxphone.desktop", "Onyx", Color::rgb255(38, 50, 56), onyxBackground, Color::rgb255(55, 71, 79),
         onyxBackground, Color::rgb255(67, 160, 71)},
    };
}

}  // namespace

const ThemeRef& DavirazizuThemes::velisto() {
    // VelistoTheme reads some named colours in its constructor, so they must be registered before
    // the first call here, or to all() or buildTimeDefault(), which both lead here.
    static const ThemeRef* theme = new ThemeRef(std::make_shared<const VelistoTheme>(kProductThemeId));
    return *theme;
}

const std::vector<ThemeRef>& DavirazizuThemes::all() {
    static const auto* themes = [] {
        // The product theme has to stay at the front, because buildTimeDefault falls back to the
        // first entry.
        auto* list = new std::vector<ThemeRef>{velisto()};
        for (auto& data : editionData()) list->push_back(std::make_shared<const EditionTheme>(std::move(data)));
        return list;
    }();
    return *themes;
}

const ThemeRef& DavirazizuThemes::buildTimeDefault() {
    static const ThemeRef* theme = [] {
        // The identifier is read once, on the first call; the choice is not made again afterwards.
        const std::string edition = Davirazizu::config().mainAppIdentifier();
        // The loop variable is a reference, so its address is that of the list element. It stays
        // valid because the list is never changed after it is built.
        for (const auto& candidate : all())
            if (candidate->id == edition) return &candidate;
        return &all().front();
    }();
    return *theme;
}

}  // namespace framework
