#pragma once
// The imprint. Opened as the first page of its own navigation (a window of
// its own on the desktop) it carries two done buttons that close it;
// pushed onto the settings it has none. Main thread.

#include "app/ViewController/Settings/View/BundledDocumentViewController.h"

namespace app {

class ImpressumViewController : public BundledDocumentViewController {
    Q_OBJECT
public:
    static constexpr const char* kResource = ":/legal/impressum.html";
    explicit ImpressumViewController(QWidget* parent = nullptr);
    void dismissSelf();

protected:
    void viewDidLoad() override;
};

}  // namespace app
