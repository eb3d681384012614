/*
 * Shows the document at kResource as a bundled page and, unless it was pushed onto a navigation
 * stack, adds a Done button on either side that closes it.
 */
#include "app/ViewController/Settings/ImpressumViewController.h"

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
    // With two or more controllers on the stack the page sits above another one and gets no Done
    // buttons; as the root, or without a navigation controller, it does.
    if (navigation && navigation->viewControllers().size() > 1) return;
    // A widget has a single parent and place, so each side needs a button of its own.
    auto* left = makeBarButton(framework::L10n::done(), "impressumDoneLeft", this);
    auto* right = makeBarButton(framework::L10n::done(), "impressumDoneRight", this);
    connect(left, &QToolButton::clicked, this, &ImpressumViewController::dismissSelf);
    connect(right, &QToolButton::clicked, this, &ImpressumViewController::dismissSelf);
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{left};
    navigationItem().rightBarButtonItems = {right};
    uikit::navigationItemDidChange(this);
}

void ImpressumViewController::dismissSelf() {
    // In a window of its own the window goes; presented, the presentation.
    if (uikit::Presentation::of(this)) dismiss();
    else cancelScene(*this);
}

}  // namespace app
