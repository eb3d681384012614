#pragma once
// The licences of the open-source libraries the program is built with.
// Main thread.

#include "app/ViewController/Settings/View/BundledDocumentViewController.h"

namespace app {

class LicenceViewController : public BundledDocumentViewController {
    Q_OBJECT
public:
    static constexpr const char* kResource = ":/legal/Licences.html";
    explicit LicenceViewController(QWidget* parent = nullptr);
};

}  // namespace app
