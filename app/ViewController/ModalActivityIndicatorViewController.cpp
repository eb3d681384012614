/*
 * Builds the waiting overlay from three children, a painted square, a spinner and a text label,
 * and places them by hand around the middle of the view. The label exists from construction on,
 * while the square and the spinner are made in viewDidLoad(). Both viewDidLoad() and resizeEvent()
 * end in placeViews(), which does the whole layout.
 */
#include "app/ViewController/ModalActivityIndicatorViewController.h"

#include <QPainter>
#include <QPainterPath>

#include "uikit/NavigationStack.h"

namespace app {

namespace {

// The light, rounded square behind the indicator. Qt has no blur of what
// lies below a widget; a light translucent fill stands in for it.
class IndicatorSquare : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), ModalActivityIndicatorViewController::cornerRadius,
                            ModalActivityIndicatorViewController::cornerRadius);
        // An alpha of 235 out of 255 is about 92 percent opaque, so a little of the window still
        // shows through.
        painter.fillPath(path, QColor(245, 245, 245, 235));
    }
};

}  // namespace

ModalActivityIndicatorViewController::ModalActivityIndicatorViewController() : label_(new QLabel(this)) {
    setObjectName(QStringLiteral("ModalActivityIndicatorViewController"));
    // Kept hidden until viewDidLoad() has placed it.
    label_->hide();
}

void ModalActivityIndicatorViewController::present(uikit::ViewController& presenter,
                                                   ModalActivityIndicatorViewController* indicator) {
    presenter.present(indicator, uikit::Presentation::Style::overFullScreen);
}

std::function<void()> ModalActivityIndicatorViewController::dismissIfAlive(ModalActivityIndicatorViewController* indicator) {
    // The QPointer becomes null when the indicator is destroyed, so a timer that fires late finds
    // nothing to dismiss instead of a dangling pointer.
    QPointer<ModalActivityIndicatorViewController> weak(indicator);
    return [weak] {
        if (weak) weak->dismiss();
    };
}

void ModalActivityIndicatorViewController::viewDidLoad() {
    setAttribute(Qt::WA_TranslucentBackground);
    blurView_ = new IndicatorSquare(this);
    blurView_->setObjectName(QStringLiteral("blurView"));
    indicator_ = new uikit::Spinner(uikit::Spinner::Style::large, this);
    indicator_->setObjectName(QStringLiteral("indicator"));
    QPalette spinnerColours = indicator_->palette();
    spinnerColours.setColor(QPalette::WindowText, Qt::darkGray);
    indicator_->setPalette(spinnerColours);
    label_->setParent(this);
    label_->setAlignment(Qt::AlignCenter);
    // Clears what was set before loading, so a caller's text has to be set after the view has
    // loaded.
    label_->setText(QString());
    // Back to front: square, indicator, label.
    blurView_->show();
    indicator_->show();
    indicator_->raise();
    label_->show();
    label_->raise();
    // placeViews() skipped earlier resizes, so the children get their first geometry here.
    placeViews();
    indicator_->startAnimating();
}

void ModalActivityIndicatorViewController::viewDidDisappear() { dismiss(); }

void ModalActivityIndicatorViewController::resizeEvent(QResizeEvent* event) {
    uikit::ViewController::resizeEvent(event);
    placeViews();
}

void ModalActivityIndicatorViewController::placeViews() {
    // A resize can come before viewDidLoad() has made the square and the spinner.
    if (!blurView_) return;
    // QRect::center() rounds down: at a width of 400 it gives 199, and the added 1 makes it 200,
    // so the 160 wide square covers 120 to 279 with equal margins.
    const QPoint centre = rect().center() + QPoint(1, 1);
    blurView_->setGeometry(centre.x() - size / 2, centre.y() - size / 2, size, size);
    const QSize spin = indicator_->sizeHint();
    indicator_->setGeometry(centre.x() - spin.width() / 2, centre.y() - spin.height() / 2, spin.width(), spin.height());
    // Directly under the indicator, centred on it, whatever text it holds.
    label_->setGeometry(centre.x() - labelSize / 2, indicator_->geometry().bottom() + 1, labelSize, labelHeight);
}

}  // namespace app
