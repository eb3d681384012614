#pragma once
// The application's style with one change: the extension arrows of menu
// bars and tool bars, shown only when their entries do not fit, are made by
// that style when they are first drawn or measured. A menu bar asks for its
// arrow as it is built, and making the arrow's picture had Qt's image reader
// load every image-format plugin before the first window was on screen.

#include <QProxyStyle>

namespace uikit {

class LateExtensionIconStyle final : public QProxyStyle {
public:
    // Over a new instance of the style named `baseKey`.
    explicit LateExtensionIconStyle(const QString& baseKey);

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Makes it the application's style, over the style the application has now.
// Main thread, with a QApplication.
void installLateExtensionIconStyle();

}  // namespace uikit
