/*
 * Assembles the rows of the general settings page from the stored defaults and from what the
 * desktop offers. sections() puts the general section first, then speed dial, then icon and theme
 * together, then the "tel:" handler; rows without a real choice are left out or locked. The
 * pickers work on item types described to the kit by SelectItemTraits. telHandlerChoice holds the
 * rule for the handler list apart from the widgets, and telHandlerRows relies on its promise that
 * the list is not empty.
 */
#include "app/ViewController/Settings/View/SettingsGeneralGroup.h"

#include <algorithm>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "QVRSimpleUI/SettingRows.h"
#include "app/Service/MacPluginService.h"
#include "app/ViewController/Settings/View/DesktopTelHandlers.h"
#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"
#include "app/Views/SettingsLinks.h"
#include "app/ViewController/Settings/View/SettingsSelectItems.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Icons/IconInfo.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

// A type of its own for the picker, so that the traits below can be specialised for it.
struct TelHandlerItem {
    TelHandler handler;
};

}  // namespace app

namespace qvrsimpleui {

// The specialisation has to stand before the first use of GenericItemSelector with this type, and
// in the kit's namespace; hence the namespace app is closed and reopened around it.
template <>
struct SelectItemTraits<app::TelHandlerItem> {
    static std::string title(const app::TelHandlerItem& v) { return v.handler.name; }
    // The url tells the entries apart, since two programs may carry the same name.
    static std::string identifier(const app::TelHandlerItem& v) { return v.handler.url; }
    static std::optional<QImage> icon(const app::TelHandlerItem& v) {
        // A handler without a picture, or with one Qt cannot decode, is listed without an icon.
        if (!v.handler.imageData || v.handler.imageData->empty()) return std::nullopt;
        QImage image;
        if (!image.loadFromData(v.handler.imageData->data(), static_cast<int>(v.handler.imageData->size())))
            return std::nullopt;
        // Counts two pixels per logical unit: a picture 64 pixels wide is laid out 32 wide.
        image.setDevicePixelRatio(2.0);
        return image;
    }
};

}  // namespace qvrsimpleui

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

namespace {

qvlogging::Logger& generalPageLog() { return *qvlogging::LoggerProvider::shared(); }
framework::SharedDefaults& generalPageDefaults() { return SettingsLinks::current().defaults(); }

RowList themeRows() {
    auto& manager = framework::ThemeManager::shared();
    auto themes = manager.themes(generalPageDefaults().themeInfo.wrappedValue());
    // One theme is no choice, so the row appears from two upwards.
    if (themes.size() < 2) return {};
    std::vector<SelectableTheme> items;
    for (auto& theme : themes) items.push_back({theme});
    auto selector = GenericItemSelector<SelectableTheme>::make(
        items, SelectableTheme{manager.current()}, L10n::themeSelectionTitle(), L10n::themeSelectionTitle(), false,
        false, [](const SelectableTheme& chosen) {
            auto theme = chosen.theme;
            platform::MainQueue::async([theme] { framework::ThemeManager::shared().select(theme); });
        });
    return {QVSimpleTableViewRow::make()->withImage(QImage())->withSelector(selector)};
}

// The program icon row: shown when the desktop can switch the icon, the
// edition lets the user choose and at least one icon is offered; it opens
// the icon page only when there is more than one to choose from.
RowList appIconRows() {
    auto& icons = AlternateIcons::shared();
    if (!icons.supported || !icons.supported() || framework::Davirazizu::config().disableAppIconSelection()) return {};
    // Stays nullopt when the link is not set; currentIcon() and icons() are given that as it is.
    const auto current = icons.current ? icons.current() : std::nullopt;
    auto offered = framework::IconInfo::icons(generalPageDefaults().iconInfo.wrappedValue(), current);
    if (offered.empty()) return {};
    const auto shown = framework::IconInfo::currentIcon(current);
    // Drawn at a fixed scale of 2, since there is no widget yet whose pixel ratio could be asked.
    const QPixmap picture = appIconPicture(shown, 25, SettingsIconSelectViewController::kImageCornerRadius, 2.0);
    const bool choosable = offered.size() > 1;
    auto row = QVSimpleTableViewRow::make(L10n::appIcon(), shown.title, QVSimpleTableViewRowType::detail)
                   ->withImage(picture.isNull() ? std::nullopt : std::optional<QImage>(picture.toImage()))
                   ->withAccessoryType(choosable ? CellAccessoryType::disclosureIndicator : CellAccessoryType::none);
    if (choosable)
        row->onSelect([offered](QWidget* cell) {
            auto* stack = uikit::NavigationStack::of(cell);
            // Tested before the page is created, so without a stack no page is left over that
            // nobody owns.
            if (!stack) return;
            auto* page = new SettingsIconSelectViewController;
            // Set before the push, because the page fills its list from this when it is first
            // shown.
            page->possibleIcons = offered;
            page->setWindowTitle(QString::fromStdString(L10n::appIcon()));
            stack->push(page);
        });
    return {row};
}

RowList telHandlerRows() {
    MacPlugin* plugin = MacPluginService::shared().plugin();
    // The plug-in's list wins when a plug-in is loaded. The choice holds at least one item and its
    // index lies within the list, so the indexing below needs no check.
    const TelHandlerChoice choice = telHandlerChoice(plugin ? loadTelHandlers(plugin) : desktopTelHandlers());
    std::vector<TelHandlerItem> items;
    for (const auto& handler : choice.items) items.push_back({handler});
    auto selector = GenericItemSelector<TelHandlerItem>::make(
        // Choosable here unless there is nothing to choose: the kit's
        // read-only flag would lock the desktop's picker.
        items, items[choice.selected], L10n::defaultAppForTel(), std::nullopt, choice.readOnly, true,
        [](const TelHandlerItem& chosen) {
            // The "Unknown" entry has no url and leaves the default handler alone.
            if (chosen.handler.url.empty()) return;
            // Asked for again instead of captured, as the plug-in may have been loaded or gone
            // since the row was built.
            if (auto* loaded = MacPluginService::shared().plugin()) {
                selectTelHandler(loaded, chosen.handler.url, generalPageLog());
                return;
            }
            makeDesktopTelHandlerDefault(chosen.handler.url);
        });
    return {QVSimpleTableViewRow::make()->withSelector(selector)};
}

}  // namespace

// Handlers A and B with B as default give A, B with index 1. With neither as default they give
// Unknown, A, B with index 0. An empty list gives Unknown alone, read-only.
TelHandlerChoice telHandlerChoice(std::vector<TelHandler> handlers) {
    TelHandlerChoice choice;
    choice.readOnly = handlers.empty();
    const auto isDefault = [](const TelHandler& handler) { return handler.isDefault; };
    const auto found = std::find_if(handlers.begin(), handlers.end(), isDefault);
    // Unknown is put in front just when no default was found. When one was found nothing precedes
    // the handlers, so the index into the input also fits the output.
    if (found == handlers.end()) choice.items.push_back(TelHandler{L10n::unknown(), "", true, std::nullopt});
    else choice.selected = static_cast<std::size_t>(found - handlers.begin());
    for (auto& handler : handlers) choice.items.push_back(std::move(handler));
    return choice;
}

SettingsGeneralGroup::~SettingsGeneralGroup() { generalPageLog().verbose("SettingsGeneralGroup"); }

QVSimpleTableViewSection::Ptr SettingsGeneralGroup::generalSection() {
    auto& store = generalPageDefaults();
    return QVSimpleTableViewSection::make()
        ->withTitle(L10n::menuGeneral())
        ->withFooter(L10n::showImageInAvatarDescription())
        ->withRows([&] {
            RowList list;
            // Shown just while the setting is on, as a grey switch that cannot be moved: it
            // informs and does not set anything.
            if (store.decryptMessagesIniOSExtension.wrappedValue())
                list.push_back(QVSimpleTableViewRow::make(L10n::settingExtensionDecryption(),
                                                          QVSimpleTableViewRowType::switch_)
                                   ->isOn(true)
                                   ->withUserInteractionEnabled(false)
                                   ->withTintColor(QColor(Qt::lightGray)));
            list.push_back(QVSimpleSwitchRow::make(L10n::optionShowAvatar(), store.showImageInAvatar)->simpleRow());
            return list;
        });
}

SectionList SettingsGeneralGroup::sections() {
    auto& store = generalPageDefaults();
    SectionList list;
    list.push_back(generalSection());
    list.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::kurzwahl())->withRows([&] {
        return rows(QVSimpleSelectRow<framework::KurzwahlColumnSetting>::make(
                        L10n::kurzwahlEditTitle(), SelectItemTraits<framework::KurzwahlColumnSetting>::allCases(),
                        store.numberOfKurzwahlColumns),
                    QVSimpleSwitchRow::make(L10n::kurzwahlSettingAlwaysDialNow(), store.alwaysCallDirect));
    }));
    // Icon and theme share one section. Either may yield no row, and when both do the section is
    // left out rather than shown empty.
    RowList appearance = appIconRows();
    for (auto& row : themeRows()) appearance.push_back(row);
    if (!appearance.empty())
        list.push_back(QVSimpleTableViewSection::make()->withRows([&] { return appearance; }));
    list.push_back(
        QVSimpleTableViewSection::make()->withFooter(L10n::defaultAppForTelHint())->withRows([] { return telHandlerRows(); }));
    return list;
}

}  // namespace app
