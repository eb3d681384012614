#pragma once
// The user's own status, opened from the own avatar: the own presence
// (online, away, do-not-disturb) with its status text, the fixed status,
// do-not-disturb, the way to call forwarding, and the state of the SIP,
// REST and chat connections.
//
// - Opening a presence row shows its texts below it: the default text, the
//   non-empty proposals (the own text added when it is none of them) and a
//   free-text field; choosing one publishes the presence and closes the
//   screen. While the status is fixed the presence rows are grey and do
//   nothing; the fixed-status row itself stays usable.
// - Each appearance replaces the screen's subscriptions (own presence,
//   connection state, fixed status); they hold the screen weakly.
// - When the chat is not ok because its storage failed, each appearance
//   offers to reset the chat databases: the chat stops first, then the
//   databases are deleted and the chat starts again.
// Shown texts that come from the server are shown clipped, without
// control characters. Alerts go onto the window the popover points at
// (the popover closes when they open). Main thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/PEPState.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Views/SettingsLinks.h"
#include "platform/Cancellable.h"

namespace app {

class PEPAndConnectionStateInfoAndSetViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRebuildDelay{100};
    // Longest piece of a server text a row shows, in bytes.
    static constexpr std::size_t kShownTextLimit = 200;

    explicit PEPAndConnectionStateInfoAndSetViewController(QWidget* parent = nullptr);

    std::vector<platform::Cancellable> combinetokens;
    std::optional<SettingsLinks::SIPAccountState> account;
    // The presence row opened to pick a text (1 online, 2 away, 3 dnd).
    std::optional<int> designatedState;

    void dismissVC();
    void updatePEPState(const dazererkit::PEPState& state);
    qvrsimpleui::QVSimpleTableViewRow::Ptr statusFixedRow();
    void reloadTable();
    void reloadTableSoon();
    // Presented as a popover: its height follows the rows.
    void fitPopoverToRows();
    static constexpr int kMinimumPopoverHeight = 400;
    static constexpr int kPopoverScreenMargin = 40;
    qvrsimpleui::QVSimpleTableViewSection::Ptr pepStateSection();
    qvrsimpleui::QVSimpleTableViewSection::Ptr dndSection();
    qvrsimpleui::QVSimpleTableViewSection::Ptr redirectionSection();
    qvrsimpleui::QVSimpleTableViewSection::Ptr connectionStateSection();
    void checkChatError(bool userInitiated);
    void showResetAlert(int code);

    // A server text as a row shows it.
    static std::string shownText(const std::string& text);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    // Where the screen's alerts are shown.
    QWidget& alertHost();
    void subscribe();
    void stateRows(int state, const dazererkit::PEPState& own, qvrsimpleui::RowList& rows);
};

}  // namespace app
