#pragma once
// The desktop's update page: the automatic-check switch (locked when the
// edition does not let it change), the beta switch, check now, and a row
// that opens the release notes of the channel followed now (its suffix says
// which: "live", " (beta)", " (internal)"; no channel, no row).
//
// Both switches store their setting. The updater is the desktop plug-in,
// and none ships: without it the automatic-check value is only stored and
// check now does nothing. A change of includeBeta from anywhere rebuilds
// the page (a flip of the beta switch rebuilds it once more directly).
// Main thread.

#include <functional>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

class MacUpdateService;

// What the page does outside itself; current() starts with the program's
// own, tests replace members and restore them.
struct SettingsUpdateLinks {
    // The update service the channel and the release notes come from.
    std::function<const MacUpdateService&()> updateService;
    // Hands the automatic-check flag to the updater, when it is loaded.
    std::function<void(bool)> setAutomaticallyChecksForUpdates;
    // Lets the updater check now; false when none is loaded, and the page
    // then reads the channel's feed itself.
    std::function<bool()> checkNow;
    // Loads the updater and points it at the feed of the channel now followed.
    std::function<void()> followCurrentChannel;
    // Whether the two switches accept touches.
    std::function<bool()> autoUpdateChangable;
    std::function<bool()> includeBetaChangable;

    static SettingsUpdateLinks& current();
    static SettingsUpdateLinks production();
};

class SettingsUpdateViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit SettingsUpdateViewController(QWidget* parent = nullptr);

    qvrsimpleui::SectionList makeSections();
    // Every assignment of the sections so far.
    int rebuildCount() const { return rebuilds_; }

protected:
    void viewDidLoad() override;

private:
    void rebuild();
    void checkFeedNow();

    std::vector<platform::Cancellable> tokens_;
    int rebuilds_ = 0;
};

}  // namespace app
