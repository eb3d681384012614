/*
 * Builds a one-shot menu in which each non-null call becomes an entry that carries its own call,
 * and pops such a menu up under a button.
 */
#include "app/ViewController/Anruf/QtView/ChooseCallMenu.h"

#include "app/Models/Anruf/CallToSwitchTo.h"
#include "framework/L10n/L10n.h"
#include "pjsipkit/calls/Call.h"
#include "uikit/LiteralText.h"

namespace app {

QMenu* chooseCallMenu(const std::vector<std::shared_ptr<sip::Call>>& calls, ChooseCallHandler handler, bool withCancel,
                      QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("chooseCallMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* title = menu->addAction(QString::fromStdString(framework::L10n::chooseCall()));
    title->setEnabled(false);
    menu->addSeparator();
    // The entries share one handler through this pointer instead of each copying the function and
    // whatever it holds.
    auto shared = std::make_shared<ChooseCallHandler>(std::move(handler));
    for (const auto& call : calls) {
        if (!call) continue;
        auto* entry = menu->addAction(uikit::literalText(QString::fromStdString(callToSwitchToTitle(*call))));
        // With the menu as context, the connection ends with the menu, and the captured call and
        // handler are released then.
        QObject::connect(entry, &QAction::triggered, menu, [shared, call] {
            if (*shared) (*shared)(call);
        });
    }
    if (withCancel) {
        menu->addSeparator();
        menu->addAction(QString::fromStdString(framework::L10n::cancel()))->setObjectName(QStringLiteral("cancel"));
    }
    return menu;
}

void popUpAt(QMenu* menu, QWidget* anchor) {
    if (!menu) return;
    // Without an anchor the menu opens at the mouse pointer; a null menu is ignored.
    if (!anchor) return menu->popup(QCursor::pos());
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

}  // namespace app
