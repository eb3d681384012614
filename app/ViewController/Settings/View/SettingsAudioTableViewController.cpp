/*
 * Builds the audio page's rows from the stored settings and writes each choice straight back to
 * them. Codec lists arrive through a subscription, hop to the main queue, are stored in
 * possibleCodecs_ and lead to a rebuild() on a later turn of that queue. A chosen codec also
 * triggers a rebuild, while a chosen tone is only stored. Callbacks that touch the page go through
 * whileWidgetLives, as they can run after it is gone.
 */
#include "app/ViewController/Settings/View/SettingsAudioTableViewController.h"

#include <QPointer>

#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace qvrsimpleui {

// These specialisations have to be declared before rebuild() uses the selectors, since a template
// may not be specialised after its first implicit instantiation.
template <>
struct SelectItemTraits<framework::Codec> : SelectItemTraitsBase {
    static std::string title(framework::Codec v) { return framework::qvString(v); }
    static std::string identifier(framework::Codec v) { return std::to_string(framework::rawValue(v)); }
};

template <>
struct SelectItemTraits<framework::Ringtone> : SelectItemTraitsBase {
    static std::string title(framework::Ringtone v) { return framework::qvString(v); }
    static std::string identifier(framework::Ringtone v) { return std::string(framework::rawValue(v)); }
};

}  // namespace qvrsimpleui

namespace app {

using namespace qvrsimpleui;
using framework::L10n;

SettingsAudioTableViewController::SettingsAudioTableViewController(QWidget* parent)
    : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("SettingsAudioTableViewController"));
}

void SettingsAudioTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    auto& links = SettingsLinks::current();
    auto show = whileWidgetLives(
        this, [](SettingsAudioTableViewController& page, std::vector<framework::Codec> codecs) {
            page.setPossibleCodecs(std::move(codecs));
        });
    // Subscribed before loadCodecs() is called, so that a list it publishes finds the sink in
    // place. The Cancellable is kept in token_ for as long as the page exists.
    token_.push_back(links.defaults().availableCodeces.publisher().removeDuplicates().sink(
        [show](const std::vector<framework::Codec>& codecs) {
            // The list is captured by value because the reference handed to the sink need not
            // outlive the call.
            platform::MainQueue::async([show, codecs]() mutable { show(codecs); });
        }));
    links.loadCodecs();
}

void SettingsAudioTableViewController::setPossibleCodecs(std::vector<framework::Codec> codecs) {
    possibleCodecs_ = std::move(codecs);
    // The new list is visible through possibleCodecs() at once, the rows only later. Two calls in
    // a row queue two rebuilds, and both draw the second list.
    platform::MainQueue::async(whileWidgetLives(this, [](SettingsAudioTableViewController& page) { page.rebuild(); }));
}

void SettingsAudioTableViewController::rebuild() {
    ++rebuilds_;
    auto& store = SettingsLinks::current().defaults();
    // The chosen codec is stored and the codecs reset even when the page
    // went meanwhile; only the redraw needs the page.
    auto rebuildPage = whileWidgetLives(this, [](SettingsAudioTableViewController& page) { page.rebuild(); });
    auto codec = GenericItemSelector<framework::Codec>::make(
        possibleCodecs_, store.preferedCodec.wrappedValue(), L10n::chooseCodec(), L10n::codec(), false, true,
        [rebuildPage](const framework::Codec& chosen) mutable {
            auto& links = SettingsLinks::current();
            // Stored before the redraw, because rebuild() reads the selected codec back from this
            // setting.
            links.defaults().preferedCodec.setWrappedValue(chosen);
            rebuildPage();
            links.resetCodecs();
        });
    auto tone = [](framework::CodableDefault<framework::Ringtone>& setting, const std::string& selectorTitle,
                   const std::string& inlineTitle) {
        // The callback keeps a reference to the setting itself, not a copy, so the setting has to
        // outlive the selector.
        auto selector = GenericItemSelector<framework::Ringtone>::make(
            framework::ringtoneAllCases(), setting.wrappedValue(), selectorTitle, inlineTitle, false, true,
            [&setting](const framework::Ringtone& chosen) { setting.setWrappedValue(chosen); });
        return QVSimpleTableViewRow::make()->withSelector(selector);
    };
    RowList tones{tone(store.preferedRingtone, L10n::chooseRingtone(), L10n::ringtone())};
    // Checked on each rebuild: with chat disabled the section has two rows, otherwise three, with
    // the message tone in the middle.
    if (!store.isChatDisabled())
        tones.push_back(tone(store.preferedIncomingMessagesTone, L10n::chooseRingtone(), L10n::incommingMessages()));
    tones.push_back(tone(store.preferedMissedCallsTone, L10n::missedCalls(), L10n::missedCalls()));
    // The row lambdas capture locals of this method by reference, so they must run before it
    // returns.
    setSimpleSections(
        {QVSimpleTableViewSection::make()->withTitle(L10n::codec())->withFooter(std::string())->withRows([&] {
             return RowList{QVSimpleTableViewRow::make()->withSelector(codec)};
         }),
         QVSimpleTableViewSection::make()->withTitle(L10n::ringtone())->withRows([&] { return tones; })});
}

}  // namespace app
