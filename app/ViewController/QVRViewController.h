#pragma once
// The base of plain screens: the kit's controller with a place for the
// screen's theme subscriptions, which end with the screen. Main thread.

#include <vector>

#include "platform/Cancellable.h"
#include "uikit/ViewController.h"

namespace app {

class QVRViewController : public uikit::ViewController {
    Q_OBJECT
public:
    using uikit::ViewController::ViewController;
    std::vector<platform::Cancellable> themeObservationTokens;
};

}  // namespace app
