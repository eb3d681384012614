/*
 * Draws a tinted headset image on a tool button and keeps one flag, isPresented_, in step with a
 * pop-over. A click runs toggle(), which goes through setPresented() to build or dismiss the
 * pop-over. The button also filters the pop-over's events, so a hide it did not ask for resets the
 * flag too. The image is tinted ahead of painting and made again when the palette changes.
 */
#include "app/ViewController/Anruf/QtView/Mac/MacRouteButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "app/ViewController/Anruf/QtView/Mac/MacRoutSeletionView.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace app {

MacRouteButton::MacRouteButton(MacAudioSelectViewController::PluginSource plugin, QWidget* parent)
    : QToolButton(parent), plugin_(std::move(plugin)) {
    setAutoRaise(true);
    tinted_ = framework::maskWithColor(framework::Asset::vlHeadset44h.image(), palette().color(QPalette::ButtonText));
    connect(this, &QToolButton::clicked, this, &MacRouteButton::toggle);
}

// Null before the first opening and again once the pop-over object is destroyed, because
// presentation_ is a QPointer.
QWidget* MacRouteButton::popover() const { return presentation_.data(); }

void MacRouteButton::toggle() { setPresented(!isPresented_); }

void MacRouteButton::setPresented(bool presented) {
    // A repeated request must stop here: a second "true" would build another pop-over over the
    // open one.
    if (presented == isPresented_) return;
    isPresented_ = presented;
    if (!presented) {
        // The pop-over may already be gone by its own doing, hence the check. Its hide sets the
        // flag to false a second time, which changes nothing.
        if (presentation_) presentation_->dismiss();
        return;
    }
    // A row holding the selection view, 320 wide, in the body font.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignVCenter);
    // The view is built afresh for each opening, so plugin_ stays a member and is handed over
    // every time.
    selection_ = new MacRoutSeletionView(plugin_);
    selection_->setFixedWidth(kPopoverWidth);
    selection_->setEnabled(true);
    layout->addWidget(selection_, 0, Qt::AlignCenter);
    row->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::body)));

    presentation_ = uikit::Presentation::present(this, row, uikit::Presentation::Style::popover, this);
    // A click on this button while open only closes the pop-over.
    presentation_->setAttribute(Qt::WA_NoMouseReplay);
    presentation_->resize(kPopoverWidth, presentation_->sizeHint().height());
    // Closed by the platform (a click outside): the state follows at once.
    presentation_->installEventFilter(this);
}

bool MacRouteButton::eventFilter(QObject* watched, QEvent* event) {
    // Comparing with the current pop-over keeps a late hide of an earlier one from closing the
    // state of a newer one.
    if (watched == presentation_.data() && event->type() == QEvent::Hide) isPresented_ = false;
    return QToolButton::eventFilter(watched, event);
}

void MacRouteButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Icon and text are emptied so that the style paints just the button's frame and hover state;
    // the image follows by hand.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (tinted_.isNull()) return;
    const QRect area = contentsRect();
    // A square image in a 30 by 24 area becomes 24 by 24 and is shifted 3 to the right, 0 down.
    const QSize fitted = tinted_.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tinted_);
}

// The colour is baked into tinted_, so a new palette shows up only after the image is masked
// again.
void MacRouteButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        tinted_ = framework::maskWithColor(framework::Asset::vlHeadset44h.image(), palette().color(QPalette::ButtonText));
    QToolButton::changeEvent(event);
}

}  // namespace app
