/*
 * Builds the table section that describes one chat device, with its identity data first and the
 * actions on it last. The optional parts decide which rows appear: a date that parses, a user name
 * for the rekey row, a delete action for the delete row. The row handlers run long after the
 * builder has returned, so they capture copies of the ids and check their widgets before acting.
 */
#include "app/ViewController/DeviceSections.h"

#include <QPointer>

#include "DazErerKit/MessageHandler.h"
#include "VIDodidOvar/DateFormatting.h"
#include "VIDodidOvar/Sha256.h"
#include "app/ViewController/AlertPresentation.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {
namespace {

using qvrsimpleui::QVSimpleTableViewRow;
using RowType = qvrsimpleui::QVSimpleTableViewRowType;

// An absent text and one the ISO 8601 parser rejects both give nullopt, and the caller then leaves
// the row out instead of showing an empty or raw date.
std::optional<std::string> formattedDeviceDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    static const vidodidovar::ISO8601DateFormatter formatter;
    const auto date = formatter.date(*text);
    if (!date) return std::nullopt;
    return vidodidovar::SimpleDateFormatter::string(*date, vidodidovar::DateFormatStyle::mediumStyle,
                                                    vidodidovar::DateFormatStyle::shortStyle);
}

// Unlike a missing date, a missing fingerprint does not drop its row: the localized word for
// unknown takes its place.
std::string fingerprintText(const dazererkit::DeviceInfo& device) {
    const auto bytes = dazererkit::fingerprint(device);
    if (!bytes) return framework::L10n::unknown();
    return vidodidovar::sha256StringDotted(*bytes);
}

}  // namespace

qvrsimpleui::QVSimpleTableViewSection::Ptr buildDeviceSections(DeviceDeleteAction deleteAction,
                                                               std::optional<std::string> userName,
                                                               QWidget* presenter, const dazererkit::DeviceInfo& device,
                                                               std::shared_ptr<ChatDeviceStore> devices) {
    const std::string id = device.deviceId.value_or("");
    qvrsimpleui::RowList rows;
    rows.push_back(QVSimpleTableViewRow::make(framework::L10n::deviceIdentifier(), id, RowType::detail));
    rows.push_back(
        QVSimpleTableViewRow::make(framework::L10n::deviceName(), device.deviceName.value_or(""), RowType::detail));
    if (auto created = formattedDeviceDate(device.creationTime))
        rows.push_back(QVSimpleTableViewRow::make(framework::L10n::eingerichtetam(), *created, RowType::detail));
    if (auto seen = formattedDeviceDate(device.lastDecryptionTime))
        rows.push_back(QVSimpleTableViewRow::make(framework::L10n::clientLastSeen(), *seen, RowType::detail));
    // Heading, blank line and fingerprint form one title text, so the detail text stays empty.
    rows.push_back(QVSimpleTableViewRow::make(framework::L10n::sicherheitsdaten() + "\n\n" + fingerprintText(device), "",
                                              RowType::detail)
                       ->withTextNumberOfLines(0));
    if (userName) {
        // The row can outlive the presenter. QPointer turns null when the widget is destroyed, and
        // the handler then returns without an alert.
        QPointer<QWidget> screen(presenter);
        // A null argument selects the program's store. The handlers hold a shared pointer, so the
        // store lives at least as long as they do.
        auto store = devices ? devices : programChatDeviceStore();
        rows.push_back(QVSimpleTableViewRow::make(framework::L10n::rekeyRowTitle(), "", RowType::detail)
                           ->withAccessoryType(qvrsimpleui::CellAccessoryType::disclosureIndicator)
                           ->onSelect([screen, store, user = *userName, id](QWidget* cell) {
                               if (!screen || !cell) return;
                               // Selecting the row changes nothing yet. The rekey runs from the
                               // first alert action; cancel has no handler.
                               AlertModel alert{framework::L10n::rekeyDialogTitle(),
                                                framework::L10n::rekeyDialogMesssage(),
                                                {{framework::L10n::rekeyActionTitle(), AlertAction::Style::defaultStyle,
                                                  [store, user, id](const AlertAction&) { store->rekeyDevice(user, id); }},
                                                 {framework::L10n::cancel(), AlertAction::Style::cancel, nullptr}}};
                               presentAlert(*screen, alert, "rekeyDeviceAlert");
                           }));
    }
    if (deleteAction) {
        // The colour is copied at build time, so a section built before a theme change keeps the
        // old red.
        const auto red = uikit::toQColor(framework::ThemeManager::shared().current()->statusRedColor());
        rows.push_back(QVSimpleTableViewRow::make(framework::L10n::delete_(), RowType::default_)
                           ->withTitleColor(red)
                           ->onSelect([deleteAction](QWidget* cell) {
                               if (cell) deleteAction(cell);
                           }));
    }
    return qvrsimpleui::QVSimpleTableViewSection::make()->withTitle("Identity-Key für " + id)->withRows([&] { return rows; });
}

}  // namespace app
