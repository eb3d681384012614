#pragma once
// The outside call requests as the program wires them: the window of a
// scene as feedback target (a busy indicator and the call-failed alert on
// its top-level widget), the life-cycle bus's state, the main and global
// queues, and the outgoing call manager for the call itself. Call links
// reach the program on its command line: on a first start after the main
// scene is up, on a later start through the single-instance channel.
// Main thread.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Util/Extensions/CallRequests.h"

namespace app {

class WidgetCallRequestWindow final : public CallRequestWindow {
public:
    explicit WidgetCallRequestWindow(QWidget* window);
    std::optional<int> presentActivityIndicator() override;
    void dismissActivityIndicator(int handle) override;
    bool presentAlert(AlertModel alert) override;
    std::string description() const override;

private:
    QPointer<QWidget> window_;
    std::map<int, QPointer<QWidget>> indicators_;
    int next_ = 0;
};

// Calls go out through a new outgoing call manager of the process's
// service object.
std::shared_ptr<CallRequests> makeProgramCallRequests();

// The links among `arguments` (the first, the program, and options
// beginning with "-" are skipped; every other argument with a ":" counts).
std::vector<std::string> callURLsFromArguments(const QStringList& arguments);

// Hands the links to the main scene's link hand-over; none open: logged
// and dropped.
void handOverCallURLs(const std::vector<std::string>& urls);

}  // namespace app
