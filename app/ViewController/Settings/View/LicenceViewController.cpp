/*
 * Shows the bundled licences by handing their resource path and localized title to the base class
 * for bundled documents.
 */
#include "app/ViewController/Settings/View/LicenceViewController.h"

#include "framework/L10n/L10n.h"

namespace app {

LicenceViewController::LicenceViewController(QWidget* parent)
    : BundledDocumentViewController(QString::fromLatin1(kResource),
                                    QString::fromStdString(framework::L10n::licences()), parent) {
    setObjectName(QStringLiteral("LicenceViewController"));
}

}  // namespace app
