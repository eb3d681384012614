// Icon pictures drawn offscreen: exact size, transparent rounded corners.

#include <gtest/gtest.h>

#include "framework/Icons/IconImage.h"

namespace {

using framework::IconBitmap;
using framework::IconInfo;
using framework::IconSize;

TEST(IconImageTest, EveryCataloguePictureAndThePrimaryExist) {
    for (const auto& icon : IconInfo::allCases())
        EXPECT_TRUE(framework::iconResource(*icon.iconName + "_RAW")) << *icon.iconName;
    EXPECT_TRUE(framework::iconResource("AppIcon_RAW"));
    EXPECT_FALSE(framework::iconResource("Missing_RAW"));
    EXPECT_FALSE(framework::image(IconInfo{"Missing", "x"}, IconSize{60, 60}));
}

TEST(IconImageTest, PictureHasTheSizeAndTransparentRoundedCorners) {
    struct Row {
        IconSize size;
        double scale;
    };
    for (const Row& row : {Row{{60, 60}, 1}, Row{{60, 60}, 2}, Row{{120, 120}, 1}, Row{{33, 33}, 3}}) {
        SCOPED_TRACE(std::to_string(row.size.width) + "@" + std::to_string(row.scale));
        auto picture = framework::image(IconInfo::editionIcon1(), row.size, row.scale);
        ASSERT_TRUE(picture);
        const int w = static_cast<int>(row.size.width * row.scale);
        ASSERT_EQ(picture->width, w);
        ASSERT_EQ(picture->height, w);
        EXPECT_DOUBLE_EQ(picture->size().width, row.size.width);
        // Corner radius width / 5.5: the corner pixels are clear, the middle
        // of each edge and the centre are opaque.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, w - 1}, {w - 1, w - 1}}) EXPECT_EQ(picture->alpha(x, y), 0);
        for (auto [x, y] : {std::pair{w / 2, 0}, {0, w / 2}, {w / 2, w / 2}, {w - 1, w / 2}})
            EXPECT_EQ(picture->alpha(x, y), 255);
        // Just inside the radius along the diagonal: transparent only for a
        // radius of at least the corner offset.
        const int inside = static_cast<int>(row.size.width / 5.5 * row.scale * 0.25);
        EXPECT_LT(picture->alpha(inside, inside), 128);
    }
}

IconBitmap opaqueSquare(int width, int height) {
    IconBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.assign(static_cast<std::size_t>(width) * height, 0xff336699u);
    return bitmap;
}

TEST(IconImageTest, CornerRadiusIsCutToHalfTheShorterSide) {
    const IconBitmap source = opaqueSquare(100, 40);
    // Half the shorter side is 20: a point 8 pixels in on the diagonal lies
    // outside a circle of radius 20, inside one of radius 4.
    struct Row {
        std::optional<double> radius;
        bool cornerPointClear;
    };
    for (const Row& row : {Row{std::nullopt, true}, Row{0.0, true}, Row{-3.0, true}, Row{500.0, true},
                           Row{4.0, false}}) {
        auto rounded = framework::withRoundedCorners(source, row.radius);
        ASSERT_TRUE(rounded);
        EXPECT_EQ(rounded->width, 100);
        EXPECT_EQ(rounded->height, 40);
        EXPECT_EQ(rounded->alpha(3, 3) < 128, row.cornerPointClear) << row.radius.value_or(-99);
        EXPECT_EQ(rounded->alpha(50, 20), 255);
    }
    // A full radius on the short side makes the ends round: the middle of
    // the left edge stays opaque, its corners do not.
    auto pill = framework::withRoundedCorners(source, std::nullopt);
    EXPECT_EQ(pill->alpha(2, 20), 255);
    EXPECT_EQ(pill->alpha(0, 0), 0);
    EXPECT_FALSE(framework::withRoundedCorners(IconBitmap{}, 3.0));
}

}  // namespace
