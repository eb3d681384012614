#pragma once
// Fixed metrics and fonts of the chat and timeline bubbles. The fonts are
// made once, on first use, and keep the text size of that moment;
// maxViewWidth is computed on first use and then only changes when assigned.
// Main thread.

#include <QFont>

#include <string_view>

namespace framework {

struct BubbleCollectionViewCellAppearance {
    BubbleCollectionViewCellAppearance() = delete;

    static constexpr double paddingiOS = 8.0;
    static constexpr double paddingMac = 4.0;
    static constexpr double bubbleToAvatarMargin = 5.0;
    static constexpr double statusViewWidth = 20.0;
    static constexpr double buttonHeight = 30.0;
    static constexpr std::string_view identifier = "BubbleCollectionViewCell";

    // min(300, shorter screen side − (styleExtraWidth + 40, or 28 on the
    // Mac idiom) / 2), on first use.
    static double maxViewWidth();
    static void setMaxViewWidth(double width);
    // The same rule for a given shorter screen side, read now.
    static double initialMaxViewWidth(double shorterScreenSide);

    static const QFont& dateLabelFont();
    static const QFont& titleLabelFont();
    static const QFont& detailLabelFont();
    static const QFont& chatStateLabelFont();
};

}  // namespace framework
