// Pictures in bubbles: the checked join of stored attachment paths, the
// picture content's measure (own size, fitted to the width, fallback,
// nothing), thumbnails made in memory from plain or encrypted attachments,
// and the animated-image view: loop length, stills, the decoding limits a
// crafted file runs into, and stale decodes that must not win.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "ImageTestSupport.h"
#include "VIDodidOvar/Cryption.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Util/LocalDataExtensions.h"
#include "app/Models/AttachmentCache.h"
#include "app/Views/AttachmentThumbnailCache.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleImageDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/GIFView.h"
#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

namespace fs = std::filesystem;

// Copies the encoded bytes into a shared, immutable picture. Nothing is decoded here, so the bytes
// need not be a valid image.
framework::ImageRef encoded(const QByteArray& bytes) {
    return std::make_shared<const framework::ImageData>(
        framework::ImageData{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}});
}

// The documents folder lies one level below the temporary folder. That leaves room for files which
// exist but are outside the documents, as the path tests need.
class BubbleImages : public testing::Test {
protected:
    // Widgets need a running application object, so it is created before the first test of the
    // suite.
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void SetUp() override {
        auto made = testsupport::TempDir::create("bubbleimages");
        ASSERT_TRUE(made.ok());
        folder = std::make_unique<testsupport::TempDir>(std::move(made.value()));
        documents = folder->path() / "Documents";
        fs::create_directories(documents);
        context.cache = &bytesCache;
        context.documentsDirectory = documents.string();
        drainer = std::make_unique<uikit::MainQueueDrainer>();
    }
    // Waits for the thumbnail of `path` to be made.
    void waitForThumbnail(app::AttachmentThumbnailCache& cache, const std::string& path) {
        // Waits at most about 2 s, in 200 steps of 10 ms. qWait keeps the Qt event loop running
        // meanwhile, which a plain sleep would not. The assertion after the loop leaves just this
        // helper: on a timeout the test is marked as failed but goes on.
        for (int i = 0; i < 200 && cache.isPending(path); ++i) QTest::qWait(10);
        ASSERT_FALSE(cache.isPending(path));
    }

    std::unique_ptr<testsupport::TempDir> folder;
    fs::path documents;
    app::AttachmentCache bytesCache;
    app::LocalDataContext context;
    // Declared last and so destroyed first, while the cache, the context and the folder still
    // exist.
    std::unique_ptr<uikit::MainQueueDrainer> drainer;
};

TEST_F(BubbleImages, StoredPathsAreJoinedBelowTheDocumentsFolderOnly) {
    fs::create_directories(documents / "in");
    fs::create_directories(folder->path() / "outside");
    // One link leads to a sibling of the documents folder and the other back into it, so the rows
    // can tell a link that leaves the folder from one that stays.
    fs::create_directory_symlink(folder->path() / "outside", documents / "away");
    fs::create_directory_symlink(documents / "in", documents / "alias");
    struct Row {
        const char* stored;
        bool accepted;
    };
    // None of the accepted pictures exists on disk, so acceptance says nothing about the file
    // being there. "/in/../../outside/x.png" climbs from "in" past the documents folder and is
    // refused, while "/in/.." ends at the documents folder itself and is refused just like "/".
    const Row rows[] = {
        {"/in/picture.png", true},
        {"in/picture.png", true},         // as the chat service stores it
        {"/alias/picture.png", true},     // a link that stays inside
        {"//etc/passwd", true},           // joined textually: below the folder
        {"", false},
        {"/", false},                      // the folder itself
        {"/../outside/x.png", false},
        {"/in/../../outside/x.png", false},
        {"/away/x.png", false},            // a link leading out
        {"/in/..", false},
    };
    for (const auto& row : rows) {
        const auto joined = app::documentsFilePath(row.stored, context);
        EXPECT_EQ(joined.has_value(), row.accepted) << row.stored;
        if (joined) {
            // rfind with position 0 tests for a prefix: the joined path has to begin with the
            // documents folder.
            EXPECT_EQ(joined->string().rfind(documents.string(), 0), 0u) << row.stored;
        }
    }
    // The length 7 keeps the zero byte and the "b" in the string; without it the string would end
    // at "/in/a". File functions taking C strings stop at a zero byte, so such a name could be
    // checked as one path and opened as another.
    EXPECT_FALSE(app::documentsFilePath(std::string("/in/a\0b", 7), context));
    // decrypted() reads nothing through a link leading out.
    apptest::writeFile(folder->path() / "outside" / "x.png", apptest::pngBytes(2, 2));
    // The file behind the link exists and is a valid picture, so the empty result comes from the
    // refused path and not from a missing file.
    EXPECT_FALSE(app::decrypted(framework::LocalData{"/away/x.png", std::nullopt}, context));
}

TEST_F(BubbleImages, APictureKeepsItsSizeWhenNarrowElseFitsTheWidthAndOnePointSixTimesIt) {
    struct Row {
        int width, height;
        QSizeF expected;
    };
    // With a width of 250 the height may reach 1.6 * 250 = 400. 1000x500 is halved twice to
    // 250x125. 500x1000 would become 250x500, which is too high, so both sides shrink further to
    // 200x400. A picture exactly 250 wide keeps its size.
    const Row rows[] = {{100, 80, {100, 80}}, {1000, 500, {250, 125}}, {500, 1000, {200, 400}}, {250, 100, {250, 100}}};
    for (const auto& row : rows) {
        const framework::BubbleDetailContent content = encoded(apptest::pngBytes(row.width, row.height));
        EXPECT_EQ(app::BubbleImageDetailContentView::size(250, content), row.expected) << row.width << "x" << row.height;
    }
}

TEST_F(BubbleImages, AttachmentThumbnailsAreMadeInMemoryFromThePlainBytesAndMeasuredByTheSource) {
    app::AttachmentThumbnailCache thumbnails(context);
    const std::vector<std::uint8_t> key(32, 7);
    const QByteArray png = apptest::pngBytes(1000, 500);
    // Just the sealed bytes reach the disk, so the 320x160 thumbnail expected below can come about
    // only if the attachment's key was used.
    const auto sealed = vidodidovar::encrypt(std::vector<std::uint8_t>(png.begin(), png.end()), key);
    ASSERT_TRUE(sealed.ok());
    apptest::writeFile(documents / "att" / "sealed.png",
              QByteArray(reinterpret_cast<const char*>(sealed.value().data()), static_cast<qsizetype>(sealed.value().size())));
    const framework::LocalData attachment{"/att/sealed.png", key};
    const auto placeholder = encoded(apptest::pngBytes(44, 44));
    const framework::BubbleDetailContent content = framework::BubbleImageData{attachment.pathInDocuments, placeholder, attachment};

    // Until the thumbnail is made the placeholder shows and measures.
    app::BubbleImageDetailContentView view(nullptr, &thumbnails);
    // The spy is attached before the view is filled, because filling the view can already start
    // the making of the thumbnail.
    QSignalSpy ready(&thumbnails, &app::AttachmentThumbnailCache::thumbnailReady);
    view.fillWithContent(content);
    EXPECT_EQ(view.image().size(), QSize(44, 44));
    // Measuring asks for the same thumbnail as the view did. While it is pending, the 44x44
    // placeholder decides the size, and being narrower than 250 it is not scaled.
    EXPECT_EQ(app::BubbleImageDetailContentView::size(250, content, thumbnails), QSizeF(44, 44));
    EXPECT_TRUE(thumbnails.isPending(attachment.pathInDocuments));
    waitForThumbnail(thumbnails, attachment.pathInDocuments);
    // The view and the measuring both asked for this path, yet it was made once.
    EXPECT_EQ(ready.count(), 1);

    // The decrypted picture, at most 320 wide, measured by its own size.
    EXPECT_EQ(view.image().size(), QSize(320, 160));
    // The measure has moved from the placeholder to the picture: 1000x500 fitted to 250 gives 125
    // in height. A cell measured earlier is therefore out of date once the thumbnail is ready.
    EXPECT_EQ(app::BubbleImageDetailContentView::size(250, content, thumbnails), QSizeF(250, 125));
    // Nothing was written beside the documents.
    std::size_t files = 0;
    // The walk covers the whole temporary folder, and the sealed attachment is the one file it may
    // find. A decrypted copy or a stored thumbnail would raise the count.
    for (const auto& entry : fs::recursive_directory_iterator(folder->path()))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(BubbleImages, AMissingOrUnreadableAttachmentShowsTheFallbackOrNothing) {
    app::AttachmentThumbnailCache thumbnails(context);
    apptest::writeFile(documents / "doc.pdf", QByteArray("%PDF-1.4 not a picture"));
    const auto placeholder = encoded(apptest::pngBytes(44, 44));
    struct Row {
        const char* path;
        bool withFallback;
        QSizeF expected;
    };
    // The rows fail for different reasons: no file, a file that is not a picture, and a path that
    // leaves the documents folder. Each has its own path because the cache is asked by path, so a
    // repeated one could be answered from an earlier row.
    const Row rows[] = {{"/missing.png", true, {44, 44}}, {"/missing2.png", false, {0, 0}},
                        {"/doc.pdf", true, {44, 44}}, {"/../escape.png", true, {44, 44}}};
    for (const auto& row : rows) {
        const framework::LocalData attachment{row.path, std::nullopt};
        const framework::BubbleDetailContent content =
            framework::BubbleImageData{row.path, row.withFallback ? placeholder : nullptr, attachment};
        // The result is dropped on purpose: this first call starts the attempt, and the size is
        // checked after the attempt has ended. Without a fallback it is then 0x0.
        app::BubbleImageDetailContentView::size(250, content, thumbnails);
        waitForThumbnail(thumbnails, row.path);
        EXPECT_EQ(app::BubbleImageDetailContentView::size(250, content, thumbnails), row.expected) << row.path;
        // Asked again, it is not made again.
        EXPECT_FALSE(thumbnails.isPending(row.path)) << row.path;
    }
}

TEST_F(BubbleImages, AChatAttachmentIsPictureContentCarryingItsStoredFile) {
    auto message = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
    message->setLocalAttachentData(framework::LocalData{"/att/a.gif", std::vector<std::uint8_t>(32, 1)});
    const auto content = app::ChatMessageBubble(message).detailContent();
    // The pointer refers into the content held above, so that variable has to outlive it.
    const auto* image = std::get_if<framework::BubbleImageData>(&content);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->attachment);
    EXPECT_EQ(image->attachment->pathInDocuments, "/att/a.gif");
    // The key has to travel with the path, since the stored file cannot be decrypted from its path
    // alone.
    EXPECT_EQ(image->attachment->key, message->localAttachentData()->key);
    EXPECT_EQ(app::bubbleContentKind(content), app::BubbleContentKind::image);
}

// --- decoding and the animated view -------------------------------------------------------

TEST(ImageDecoding, AnAnimationShowsEveryFrameForTheFirstFramesDelay) {
    for (int delay : {10, 0}) {  // 0.1 s, and none stored (counts as 0.1 s)
        // The delay is given in hundredths of a second, the unit of the GIF format, so 12 frames
        // at 10 last 12 * 0.1 = 1.2 s. A stored delay of 0 must give the same length and not an
        // animation of no duration.
        const auto decoded = app::decodeImage(apptest::gifBytes(8, 8, 12, delay), QSize(100, 100));
        EXPECT_EQ(decoded.frames.size(), 12u) << delay;
        EXPECT_NEAR(decoded.duration, 1.2, 1e-9) << delay;
        EXPECT_TRUE(decoded.animated());
    }
    // Three frames at 50 hundredths last 1.5 s, which shows that a longer stored delay is kept.
    const auto slow = app::decodeImage(apptest::gifBytes(8, 8, 3, 50), QSize(100, 100));
    EXPECT_NEAR(slow.duration, 1.5, 1e-9);
}

TEST(ImageDecoding, AStillIsDecodedNoLargerThanTheViewsLargerSide) {
    const auto decoded = app::decodeImage(apptest::pngBytes(600, 300), QSize(100, 80));
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_FALSE(decoded.animated());
    // The larger side of the view is 100, so 600x300 is reduced by six to 100x50. The source size
    // is reported unreduced beside it.
    EXPECT_EQ(decoded.frames[0].size(), QSize(100, 50));
    EXPECT_EQ(decoded.sourceSize, QSize(600, 300));
    // Unreadable and empty data give a result without frames, so callers have to check for that
    // before they take the first one.
    EXPECT_TRUE(app::decodeImage(QByteArray("no picture at all"), QSize(100, 100)).frames.empty());
    EXPECT_TRUE(app::decodeImage(QByteArray(), QSize(100, 100)).frames.empty());
}

TEST(ImageDecoding, DataPastTheLimitsGivesItsFirstFrameAsAStill) {
    struct Row {
        const char* what;
        QByteArray data;
    };
    // Each row breaks a different limit. The second is one frame past the 300 that are still
    // accepted below. In the third, a 2048x2048 frame takes 16 MiB at four bytes a pixel, and 64
    // of them make 1 GiB although no side and no frame count is out of range.
    const Row rows[] = {
        {"a side of 9000 pixels", apptest::gifBytes(9000, 2, 4, 10)},
        {"301 frames", apptest::gifBytes(8, 8, 301, 10)},
        {"1 GiB of frames declared", apptest::gifBytes(2048, 2048, 64, 10)},
    };
    for (const auto& row : rows) {
        const auto decoded = app::decodeImage(row.data, QSize(100, 100));
        EXPECT_EQ(decoded.frames.size(), 1u) << row.what;
        EXPECT_FALSE(decoded.animated()) << row.what;
        // The still that remains is reduced to the view like any other picture.
        for (const auto& frame : decoded.frames) EXPECT_LE(std::max(frame.width(), frame.height()), 100) << row.what;
    }
    // Just inside the limits it animates.
    EXPECT_EQ(app::decodeImage(apptest::gifBytes(8, 8, 300, 10), QSize(100, 100)).frames.size(), 300u);
    // A frame larger than the allocation limit is not decoded at all.
    app::ImageLimits tight;
    // The limit is 1 MiB, while 1024x1024 pixels at four bytes each need 4 MiB. The view is larger
    // than the picture, so reducing it to the view would not bring it under the limit.
    tight.maxDecodedBytes = 1 << 20;
    EXPECT_TRUE(app::decodeImage(apptest::pngBytes(1024, 1024), QSize(2000, 2000), tight).frames.empty());
}

TEST(GIFViewTest, PlaysDecodesAtItsSizePausesAndDropsStaleResults) {
    uikit::OffscreenApp::instance();
    uikit::MainQueueDrainer drainer;
    app::GIFView view;
    view.resize(50, 50);
    QSignalSpy changed(&view, &app::GIFView::imageChanged);
    view.setData(apptest::gifBytes(8, 8, 12, 10));
    // The decoded result reaches the view through the main queue, so the loop has to drain that
    // queue as well as run Qt's events. It gives up after about 2 s.
    for (int i = 0; i < 200 && changed.isEmpty(); ++i) {
        QTest::qWait(10);
        drainer.drain();
    }
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(view.frameCount(), 12u);
    EXPECT_NEAR(view.duration(), 1.2, 1e-9);
    EXPECT_TRUE(view.isAnimating());
    view.pause();
    EXPECT_FALSE(view.isAnimating());
    view.resume();
    EXPECT_TRUE(view.isAnimating());

    // A result of an older decode arriving late changes nothing.
    const auto newest = view.generation();
    // A single 3x3 frame is easy to tell from the 12 frames now playing, so the frame count shows
    // whether a delivery was taken.
    app::DecodedImage stale;
    stale.frames.push_back(QImage(3, 3, QImage::Format_RGB32));
    view.deliver(newest - 1, stale);
    EXPECT_EQ(view.frameCount(), 12u);
    // The same picture is taken once it carries the current generation, so the number alone
    // decides. With one frame there is nothing left to animate and the view stops.
    view.deliver(newest, stale);
    EXPECT_EQ(view.frameCount(), 1u);
    EXPECT_FALSE(view.isAnimating());
}


// A bubble's animation is laid out many times (a list resizing, a window
// dragged): it is decoded once for its data and its frames scaled, and
// decoded again only when the view outgrows the decoded frames.
TEST(GIFViewTest, AResizeScalesTheDecodedFramesAndDecodesAgainOnlyWhenOutgrown) {
    uikit::OffscreenApp::instance();
    uikit::MainQueueDrainer drainer;
    // Waits up to about 3 s for the view to report a picture and returns whether it did. The spy
    // is cleared afterwards, so the next call waits for a new decode and is not satisfied by the
    // old signal.
    auto decoded = [&drainer](QSignalSpy& changed) {
        for (int i = 0; i < 300 && changed.isEmpty(); ++i) {
            QTest::qWait(10);
            drainer.drain();
        }
        const bool done = !changed.isEmpty();
        changed.clear();
        return done;
    };
    app::GIFView view;
    view.resize(50, 50);
    view.show();  // a hidden widget gets its resize events only when shown
    QSignalSpy changed(&view, &app::GIFView::imageChanged);
    // The source is far larger than the view, so its frames are decoded reduced and a larger view
    // has detail to gain from another decode.
    view.setData(apptest::gifBytes(400, 400, 3, 10));
    ASSERT_TRUE(decoded(changed));
    const auto first = view.generation();
    // The decoded side may be somewhat above the view's 50, up to 64. That margin is why the 64x30
    // size below needs no new decode.
    const int firstSide = std::max(view.currentImage().width(), view.currentImage().height());
    EXPECT_LE(firstSide, 64);
    for (const QSize size : {QSize(40, 40), QSize(64, 30), QSize(20, 20), QSize(50, 50)}) {
        view.resize(size);
        // A new decode raises the generation during the resize itself, so the check needs no
        // waiting. Going down to 20x20 and back to 50x50 also shows that shrinking does not
        // discard the larger frames.
        EXPECT_EQ(view.generation(), first) << size.width() << "x" << size.height();
    }
    EXPECT_EQ(view.frameCount(), 3u);
    view.resize(300, 200);
    EXPECT_EQ(view.generation(), first + 1) << "outgrown: decoded once more, sharper";
    // The generation has already changed, but the sharper frames arrive later, so the width can be
    // compared only after this wait.
    ASSERT_TRUE(decoded(changed));
    EXPECT_GT(view.currentImage().width(), firstSide);
    // 310 is a little more than the 300 just decoded for and still starts nothing, so a window
    // dragged wider by small steps does not decode at each one.
    view.resize(310, 210);
    EXPECT_EQ(view.generation(), first + 1);

    // Frames at the source's own size are never decoded again for a larger view.
    app::GIFView small;
    small.resize(50, 50);
    small.show();
    QSignalSpy smallChanged(&small, &app::GIFView::imageChanged);
    // An 8x8 source is smaller than the view from the start. Its frames are already complete, so
    // growing the view to 500 can only scale them, and a decode would bring no further detail.
    small.setData(apptest::gifBytes(8, 8, 12, 10));
    ASSERT_TRUE(decoded(smallChanged));
    const auto smallFirst = small.generation();
    small.resize(500, 500);
    EXPECT_EQ(small.generation(), smallFirst);
    EXPECT_EQ(small.frameCount(), 12u);
}

}  // namespace
