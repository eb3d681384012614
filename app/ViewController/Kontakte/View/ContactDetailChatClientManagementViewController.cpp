/*
 * Shows a chat partner's devices as table sections and offers a re-key for each and a rescan for
 * the whole list. rebuildSections turns identityKeys into one section per device through
 * buildDeviceSections, which uses the text, date and fingerprint helpers. forceRescan sends the
 * rescan and the reading to the background, then brings the new list back to the main queue, where
 * it replaces identityKeys and the sections are rebuilt. Whoever sets identityKeys or userId after
 * the view has loaded must call rebuildSections for the change to show.
 */
#include "app/ViewController/Kontakte/View/ContactDetailChatClientManagementViewController.h"

#include <QVBoxLayout>

#include "DazErerKit/MessageHandler.h"
#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/DateFormatting.h"
#include "VIDodidOvar/Sha256.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

using framework::L10n;
using qvrsimpleui::CellAccessoryType;
using qvrsimpleui::QVSimpleTableViewRow;
using qvrsimpleui::QVSimpleTableViewRowType;
using qvrsimpleui::QVSimpleTableViewSection;

// Longer names and identifiers are cut: a row shows one line of them.
constexpr std::size_t kShownTextLimit = 256;

QVSimpleTableViewRow::Ptr deviceDetailRow(std::string title, std::string detail) {
    return QVSimpleTableViewRow::make(std::move(title), std::move(detail), QVSimpleTableViewRowType::detail);
}

// Exactly yyyy-MM-ddTHH:mm:ss followed by "Z" or "+hh:mm"/"-hh:mm": the
// device records carry that form; fractions or a missing zone are refused.
bool isInternetDateTime(std::string_view text) {
    // Reads without a bounds check, so it may only be called once the length is known to be 20 or
    // 25.
    auto digits = [&text](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    if (text.size() != 20 && text.size() != 25) return false;
    // Only the shape is tested here: a month of 13 passes and is left to the formatter.
    if (!digits(0, 4) || text[4] != '-' || !digits(5, 2) || text[7] != '-' || !digits(8, 2) || text[10] != 'T' ||
        !digits(11, 2) || text[13] != ':' || !digits(14, 2) || text[16] != ':' || !digits(17, 2))
        return false;
    if (text.size() == 20) return text[19] == 'Z';
    // With 25 characters the sign is at 19, the hours at 20 and 21, the colon at 22 and the
    // minutes at 23 and 24.
    return (text[19] == '+' || text[19] == '-') && digits(20, 2) && text[22] == ':' && digits(23, 2);
}

}  // namespace

std::string deviceShownText(std::string_view text) {
    std::string shown;
    // The 3 extra bytes are for the ellipsis in UTF-8. For longer multi-byte text this is only a
    // first guess and the string grows.
    shown.reserve(std::min(text.size(), kShownTextLimit + 3));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes have the form 10xxxxxx; every other byte begins a new
        // character.
        const bool startsCharacter = (byte & 0xC0) != 0x80;
        // Characters are counted, not bytes, and the cut comes just before one begins, so none is
        // split. Of 300 letters the first 256 are kept; the 257th finds the count at 256 and is
        // replaced by the ellipsis.
        if (startsCharacter && characters++ == kShownTextLimit) {
            shown += "\u2026";
            break;
        }
        // Bytes of multi-byte characters are 0x80 or above and pass unchanged; a line break or tab
        // becomes a blank, which keeps the row on one line.
        shown += (byte < 0x20 || byte == 0x7F) ? ' ' : static_cast<char>(byte);
    }
    return shown;
}

std::optional<std::string> deviceDateText(const std::optional<std::string>& isoText) {
    // The strict check comes before the formatter, so what it accepts does not depend on how
    // lenient the formatter is.
    if (!isoText || !isInternetDateTime(*isoText)) return std::nullopt;
    static const vidodidovar::ISO8601DateFormatter formatter(vidodidovar::ISO8601DateFormatter::withInternetDateTime);
    const auto date = formatter.date(*isoText);
    if (!date) return std::nullopt;
    return vidodidovar::SimpleDateFormatter::string(*date, vidodidovar::DateFormatStyle::mediumStyle,
                                                    vidodidovar::DateFormatStyle::shortStyle);
}

std::string deviceFingerprintText(const dazererkit::DeviceInfo& device) {
    const auto key = dazererkit::fingerprint(device);
    if (!key) return L10n::unknown();
    return vidodidovar::sha256StringDotted(vidodidovar::ByteView(key->data(), key->size()));
}

QVSimpleTableViewSection::Ptr buildDeviceSections(
    const dazererkit::DeviceInfo& device, std::function<void(QWidget* cell)> deleteAction,
    const std::optional<std::string>& userId, QWidget* presenter,
    std::function<void(const std::string& userId, const std::string& deviceId)> rekey) {
    // This cut and cleaned text is for display only. The re-key below must take device.deviceId
    // itself, since the engine could not find a device by a shortened identifier.
    const std::string deviceId = deviceShownText(device.deviceId.value_or(""));
    auto section = QVSimpleTableViewSection::make();
    section->title = "Identity-Key für " + deviceId;
    section->rows.push_back(deviceDetailRow(L10n::deviceIdentifier(), deviceId));
    section->rows.push_back(deviceDetailRow(L10n::deviceName(), deviceShownText(device.deviceName.value_or(""))));
    // A missing or unreadable date leaves its row out instead of showing an empty one.
    if (auto created = deviceDateText(device.creationTime))
        section->rows.push_back(deviceDetailRow(L10n::eingerichtetam(), *created));
    if (auto lastSeen = deviceDateText(device.lastDecryptionTime))
        section->rows.push_back(deviceDetailRow(L10n::clientLastSeen(), *lastSeen));
    // The fingerprint is put into the title, below the caption, and the detail stays empty.
    section->rows.push_back(deviceDetailRow(L10n::sicherheitsdaten() + "\n\n" + deviceFingerprintText(device), ""));

    // A re-key needs both ends named: an empty user or device would reach
    // the engine as a request for nobody.
    const bool canRekey = userId && !userId->empty() && device.deviceId && !device.deviceId->empty();
    if (canRekey) {
        auto row = deviceDetailRow(L10n::rekeyRowTitle(), "");
        row->withAccessoryType(CellAccessoryType::disclosureIndicator);
        QPointer<QWidget> screen(presenter);
        // The section can outlive the caller's arguments, so user, identifier and rekey are copied
        // into the handler. The presenter is held by a guarded pointer, as it may be destroyed
        // before the row is selected.
        row->onSelect([screen, user = *userId, id = *device.deviceId, rekey](QWidget* cell) {
            if (!screen || !cell) return;
            AlertModel sheet{L10n::rekeyDialogTitle(), L10n::rekeyDialogMesssage(), {}};
            sheet.actions.push_back({L10n::rekeyActionTitle(), AlertAction::Style::defaultStyle,
                                     [user, id, rekey](const AlertAction&) {
                                         // Runs only when the user confirms; the cancel action
                                         // carries no handler.
                                         if (rekey) rekey(user, id);
                                     }});
            sheet.actions.push_back({L10n::cancel(), AlertAction::Style::cancel, nullptr});
            presentAlert(*screen, sheet, "rekeyDevice");
        });
        section->rows.push_back(std::move(row));
    }
    // The delete row exists only for callers that pass an action, and the action receives the
    // selected cell.
    if (deleteAction) {
        // A destructive row: white on the theme's red, as the theme is now.
        const auto theme = framework::ThemeManager::shared().current();
        auto row = QVSimpleTableViewRow::make(L10n::delete_(), QVSimpleTableViewRowType::default_);
        row->withBackgroundColor(BubbleActionMenu::destructiveColor());
        row->withTitleColor(theme ? uikit::toQColor(theme->white()) : QColor(Qt::white));
        row->onSelect([deleteAction](QWidget* cell) {
            if (cell) deleteAction(cell);
        });
        section->rows.push_back(std::move(row));
    }
    return section;
}

ContactDetailChatClientManagementViewController::ContactDetailChatClientManagementViewController(
    ContactChatServices chat, QWidget* parent)
    : QVRViewController(parent), chat_(std::move(chat)), table_(new qvrsimpleui::QVSimpleTableViewController(this)) {
    setObjectName(QStringLiteral("ContactDetailChatClientManagementViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

void ContactDetailChatClientManagementViewController::viewDidLoad() {
    QVRViewController::viewDidLoad();
    table_->loadViewIfNeeded();
    rebuildSections();
}

void ContactDetailChatClientManagementViewController::rebuildSections() {
    qvrsimpleui::SectionList sections;
    // Without a list the table is set to no sections, which also clears what was shown before.
    if (identityKeys) {
        for (const auto& device : *identityKeys) {
            // The two functions are copied so that the re-key handler does not need this screen:
            // once confirmed, it can run to its end after the screen has closed.
            auto rekey = chat_.rekeyDevice;
            auto background = chat_.background;
            sections.push_back(buildDeviceSections(device, nullptr, userId, this,
                                                   [rekey, background](const std::string& user, const std::string& id) {
                                                       if (!rekey) return;
                                                       // Without a background function the re-key runs at
                                                       // once on the calling thread.
                                                       if (background) background([rekey, user, id] { rekey(user, id); });
                                                       else rekey(user, id);
                                                   }));
        }
    }
    table_->setSimpleSections(std::move(sections));
}

void ContactDetailChatClientManagementViewController::forceRescan() {
    // The reading may block, so without a background function there is no rescan at all, not one
    // on the main thread.
    if (!userId || userId->empty() || !chat_.background) return;
    auto show = whileWidgetLives(this, [](ContactDetailChatClientManagementViewController& screen,
                                          std::vector<dazererkit::DeviceInfo> devices) {
        screen.identityKeys = std::move(devices);
        screen.rebuildSections();
    });
    // The background work gets its own copies of the chat functions and the user id and reads no
    // member of the screen, which may change or be destroyed meanwhile.
    chat_.background([show, chat = chat_, user = *userId] {
        // The rescan is requested before the list is read; in the other order the list would be
        // the one from before the request.
        if (chat.rescanUserDevices) chat.rescanUserDevices(user);
        auto devices = chat.deviceInfo ? chat.deviceInfo(user) : std::vector<dazererkit::DeviceInfo>{};
        // Read here, assigned on main: the screen's list is only touched there.
        platform::MainQueue::async([show, devices = std::move(devices)]() mutable { show(std::move(devices)); });
    });
}

bool ContactDetailChatClientManagementViewController::canPerformAction(const std::string& action) const {
    // These two names must match those in performAction: one accepted here but not handled there
    // would go to the base class.
    if (action == "refreshCommand:" || action == "forceRescan") return true;
    return QVRViewController::canPerformAction(action);
}

void ContactDetailChatClientManagementViewController::performAction(const std::string& action) {
    if (action == "refreshCommand:" || action == "forceRescan") {
        // The two commands differ only in this log line; both then start the same rescan.
        if (action == "refreshCommand:") qvlogging::LoggerProvider::shared()->info("->");
        return forceRescan();
    }
    QVRViewController::performAction(action);
}

}  // namespace app
