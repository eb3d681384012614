#pragma once
// The program's answer to the table kit's question where a screen opened
// from a row goes: onto the asking screen's navigation stack, else into a
// popover window of its own. Stateless; main thread.

#include "QVRSimpleUI/Appearance.h"

namespace app {

class VelistoCoordinator : public qvrsimpleui::Coordinator {
public:
    void present(QWidget* viewController, qvrsimpleui::QVSimpleTableViewController& from, QWidget* cell) override;

    // Makes one instance the table kit's coordinator (done once at launch).
    static void install();
};

}  // namespace app
