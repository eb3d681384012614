/*
 * Builds a placeholder widget as a direct child of a scroll area's viewport and finds it again by
 * its object name, so no pointer to it is kept anywhere. An event filter makes it follow the
 * viewport's size. Building first removes an existing placeholder and finally writes the separator
 * style into a dynamic property of the table. Removal leaves that property as it is.
 */
#include "app/Views/EmptyStateView.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "framework/Theme/Theme.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

constexpr const char* kEmptyStateName = "emptyStateView";
constexpr const char* kSeparatorProperty = "separatorStyle";

// Recolours an image by its shape: SourceIn replaces the colour of every pixel but scales the tint
// by the alpha already there. A half transparent pixel becomes half transparent tint, and an empty
// one stays empty. A null image is returned at once, as there is nothing to paint on.
QImage tinted(const QImage& image, const QColor& tint) {
    if (image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), tint);
    return out;
}

// Cuts a label after `lines` lines of its font.
void limitLines(QLabel* label, int lines) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The limit is taken from the font the label has now, so the font must be set before this
    // call. A line spacing of 20 and 2 lines give a maximum of 40 pixels; text beyond that is
    // clipped, without an ellipsis.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines);
}

// Keeps the empty state over the whole viewport.
class FillViewport : public QObject {
public:
    // Being a child of the view, the filter is destroyed together with it, and Qt then drops it
    // from the viewport. That keeps view_ from outliving its widget.
    FillViewport(QWidget* view, QWidget* viewport) : QObject(view), view_(view) { viewport->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) view_->setGeometry(static_cast<QWidget*>(watched)->rect());
        // Returning false lets the viewport handle its own resize and all other events as usual.
        return false;
    }

private:
    QWidget* view_;
};

}  // namespace

SeparatorStyle separatorStyle(const QAbstractScrollArea& table) {
    // A table whose property was never set, or holds any other text, counts as singleLine.
    return table.property(kSeparatorProperty).toString() == QStringLiteral("none") ? SeparatorStyle::none
                                                                                    : SeparatorStyle::singleLine;
}

void setSeparatorStyle(QAbstractScrollArea& table, SeparatorStyle style) {
    table.setProperty(kSeparatorProperty, style == SeparatorStyle::none ? QStringLiteral("none")
                                                                        : QStringLiteral("singleLine"));
    // Setting a dynamic property repaints nothing by itself, so the viewport is told to.
    table.viewport()->update();
}

void makeEmptyStateView(QAbstractScrollArea& table, const std::string& title, const std::string& message,
                        const QImage& image, const framework::Theme& theme) {
    removeEmptyStateView(table);
    const QColor background = uikit::toQColor(theme.defaultBackgroundColor());
    const QColor text = uikit::toQColor(theme.defaultBackgroundTextColor());

    auto* container = new QWidget(table.viewport());
    container->setObjectName(QString::fromLatin1(kEmptyStateName));
    container->setAutoFillBackground(true);
    QPalette palette = container->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    container->setPalette(palette);

    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // vertically centred.
    column->addStretch(1);
    auto* picture = new QLabel(container);
    picture->setObjectName(QStringLiteral("emptyStateImage"));
    picture->setFixedSize(100, 100);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap::fromImage(
        tinted(image, text).scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    auto* titleLabel = new QLabel(QString::fromStdString(title), container);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont large = titleLabel->font();
    large.setPointSizeF(large.pointSizeF() * 1.8);
    large.setBold(true);
    titleLabel->setFont(large);
    // Called after setFont(), because the height limit must come from the enlarged font.
    limitLines(titleLabel, 2);
    auto* messageLabel = new QLabel(QString::fromStdString(message), container);
    messageLabel->setObjectName(QStringLiteral("emptyStateMessage"));
    messageLabel->setTextFormat(Qt::PlainText);
    QFont medium = messageLabel->font();
    medium.setPointSizeF(medium.pointSizeF() * 1.3);
    messageLabel->setFont(medium);
    limitLines(messageLabel, 4);
    // The picture stands above the centre; title and message below it.
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addWidget(titleLabel);
    column->addWidget(messageLabel);
    column->addStretch(1);
    // The filter reacts to later resizes alone, so the current size has to be applied here.
    container->setGeometry(table.viewport()->rect());
    new FillViewport(container, table.viewport());
    // A child created under an already visible parent stays hidden until it is shown.
    container->show();
    setSeparatorStyle(table, SeparatorStyle::none);
}

void removeEmptyStateView(QAbstractScrollArea& table) {
    if (QWidget* shown = emptyStateView(table)) {
        shown->hide();
        shown->deleteLater();
        // deleteLater() leaves the widget among the viewport's children until the event loop runs.
        // Clearing the name keeps emptyStateView() from finding it in the meantime, for example
        // when a new empty state is built straight after.
        shown->setObjectName(QString());
    }
}

QWidget* emptyStateView(const QAbstractScrollArea& table) {
    return table.viewport()->findChild<QWidget*>(QString::fromLatin1(kEmptyStateName), Qt::FindDirectChildrenOnly);
}

}  // namespace app
