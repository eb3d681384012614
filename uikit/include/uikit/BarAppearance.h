#pragma once
// The process-wide look of navigation bars that take their appearance from
// the shared proxy: an opaque background (or none), and the colour of
// titles, large titles and the normal state of plain, back and done bar
// buttons. Set as standard, compact and scroll-edge appearance; the last
// set wins. Main thread.

#include <QColor>

#include <optional>

namespace uikit {

struct BarAppearance {
    bool opaqueBackground = true;
    std::optional<QColor> backgroundColor;
    QColor titleColor;
    QColor largeTitleColor;
    QColor buttonTitleColor;
    QColor backButtonTitleColor;
    QColor doneButtonTitleColor;
};

struct NavigationBarAppearance {
    NavigationBarAppearance() = delete;
    static void setStandardAppearance(const BarAppearance& appearance);
    static void setCompactAppearance(const BarAppearance& appearance);
    static void setScrollEdgeAppearance(const BarAppearance& appearance);
    static std::optional<BarAppearance> standardAppearance();
    static std::optional<BarAppearance> compactAppearance();
    static std::optional<BarAppearance> scrollEdgeAppearance();
    static void reset();
};

}  // namespace uikit
