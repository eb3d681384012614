// What the chat models draw, offscreen: presence on avatars and in the
// status label, the bubble preview, and image margins.

#include <gtest/gtest.h>

#include <thread>

#include "../Theme/ViewTestSupport.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/DazErer/BubblePreview.h"
#include "framework/DazErer/ChatStateLabel.h"
#include "framework/DazErer/ImageResizing.h"
#include "framework/UserDefaults/IMLastUsedContact.h"
#include "framework/Views/BubbleView.h"
#include "framework/Views/VessaAvatarUIView.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace framework;
using dazererkit::PEPState;

// The initializer runs before main, so googletest already knows the environment when the first
// test starts. googletest takes ownership of the object, so nothing here may delete it.
const auto* const kChatViewsEnvironment = ::testing::AddGlobalTestEnvironment(new viewtest::GroupFolder);

class ChatViewsTest : public viewtest::ViewTest {};

TEST_F(ChatViewsTest, AvatarModelReachesOnPhoneOnTheMainThread) {
    VessaAvatarUIView view(false, 2.0);
    auto source = std::make_shared<StaticAvatarViewDataSource>("AB");
    view.setDataSource(source);
    // The state is sent from a second thread and joined before the first check. The send is
    // therefore complete by then, and the model can lag behind it only because the change is still
    // waiting in the queue.
    std::thread publisher([&] {
        source->statePublisher().send(AvatarStateInfo::from(AvatarStateInfo::AvatarState::onPhone, PEPState{}));
    });
    publisher.join();
    EXPECT_NE(view.model()->phoneState.get(), vessaavatar::VessaPhoneState::onPhone);  // not on the publishing thread
    queue().drain();
    EXPECT_EQ(view.model()->phoneState.get(), vessaavatar::VessaPhoneState::onPhone);
    EXPECT_FALSE(view.model()->chatState.get());
}

TEST_F(ChatViewsTest, ChatStateLabelShowsTheDoNotDisturbTextInItsColour) {
    ChatStateLabel label;
    platform::CurrentValueSubject<AvatarStateInfo> subject(AvatarStateInfo::empty());
    label.bind(subject.publisher());
    subject.send(AvatarStateInfo::from(AvatarStateInfo::AvatarState::available, PEPState::fromGlobal(3, std::nullopt)));
    queue().drain();
    queue().drain();
    EXPECT_EQ(label.text().toStdString(), dazererkit::DazErerLocalization::dndMessage());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), uikit::toQColor(viewtest::kStatusOrange));

    // Binding to nothing has to clear the shown text and also end the old subscription. The
    // subject stays alive, so the send that follows would bring text back if the label were still
    // listening.
    label.bind(std::nullopt);
    EXPECT_TRUE(label.text().isEmpty());
    subject.send(AvatarStateInfo::from(AvatarStateInfo::AvatarState::available, PEPState::fromGlobal(1, "hi")));
    queue().drain();
    queue().drain();
    EXPECT_TRUE(label.text().isEmpty());  // no longer bound
}

TEST_F(ChatViewsTest, DefaultPreviewIsA320By100BubbleOfTheItem) {
    auto partner = std::make_shared<IMLastUsedContact>("Ann Lee", "ann@chat", "AL");
    auto preview = makeBubblePreview(partner);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->sizeHint(), QSize(320, 100));
    EXPECT_EQ(preview->size(), QSize(320, 100));
    auto* bubble = preview->findChild<BubbleView*>();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->bubbleRect().width(), 260);
    const QImage picture = preview->grab().toImage();
    // Right-aligned: square right corners, rounded left ones.
    const QRect r = bubble->bubbleRect().translated(bubble->pos());
    const QColor fill = uikit::toQColor(ThemeManager::shared().current()->cellBackgroundColor());
    // QRect::right() is the last column inside the rectangle, so this samples one pixel in from
    // the right edge. A square corner is filled there, while the outermost top left pixel lies
    // outside a rounded corner.
    EXPECT_TRUE(viewtest::near(viewtest::pixel(picture, r.right() - 1, r.top() + 1), fill));
    EXPECT_FALSE(viewtest::near(viewtest::pixel(picture, r.left(), r.top()), fill));
    // The count must fall back to the test's own pointer, which shows that the preview and its
    // bubble release the partner when destroyed.
    preview.reset();
    EXPECT_EQ(partner.use_count(), 1);
}

QImage twoColourImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, Qt::red);
    return image;
}

TEST_F(ChatViewsTest, ResizingStretchesAndInsetsAddTransparentMargins) {
    // The aspect ratio is not kept: 100 by 50 becomes 40 by 40, and the colour boundary moves from
    // x = 50 to x = 20. Samples at 5 and 35 stay well clear of any blending there.
    const auto squeezed = resized(twoColourImage(100, 50), QSizeF(40, 40));
    ASSERT_TRUE(squeezed);
    EXPECT_EQ(squeezed->deviceIndependentSize(), QSizeF(40, 40));
    EXPECT_EQ(viewtest::pixel(*squeezed, 5, 20), QColor(Qt::red));
    EXPECT_EQ(viewtest::pixel(*squeezed, 35, 20), QColor(Qt::blue));
    // A zero width gives no image at all, so callers must test the result before using it.
    EXPECT_FALSE(resized(twoColourImage(10, 10), QSizeF(0, 10)));

    QImage square(20, 20, QImage::Format_ARGB32);
    square.fill(Qt::green);
    // An inset of 8 per side gives 20 + 8 + 8 = 36. The square then covers 8 to 27 on both axes,
    // so 7 and 28 are the nearest transparent positions.
    const QImage framed = withInsets(square, 8);
    EXPECT_EQ(framed.size(), QSize(36, 36));
    EXPECT_EQ(framed.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(framed.pixelColor(7, 18).alpha(), 0);
    EXPECT_EQ(framed.pixelColor(8, 8), QColor(Qt::green));
    EXPECT_EQ(framed.pixelColor(27, 27), QColor(Qt::green));
    EXPECT_EQ(framed.pixelColor(28, 18).alpha(), 0);

    // Ten added columns on the left widen the image to 30 and move the square to x = 10 to 29.
    const QImage shifted = withInset(square, 0, 10, 0, 0);
    EXPECT_EQ(shifted.size(), QSize(30, 20));
    EXPECT_EQ(shifted.pixelColor(5, 10).alpha(), 0);
    EXPECT_EQ(shifted.pixelColor(29, 10), QColor(Qt::green));

    // Negative insets crop, here 20 - 5 = 15 each way. Taking 10 from every side would leave 20 -
    // 20 = 0, and in that case the result keeps the original size.
    const QImage cut = withInset(square, 0, 0, -5, -5);
    EXPECT_EQ(cut.size(), QSize(15, 15));
    EXPECT_EQ(withInset(square, -10, -10, -10, -10).size(), square.size());
}

}  // namespace
