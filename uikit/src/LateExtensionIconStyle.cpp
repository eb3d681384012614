/*
 * Puts off loading the toolbar extension icons until something needs them. The proxy style answers
 * a request for either icon with a QIcon around a small engine that remembers the style, the icon
 * wanted and the widget. The first call that needs the real icon fetches it from the base style,
 * and later calls reuse it.
 */
#include "uikit/LateExtensionIconStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>

#include <optional>

namespace uikit {

namespace {

// Stands for the base style's icon and asks the style for it on first use;
// every answer is the real icon's.
class LateStandardIconEngine final : public QIconEngine {
public:
    LateStandardIconEngine(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : style_(style), widget_(widget), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Written as a negation so that a NaN scale falls back to 1.0 as well as zero and negative
        // ones.
        if (!(scale > 0)) scale = 1.0;
        // The size comes in device pixels but QIcon wants it before scaling: 48x48 at scale 2 asks
        // for 24x24 with a ratio of 2.
        return real().pixmap(QSize(qRound(size.width() / scale), qRound(size.height() / scale)), scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return real().availableSizes(mode, state);
    }
    bool isNull() override { return real().isNull(); }
    QString key() const override { return QStringLiteral("LateStandardIconEngine"); }
    QIconEngine* clone() const override {
        auto* copy = new LateStandardIconEngine(style_, which_, widget_);
        // An icon already fetched goes along, so the copy doesn't ask the style again.
        copy->icon_ = icon_;
        return copy;
    }

private:
    const QIcon& real() {
        // The answer is kept even when it is a null icon, which is what a style destroyed before
        // first use gives.
        if (!icon_) icon_ = style_ ? style_->standardIcon(which_, nullptr, widget_) : QIcon();
        return *icon_;
    }

    QPointer<const QStyle> style_;
    QPointer<const QWidget> widget_;
    QStyle::StandardPixmap which_;
    std::optional<QIcon> icon_;
};

}  // namespace

LateExtensionIconStyle::LateExtensionIconStyle(const QString& baseKey) : QProxyStyle(baseKey) {}

QIcon LateExtensionIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                           const QWidget* widget) const {
    // A request with an option goes straight to the base style, since the engine keeps no option
    // to pass on later.
    if ((which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) && !option)
        return QIcon(new LateStandardIconEngine(baseStyle(), which, widget));
    return QProxyStyle::standardIcon(which, option, widget);
}

void installLateExtensionIconStyle() {
    // The base is given by name, because setStyle deletes the application's old style object and a
    // proxy around that object would lose its base.
    QApplication::setStyle(new LateExtensionIconStyle(QApplication::style()->name()));
}

}  // namespace uikit
