#include "app/ViewController/Settings/View/ImpressumViewController.h"

#include <QToolButton>

#include "app/ViewController/BarButton.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "framework/L10n/L10n.h"

namespace app {

ImpressumViewController::ImpressumViewController(QWidget* parent)
    : BundledDocumentViewController(QString::fromLatin1(kResource),
                                    QString::fromStdString(framework::L10n::impressumTitle()), parent) {
    setObjectName(QStringLiteral("ImpressumViewController"));
}

void ImpressumViewController::viewDidLoad() {
    BundledDocumentViewController::viewDidLoad();
    auto* navigation = navigationControllerOf(*this);
    if (navigation && navigation->viewControllers().size() > 1) return;
    // One "Done" at the right: the system's own done item and a text button
    // both read "Done" on this desktop, and two of them in one bar only
    // make the user wonder which one to take.
    auto* right = makeBarButton(framework::L10n::done(), "impressumDoneRight", this);
    connect(right, &QToolButton::clicked, this, &ImpressumViewController::dismissSelf);
    navigationItem().rightBarButtonItems = {right};
    uikit::navigationItemDidChange(this);
}

void ImpressumViewController::dismissSelf() {
    // In a window of its own the window goes; presented, the presentation.
    if (uikit::Presentation::of(this)) dismiss();
    else cancelScene(*this);
}

}  // namespace app
