// Sending attachments from the conversation: the MIME table, what each
// producer makes (names kept, replaced or made, control characters gone),
// documents refused before a byte is read, the picture grid over a real
// folder offscreen, the attachment panel above the input bar, the
// conversation's gate, and the voice message recorder over a fake recorder
// and clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "ImageTestSupport.h"
#include "LogCapture.h"
#include "SceneTestSupport.h"
#include "TimelineConversations.h"
#include "DazErerKit/UserConversationModel.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/DataMimeType.h"
#include "app/Models/OutgoingAttachment.h"
#include "app/Models/PictureFolder.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/ViewController/VoiceRecordViewController.h"
#include "app/Views/AttachmentPickerView.h"
#include "app/Views/TextInputAccessoryView.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;
using app::LocalAttachmentDescriptor;
using app::TextInputAccessoryView;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const QByteArray& data) { return Bytes(data.begin(), data.end()); }
// Two calls with the same side are expected to give the same bytes: the grid test writes one
// result to disk and compares what is sent with another.
QByteArray jpegBytes(int side = 40) { return apptest::imageBytes(side, side, "JPEG", Qt::darkRed); }
// The marker keeps a missing name apart from an empty one in comparisons and failure messages.
std::string nameOf(const LocalAttachmentDescriptor& attachment) { return attachment.fileName.value_or("<none>"); }
// Null when the folder could not be made; otherwise the caller owns it.
std::unique_ptr<testsupport::TempDir> makeDir(const char* label) {
    auto made = testsupport::TempDir::create(label);
    return made ? std::make_unique<testsupport::TempDir>(std::move(made).value()) : nullptr;
}

// --- MIME types and names -----------------------------------------------------------------

TEST(AttachmentTypes, FirstByteAndRawTextGiveTheTable) {
    using Case = app::DataMimeType::Case;
    // The one-byte rows show that a single byte is enough to decide, for example 0x25 for
    // application/pdf. Empty data and a byte without an entry both end as
    // application/octet-stream.
    const std::pair<Bytes, std::string> rows[] = {
        {{0xFF, 0xD8}, "image/jpeg"}, {{0x89, 'P'}, "image/png"},  {{0x47}, "image/gif"},
        {{0x49, 0x49}, "image/tiff"}, {{0x4D, 0x4D}, "image/tiff"}, {{0x25}, "application/pdf"},
        {{0xD0}, "application/vnd"},  {{0x46}, "text/plain"},       {{}, "application/octet-stream"},
        {{0x00}, "application/octet-stream"},
    };
    for (const auto& [data, mime] : rows) EXPECT_EQ(app::DataMimeType::fromData(data).rawValue(), mime) << mime;
    EXPECT_EQ(app::DataMimeType::fromRawValue("image/png").kind(), Case::png);
    // A text outside the table is not rejected: it becomes the raw case and gives back its
    // spelling unchanged.
    const auto upper = app::DataMimeType::fromRawValue("IMAGE/PNG");
    EXPECT_EQ(upper.kind(), Case::raw) << "compared as whole, case-sensitive texts";
    EXPECT_EQ(upper.rawValue(), "IMAGE/PNG");
}

TEST(AttachmentNames, PictureNamesKeepReplaceOrMakeTheExtension) {
    // A fixed generator in place of newUppercaseUuid(), so that the rows for a missing name can
    // expect an exact text.
    const auto uuid = [] { return std::string("0A1B2C3D-0000-4000-8000-00000000000F"); };
    // The extension comes from the data, not from a name, and is spelled "jpeg". That spelling is
    // what the rows below compare a name's own extension with.
    const auto jpeg = app::contentTypeExtension(bytesOf(jpegBytes()));
    ASSERT_EQ(jpeg, "jpeg");
    EXPECT_EQ(app::contentTypeExtension(bytesOf(apptest::pngBytes(2, 2))), "png");
    const struct {
        std::optional<std::string> name;
        std::optional<std::string> type;
        std::string sent;
    } rows[] = {
        {"IMG.HEIC", jpeg, "IMG.jpeg"},                  // another type: its extension
        {"a.jpeg", jpeg, "a.jpeg"},                      // already right: kept
        {"B.JPEG", jpeg, "B.JPEG"},                      // right in another case: kept
        {"IMG_1.HEIC", "heic", "IMG_1.HEIC"},
        {"holiday", jpeg, "holiday.jpeg"},               // no extension: the type's
        {std::nullopt, jpeg, uuid() + ".jpeg"},          // no name: a UUID with the type's
        {std::nullopt, std::nullopt, uuid()},            // neither
        {"line\nbreak.png", "png", "linebreak.png"},     // control characters go
        {"../up/a.png", "png", "..upa.png"},             // and so do separators
    };
    // With type "jpeg", "IMG.HEIC" loses its extension and becomes "IMG.jpeg", while "B.JPEG"
    // matches apart from case and stays. In "../up/a.png" just the two slashes go and the dots
    // remain, which gives "..upa.png", a single path component.
    for (const auto& row : rows) EXPECT_EQ(app::pictureAttachmentName(row.name, row.type, uuid), row.sent) << row.sent;
    const std::string made = app::newUppercaseUuid();
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(made.size(), 36u);
    EXPECT_EQ(QString::fromStdString(made).toUpper().toStdString(), made);
    // The bytes C2 85 are one C1 control character in UTF-8, so both must go together; dropping
    // one of them would leave broken text behind.
    EXPECT_EQ(app::sendableFileName("a\x01\x7f\xc2\x85z"), "az") << "C0, DEL and C1 controls";
    // When nothing is left the result is nullopt and not an empty name, so a caller can tell that
    // it has to make one up.
    EXPECT_EQ(app::sendableFileName("\n/"), std::nullopt);
    // Guards against filtering byte by byte: the second UTF-8 byte of "ß" is 9F, which lies in the
    // C1 range when it is taken for a character.
    EXPECT_EQ(app::sendableFileName("Grüße.txt"), "Grüße.txt");
}

// --- producers and refused documents ------------------------------------------------------

class Producers : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    // The test framework builds a new fixture object for each test, so no test sees another one's
    // files.
    std::unique_ptr<testsupport::TempDir> dir = makeDir("producers");
};

// Keeps what the bar hands over and ignores the calls these tests do not look at. Presented
// screens are held by QPointer, which turns null when a screen is deleted.
struct RecordingBarOwner : app::TextInputAccessoryViewDelegate {
    std::vector<LocalAttachmentDescriptor> attachments;
    std::vector<QPointer<QWidget>> presented;
    void send(const std::string&) override {}
    void startCall() override {}
    void inputDidGrowBeyondOneLine() override {}
    void send(const LocalAttachmentDescriptor& attachment) override { attachments.push_back(attachment); }
    void present(QWidget* screen) override { presented.emplace_back(screen); }
};

TEST_F(Producers, EachProducerMakesItsContentAndName) {
    // A pasted image: PNG bytes, no name.
    TextInputAccessoryView bar;
    RecordingBarOwner owner;
    bar.setDelegate(&owner);
    QImage pasted(3, 2, QImage::Format_RGB32);
    pasted.fill(Qt::blue);
    // Called with an image directly, so the test neither needs nor changes the clipboard.
    bar.sendPastedImage(pasted);
    ASSERT_EQ(owner.attachments.size(), 1u);
    // get_if gives null when the content is a path, so this also checks that a pasted image
    // travels as bytes.
    const auto* png = std::get_if<Bytes>(&owner.attachments[0].content);
    ASSERT_TRUE(png);
    EXPECT_EQ(app::DataMimeType::fromData(*png).rawValue(), "image/png");
    EXPECT_EQ(owner.attachments[0].fileName, std::nullopt);
    // Decoding the bytes again shows that they are a whole picture, not just a matching first
    // byte.
    EXPECT_EQ(QImage::fromData(QByteArray(reinterpret_cast<const char*>(png->data()), png->size())).size(), QSize(3, 2));

    // A recording: the file's bytes under its own name.
    const auto recording = dir->path() / "18-12-2026-21-05-07-042.caf";
    // The content is no real audio, so the test also shows that the bytes are passed on without
    // being checked.
    apptest::writeFile(recording, "caff-bytes");
    const auto voice = app::voiceMessageAttachment(recording);
    ASSERT_TRUE(voice);
    EXPECT_EQ(std::get<Bytes>(voice->content), bytesOf("caff-bytes"));
    EXPECT_EQ(nameOf(*voice), "18-12-2026-21-05-07-042.caf");
    EXPECT_FALSE(app::voiceMessageAttachment(dir->path() / "gone.caf"));

    // A document: its path, named by its last component, a newline dropped.
    const auto document = dir->path() / "Report\nQ4.pdf";
    apptest::writeFile(document, "%PDF-1.4");
    auto picked = app::documentAttachment(document);
    ASSERT_TRUE(std::holds_alternative<LocalAttachmentDescriptor>(picked));
    const auto& sent = std::get<LocalAttachmentDescriptor>(picked);
    // The newline is dropped from the name alone. The path must keep it, or the file could not be
    // found on disk.
    EXPECT_EQ(std::get<std::filesystem::path>(sent.content), document) << "sent from the file, not read here";
    EXPECT_EQ(nameOf(sent), "ReportQ4.pdf");
}

TEST_F(Producers, DocumentsThatAreNoRegularFileOrTooLargeAreRefusedWithoutReading) {
    using Case = app::AttachmentRefusal::Case;
    const auto fifo = dir->path() / "pipe";
    // Opening a pipe for reading waits for a writer, and there is none here. A check that opened
    // the file in the usual way before asking for its type would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto sparse = dir->path() / "huge.bin";
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so on a file system with sparse files this takes
        // hardly any space. The LL matters: 2 * 1024 * 1024 * 1024 is 2147483648, one more than a
        // 32-bit int can hold.
        ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    // One row per way to fail: a device that never ends, a pipe, a folder, a regular file over the
    // limit, and a path that does not exist. The last is unreadable, not notAFile.
    const std::pair<std::filesystem::path, Case> rows[] = {
        {"/dev/zero", Case::notAFile}, {fifo, Case::notAFile},    {dir->path(), Case::notAFile},
        {sparse, Case::tooLarge},      {dir->path() / "missing", Case::unreadable},
    };
    for (const auto& [file, expected] : rows) {
        auto picked = app::documentAttachment(file);
        ASSERT_TRUE(std::holds_alternative<app::AttachmentRefusal>(picked)) << file;
        EXPECT_EQ(std::get<app::AttachmentRefusal>(picked).kind, expected) << file;
        // Reading is tried on its own as well, so it has to refuse these files without relying on
        // an earlier documentAttachment() call.
        auto read = app::readAttachmentFile(file);
        ASSERT_TRUE(std::holds_alternative<app::AttachmentRefusal>(read)) << file;
    }
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the process's peak, so it can only rise. Loading the sparse file would lift it
    // by about 2 097 152 kilobytes, far above the 65 536 allowed here.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes: the 2 GiB file was never read";
    EXPECT_FALSE(app::AttachmentRefusal{Case::tooLarge}.userText().empty());

    // Through the panel: the first of several is sent, none sends nothing,
    // a refused one says why and sends nothing.
    struct Owner : app::AttachmentPickerViewDelegate {
        std::vector<LocalAttachmentDescriptor> picked;
        void attachmentPickerViewDidPick(app::AttachmentPickerView&, const LocalAttachmentDescriptor& a) override {
            picked.push_back(a);
        }
    } owner;
    app::AttachmentPickerView picker(dir->path() / "no-pictures");
    picker.setDelegate(&owner);
    apptest::writeFile(dir->path() / "a.txt", "A");
    apptest::writeFile(dir->path() / "b.txt", "B");
    std::vector<std::filesystem::path> answer{dir->path() / "a.txt", dir->path() / "b.txt"};
    // The chooser is shared by the whole class and refers to the local answer, so it is taken out
    // again below, before answer goes out of scope. It replies at once, with whatever answer holds
    // at the time of the call.
    app::AttachmentPickerView::setDocumentChooser([&answer](QWidget*, auto chosen) { chosen(answer); });
    QTest::mouseClick(picker.documentButton(), Qt::LeftButton);
    // An empty list plays the part of a dialog closed without a choice.
    answer = {};
    picker.documentButtonAction();
    answer = {sparse};
    picker.show();
    picker.documentButtonAction();
    app::AttachmentPickerView::setDocumentChooser(nullptr);
    // Three openings, one pick: two files give the first, an empty answer gives nothing, and the
    // sparse file is refused.
    ASSERT_EQ(owner.picked.size(), 1u);
    EXPECT_EQ(nameOf(owner.picked[0]), "a.txt");
    auto* box = picker.window()->findChild<QMessageBox*>(QStringLiteral("attachmentRefusal"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), framework::L10n::attachmentTooLarge());
    // isVisibleTo() asks whether the button would show once its parent does, so a hidden parent
    // does not influence the answer.
    EXPECT_FALSE(picker.cameraButton()->isVisibleTo(&picker)) << "no camera on the desktop";
    EXPECT_TRUE(picker.locationButton()->isVisibleTo(&picker));
    EXPECT_EQ(picker.scrollView()->width(), app::AttachmentPickerView::kButtonColumnWidth);
}

// --- the picture grid ---------------------------------------------------------------------

class PictureGrid : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    // Polls until done() holds, draining the fixture's pending work each time so that results from
    // other threads can arrive. The condition is tested first, so one that already holds costs no
    // wait. Gives false after the limit, which lets the caller's ASSERT name the place instead of
    // the run hanging.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            drain();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::unique_ptr<testsupport::TempDir> dir = makeDir("pictures");
};

struct GridOwner : app::PhotoPickerViewDelegate {
    std::vector<LocalAttachmentDescriptor> selected;
    std::vector<app::PhotoCell::ImageRequestError> failed;
    void photoPickerViewDidSelectAttachment(app::PhotoPickerView&, const LocalAttachmentDescriptor& a) override {
        selected.push_back(a);
    }
    void photoPickerViewDidFailSelecting(app::PhotoPickerView&, app::PhotoCell::ImageRequestError e) override {
        failed.push_back(e);
    }
};

TEST_F(PictureGrid, ShowsTheNewest150InTwoRowsAndSendsAClickedPictureUnderItsName) {
    const QByteArray png = apptest::pngBytes(8, 8);
    // Apart by more than the file system clock's tick, so birth times differ.
    const auto next = [] { std::this_thread::sleep_for(11ms); };
    // Names run from p1000 to p1199 in order of creation, so a higher number means a newer file.
    // The pauses add at least 2.2 seconds to the test.
    for (int i = 0; i < 200; ++i) {
        apptest::writeFile(dir->path() / ("p" + std::to_string(1000 + i) + ".png"), png);
        next();
    }
    std::filesystem::create_directories(dir->path() / "sub");
    apptest::writeFile(dir->path() / "notes.txt", "not a picture");
    // Checks two things at once: subfolders are searched as well, and the later name must follow
    // the data, not the extension.
    apptest::writeFile(dir->path() / "sub" / "IMG.HEIC", jpegBytes());  // JPEG data under another name
    next();
    // Has a picture's extension but cannot be decoded. It still takes a place in the grid, and the
    // wait for 150 thumbnails below counts it too, so a broken file must not leave the count one
    // short.
    apptest::writeFile(dir->path() / "broken.gif", "GIF89a-but-nothing-more");

    app::PhotoPickerView grid(dir->path());
    GridOwner owner;
    grid.setDelegate(&owner);
    grid.resize(500, 216);
    grid.show();
    ASSERT_TRUE(waitFor([&] { return grid.model()->thumbnailCount() == 150; }));
    drain();
    const auto& shown = grid.assets();
    ASSERT_EQ(shown.size(), 150u);
    EXPECT_EQ(shown[0].filename(), "broken.gif") << "the newest first";
    EXPECT_EQ(shown[1].filename(), "IMG.HEIC");
    EXPECT_EQ(shown[2].filename(), "p1199.png");
    // There are 202 candidates: 200 PNGs, IMG.HEIC and broken.gif. After the two newest, 148 PNGs
    // fit, p1199 down to p1052, so p1000 to p1051 are missing.
    EXPECT_EQ(shown[149].filename(), "p1052.png") << "the 52 oldest are left out";
    // The tolerance of 1 allows for rounding when an odd height is halved.
    EXPECT_NEAR(grid.collectionView()->gridSize().height(), grid.collectionView()->viewport()->height() / 2, 1)
        << "half the grid's height";
    // Items run down first and then to the right: 0 and 1 share a column, and 2 starts the next
    // one.
    const QRect first = grid.collectionView()->visualRect(grid.model()->index(0));
    const QRect second = grid.collectionView()->visualRect(grid.model()->index(1));
    const QRect third = grid.collectionView()->visualRect(grid.model()->index(2));
    EXPECT_EQ(second.x(), first.x()) << "two rows";
    EXPECT_EQ(second.size(), grid.collectionView()->gridSize()) << "a cell fills its square";
    EXPECT_GT(third.x(), first.x()) << "then sideways";
    EXPECT_GE(grid.model()->data(grid.model()->index(2), Qt::DecorationRole).value<QImage>().width(), 8);

    // A click: the data under the loading cover, then the attachment.
    QTest::mouseClick(grid.collectionView()->viewport(), Qt::LeftButton, {}, second.center());
    // Checked before any event is worked off: the click has only started the request, and the
    // attachment arrives later.
    EXPECT_TRUE(grid.isLoading());
    ASSERT_TRUE(waitFor([&] { return !owner.selected.empty(); }));
    EXPECT_FALSE(grid.isLoading());
    // The data is JPEG, so "IMG.HEIC" is sent as "IMG.jpeg", by the rule the name test checks.
    EXPECT_EQ(nameOf(owner.selected[0]), "IMG.jpeg");
    EXPECT_EQ(std::get<Bytes>(owner.selected[0].content), bytesOf(jpegBytes()));
    grid.selectItem(2);
    ASSERT_TRUE(waitFor([&] { return owner.selected.size() == 2; }));
    EXPECT_EQ(nameOf(owner.selected[1]), "p1199.png");

    // A picture gone since the grid was filled: missingData, nothing sent.
    std::filesystem::remove(shown[3]);
    grid.selectItem(3);
    ASSERT_TRUE(waitFor([&] { return !owner.failed.empty(); }));
    EXPECT_EQ(owner.failed[0], app::PhotoCell::ImageRequestError::missingData);
    // Still the two earlier picks, so the failure did not also deliver an attachment.
    EXPECT_EQ(owner.selected.size(), 2u);
    EXPECT_FALSE(grid.isLoading());
}

// Thumbnails come ready for their cells, so painting one is a plain copy:
// square, the cell's size, filled by the middle of the picture; a grid that
// changes height gets them again at the new size.
TEST_F(PictureGrid, ThumbnailsAreMadeAtTheCellSizeFilledByThePicturesMiddle) {
    // Wide: red, green and blue thirds side by side; tall: the same, top to
    // bottom.
    QImage wide(600, 200, QImage::Format_RGB32);
    QImage tall(200, 600, QImage::Format_RGB32);
    const QColor thirds[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        // Each painter is a temporary that ends with its statement, so none is still active on an
        // image when it is saved below.
        QPainter(&wide).fillRect(QRect(i * 200, 0, 200, 200), thirds[i]);
        QPainter(&tall).fillRect(QRect(0, i * 200, 200, 200), thirds[i]);
    }
    ASSERT_TRUE(wide.save(QString::fromStdString((dir->path() / "wide.png").string())));
    ASSERT_TRUE(tall.save(QString::fromStdString((dir->path() / "tall.png").string())));
    apptest::writeFile(dir->path() / "tiny.png", apptest::pngBytes(4, 4));

    app::PhotoPickerView grid(dir->path());
    grid.resize(400, 216);
    grid.show();
    // An ASSERT inside the lambda leaves the lambda, not the test, so the label passed in tells
    // which of the two rounds failed.
    const auto checkThumbnails = [&](const char* when) {
        ASSERT_TRUE(waitFor([&] { return grid.model()->rowCount() == 3 && grid.model()->thumbnailCount() == 3; })) << when;
        const QSize cell = grid.collectionView()->gridSize();
        for (int row = 0; row < 3; ++row) {
            // Rows are told apart by file name, so the check does not depend on the order in which
            // the three files were stamped.
            const auto name = grid.assets()[static_cast<std::size_t>(row)].filename().string();
            const QImage image = grid.model()->data(grid.model()->index(row), Qt::DecorationRole).value<QImage>();
            EXPECT_EQ(image.size(), cell) << when << ": " << name;
            // Has no coloured thirds, so only its size is checked: even a 4 by 4 picture must come
            // at the full cell size.
            if (name == "tiny.png") continue;
            // Scaled to fill a square cell of side s, the wide picture is 3s across and its middle
            // s is green. Two opposite corners are enough: a crop shifted either way would bring
            // red or blue into one of them, and bars around the picture would show there too.
            for (QPoint at : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
                EXPECT_EQ(QColor(image.pixel(at)).green(), 255) << when << ": " << name << " the middle third fills it";
        }
    };
    checkThumbnails("first");
    const QSize before = grid.collectionView()->gridSize();
    grid.resize(400, 316);
    drain();
    // The grid grew by 100 pixels and a cell has half its height, so about 50 more are expected.
    // Without a clear change, the second round could pass with the old thumbnails.
    ASSERT_GT(grid.collectionView()->gridSize().height(), before.height() + 40);
    checkThumbnails("after the grid grew");
}

TEST_F(PictureGrid, AnUnreadableFolderGivesAnEmptyGrid) {
    app::PhotoPickerView grid(dir->path() / "missing");
    bool loaded = false;
    QObject::connect(&grid, &app::PhotoPickerView::picturesLoaded, [&] { loaded = true; });
    // The model has no rows before loading either, so the row count means something only after
    // picturesLoaded has come.
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

// --- the panel above the bar and the conversation's gate ---------------------------------

class AttachmentPanel : public PictureGrid {};

// A shown screen with the bar at its foot, offering attachments.
struct BarScreen {
    BarScreen() {
        screen.resize(500, 400);
        bar = new TextInputAccessoryView(&screen);
        bar->setDelegate(&owner);
        // The attachment action is what offers the button. A later test leaves it out of the list
        // again to make the bar close its panel.
        bar->setUserActions({app::TextInputAccessoryView::UserAction::message, app::TextInputAccessoryView::UserAction::attachment});
        bar->setGeometry(0, 360, 500, 40);
        screen.show();
    }
    // Declared before screen and therefore destroyed after it, so the bar's delegate outlives the
    // bar, which is a child of screen.
    RecordingBarOwner owner;
    QWidget screen;
    TextInputAccessoryView* bar = nullptr;
};

TEST_F(AttachmentPanel, OpensAboveTheBarClosesByButtonOrFieldAndHandsPicksOn) {
    BarScreen shown;
    auto* bar = shown.bar;
    auto& owner = shown.owner;
    QWidget& screen = shown.screen;
    // Set before the click because the picker is made when the panel opens. The setting belongs to
    // the class, so the end of the test clears it for the tests that follow.
    app::AttachmentPickerView::setDefaultPictureFolder(dir->path());
    apptest::writeFile(dir->path() / "only.png", apptest::pngBytes(4, 4));

    QTest::mouseClick(bar->attachmentItem(), Qt::LeftButton);
    auto* picker = bar->attachmentPicker();
    ASSERT_TRUE(picker);
    QWidget* panel = picker->parentWidget();
    // The panel is a child of the screen and not of the bar. A child is clipped to its parent, so
    // inside the 40-pixel bar it could not show above it.
    EXPECT_EQ(panel->parentWidget(), &screen);
    // The bar starts at y = 360, so the panel's lower edge meets the bar's upper one and both are
    // 500 wide.
    EXPECT_EQ(panel->geometry(), QRect(0, 360 - TextInputAccessoryView::kAttachmentPanelHeight, 500,
                                       TextInputAccessoryView::kAttachmentPanelHeight));
    EXPECT_TRUE(bar->textView()->isReadOnly());
    QTest::mouseClick(bar->attachmentItem(), Qt::LeftButton);
    EXPECT_FALSE(bar->attachmentPicker()) << "the button closes it";
    EXPECT_FALSE(bar->textView()->isReadOnly());

    QTest::mouseClick(bar->attachmentItem(), Qt::LeftButton);
    // Fetched again, because closing the panel ended the life of the earlier picker in the bar.
    picker = bar->attachmentPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitFor([&] { return picker->photoPickerView()->model()->thumbnailCount() == 1; }));
    picker->photoPickerView()->selectItem(0);
    ASSERT_TRUE(waitFor([&] { return owner.attachments.size() == 1; }));
    EXPECT_EQ(nameOf(owner.attachments[0]), "only.png");
    // Read-only stops typing but not clicks, so the field can still be used to close the panel.
    QTest::mouseClick(bar->textView()->viewport(), Qt::LeftButton);
    EXPECT_FALSE(bar->attachmentPicker()) << "a click into the field closes it";
    app::AttachmentPickerView::setDefaultPictureFolder({});
}

// The panel closed while the document dialog was open (the conversation
// left encryption): the pick made then goes nowhere, a line says so, and so
// does a box on the screen.
TEST_F(AttachmentPanel, APickAfterThePanelClosedIsNotSentAndTheUserIsTold) {
    BarScreen shown;
    auto* bar = shown.bar;
    auto& owner = shown.owner;
    apptest::writeFile(dir->path() / "late.txt", "L");
    std::function<void(std::vector<std::filesystem::path>)> pending;
    // Keeps the callback instead of answering, which stands for a dialog still open while the test
    // goes on.
    app::AttachmentPickerView::setDocumentChooser([&pending](QWidget*, auto chosen) { pending = std::move(chosen); });
    auto capture = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    // A failed ASSERT returns from the test at once. The guard still takes out the log capture and
    // the chooser, which refers to the local pending.
    const auto restore = qScopeGuard([&] {
        qvlogging::LoggerProvider::shared()->remove(capture);
        app::AttachmentPickerView::setDocumentChooser(nullptr);
    });

    QTest::mouseClick(bar->attachmentItem(), Qt::LeftButton);
    QPointer<app::AttachmentPickerView> picker = bar->attachmentPicker();
    ASSERT_TRUE(picker);
    QTest::mouseClick(picker->documentButton(), Qt::LeftButton);
    ASSERT_TRUE(pending);
    // Taking the attachment action away closes the panel, as it happens when the conversation
    // stops encrypting.
    bar->setUserActions({app::TextInputAccessoryView::UserAction::message});
    // Objects passed to deleteLater() wait for an event loop. This deletes them now, so the
    // assertion below can show that the picker is really gone before the answer comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(picker.isNull());
    // The callback now runs without its picker, so it has to notice that the picker is gone and
    // must not reach into it.
    pending({dir->path() / "late.txt"});
    drain();
    EXPECT_TRUE(owner.attachments.empty());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "A picked document was not sent: its attachment panel had closed"));
    // The box is searched for under the screen, since the panel that would otherwise hold it no
    // longer exists.
    auto* box = shown.screen.findChild<QMessageBox*>(QStringLiteral("attachmentRefusal"));
    ASSERT_TRUE(box) << "the user was not told";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text().toStdString(), framework::L10n::attachmentPanelClosed());
}

// The document dialog as a user meets it: the file's path typed and Return
// pressed hands the document on. Its file model runs on the main thread, so
// it names a file's type by the suffix without reading the file (a PDF's
// head behind a bare name stays "File") and watches no folder (a 30 MiB
// download into a listed folder stalled the window); the window keeps its
// one dialog between uses.
TEST_F(AttachmentPanel, TheDocumentDialogReadsNoFileWatchesNoFolderAndIsKeptBetweenPicks) {
    struct Owner : app::AttachmentPickerViewDelegate {
        std::vector<LocalAttachmentDescriptor> picked;
        void attachmentPickerViewDidPick(app::AttachmentPickerView&, const LocalAttachmentDescriptor& a) override {
            picked.push_back(a);
        }
    } owner;
    QWidget window;
    window.resize(500, 400);
    // No chooser is installed here, so the real file dialog opens. The parent matters, because the
    // dialog is kept per window.
    auto* picker = new app::AttachmentPickerView(dir->path() / "no-pictures", &window);
    picker->setDelegate(&owner);
    window.show();
    const auto documents = dir->path() / "documents";
    std::filesystem::create_directories(documents);
    apptest::writeFile(documents / "notes", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    apptest::writeFile(documents / "minutes.txt", "minutes");
    QTest::mouseClick(picker->documentButton(), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The dialog is a window of its own, so it is looked for among the top-level widgets, and
        // only a visible one counts.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible()) dialog = shown;
        return dialog != nullptr;
    }));
    dialog->setDirectory(QString::fromStdString(documents.string()));
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_TRUE(model);
    const QModelIndex folder = model->index(QString::fromStdString(documents.string()));
    // The file model fills a folder in the background, so its rows have to be waited for before
    // their types are read.
    ASSERT_TRUE(waitFor([&] { return model->rowCount(folder) == 2; }));
    const QModelIndex notes = model->index(QString::fromStdString((documents / "notes").string()));
    EXPECT_EQ(model->type(notes).toStdString(), "File") << "named without reading the file";
    EXPECT_EQ(model->type(model->index(QString::fromStdString((documents / "minutes.txt").string()))).toStdString(),
              "txt File");
    EXPECT_TRUE(model->testOption(QFileSystemModel::DontWatchForChanges));

    // Types the absolute path, so the result does not depend on the folder the dialog shows.
    // fileNameEdit is the object name of the input field in Qt's own dialog, so this needs the
    // non-native one.
    const auto choose = [&](const std::filesystem::path& file) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setFocus();
        name->setText(QString::fromStdString(file.string()));
        QTest::keyClick(name, Qt::Key_Return);
    };
    choose(documents / "minutes.txt");
    ASSERT_TRUE(waitFor([&] { return owner.picked.size() == 1; }));
    EXPECT_EQ(nameOf(owner.picked[0]), "minutes.txt");
    // Forces pending deletions, so a dialog merely marked for deletion would not pass as a kept
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drain();
    // The dialog is kept hidden, not destroyed: one that goes writes and
    // syncs its settings file on the main thread.
    QPointer<QFileDialog> kept(dialog);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(dialog->isVisible());

    // Opened again, cancelled, opened again: the same dialog, and the pick
    // reaches its own opening once.
    QTest::mouseClick(picker->documentButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    // The cancelled opening must not leave its callback connected. With the kept dialog it would
    // fire again on the next pick, and notes would arrive twice.
    dialog->reject();
    QTest::mouseClick(picker->documentButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* other = qobject_cast<QFileDialog*>(widget)) {
            EXPECT_EQ(other, dialog) << "one dialog per window";
        }
    }
    choose(documents / "notes");
    // Waits for at least two and drains once more before the exact count, so that a duplicate
    // arriving late is caught as well.
    ASSERT_TRUE(waitFor([&] { return owner.picked.size() >= 2; }));
    drain();
    ASSERT_EQ(owner.picked.size(), 2u) << "handed on once";
    EXPECT_EQ(nameOf(owner.picked[1]), "notes");
}

class ConversationGate : public PictureGrid {
protected:
    // The services are one object shared by the whole process. The test keeps a copy, starts from
    // an empty set so that no other callback is reached, and puts the copy back in TearDown().
    void SetUp() override {
        PictureGrid::SetUp();
        saved = app::ConversationServices::current();
        auto& services = app::ConversationServices::current();
        services = {};
        services.sendAttachment = [this](const LocalAttachmentDescriptor& a, const std::string& to) {
            sent.emplace_back(nameOf(a), to);
        };
        services.chatAttachmentsEnabled = [this] { return attachmentsOn; };
    }
    void TearDown() override {
        // The screen goes first, while the services it was built with are still in place; the
        // callbacks also refer to members of this fixture.
        screen.reset();
        PictureGrid::TearDown();
        app::ConversationServices::current() = saved;
    }
    app::ConversationServices saved;
    std::vector<std::pair<std::string, std::string>> sent;
    bool attachmentsOn = true;
    std::unique_ptr<app::PersonalTimelineViewController> screen;
};

// Opens the two gates one at a time: no encryption, then encryption with attachments off, then
// both on. Only the last send may arrive.
TEST_F(ConversationGate, AnAttachmentGoesOnlyWithAttachmentsOnAndEncryption) {
    auto personal = std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::ChatPartner>("alice@localhost", std::nullopt));
    auto conversation = std::make_shared<framework::UserConversationModel>("alice@localhost");
    personal->setStoredConversation(conversation);
    personal->endUpdates();
    screen = std::make_unique<app::PersonalTimelineViewController>(std::make_shared<app::FilterablePersonalTimeline>(personal));
    screen->resize(400, 300);
    screen->show();
    drain();
    const LocalAttachmentDescriptor attachment{Bytes{1, 2}, std::string("x.bin")};
    screen->send(attachment);
    EXPECT_TRUE(sent.empty()) << "the conversation does not encrypt";
    EXPECT_FALSE(screen->chatInputAccessoryView()->attachmentItem()->isVisibleTo(screen->chatInputAccessoryView()));
    // Both the setting and the partner's support are set; the ASSERT makes sure that together they
    // turn encryption on before the gate is tested further.
    conversation->setEncryptionSetting(dazererkit::EncryptionSettingModel::possibleUse);
    conversation->setHasOmemo(true);
    ASSERT_TRUE(conversation->shouldUseOmemo());
    // Called by hand so that the button's visibility is brought up to date with the changed model
    // before it is checked.
    screen->updateUITiedToEncryption();
    EXPECT_TRUE(screen->chatInputAccessoryView()->attachmentItem()->isVisibleTo(screen->chatInputAccessoryView()));
    attachmentsOn = false;
    screen->send(attachment);
    EXPECT_TRUE(sent.empty()) << "attachments switched off";
    attachmentsOn = true;
    screen->send(attachment);
    // One entry after three tries: the two refused ones were dropped, not kept back and sent once
    // the gates opened.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(std::string("x.bin"), std::string("alice@localhost")));

    // The voice button presents the recorder over the screen.
    app::VoiceRecordViewController::setDefaultRecorderFactory(nullptr);
    QTest::mouseClick(screen->chatInputAccessoryView()->sendVoicemailItem(), Qt::LeftButton);
    // The cast gives null for any other screen, so the ASSERT also checks the kind of screen
    // presented.
    auto* recorder = qobject_cast<app::VoiceRecordViewController*>(screen->presentedScreen());
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->geometry(), screen->rect());
    EXPECT_TRUE(recorder->isVisible());
}

// --- the voice message recorder -----------------------------------------------------------

struct FakeRecorder : app::VoiceRecorder {
    std::filesystem::path file;
    std::string content;
    bool recording = false;
    double seconds = 0;
    bool failRecord = false;
    bool record() override {
        if (failRecord) return false;
        recording = true;
        return true;
    }
    void stop() override {
        // A second stop() writes nothing, so it cannot bring back a file the controller has
        // deleted in the meantime.
        if (recording) std::ofstream(file, std::ios::binary) << content;
        recording = false;
    }
    bool isRecording() const override { return recording; }
    double currentTime() const override { return seconds; }
};

struct FakeRecorders : app::VoiceRecorderFactory {
    bool source = true;
    bool failMake = false;
    bool failRecord = false;
    // The caller of make() owns the recorders, so a pointer in here is good only as long as the
    // controller keeps its recorder. The size of the list also counts how many were made.
    std::vector<FakeRecorder*> made;
    bool hasUsableSource() override { return source; }
    platform::Result<std::unique_ptr<app::VoiceRecorder>> make(const std::filesystem::path& file) override {
        if (failMake) return platform::Error{0, "no recorder"};
        auto recorder = std::make_unique<FakeRecorder>();
        recorder->file = file;
        // Numbered from 1 in order of creation, so the content tells which recording a file holds:
        // the second recorder writes "take-2".
        recorder->content = "take-" + std::to_string(made.size() + 1);
        recorder->failRecord = failRecord;
        made.push_back(recorder.get());
        return std::unique_ptr<app::VoiceRecorder>(std::move(recorder));
    }
};

class VoiceRecorderScreen : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void SetUp() override {
        SceneFixture::SetUp();
        dir = makeDir("voice");
        // Neither of the two levels exists yet, so the controller has to create the whole path
        // itself.
        folder = dir->path() / "data" / "voicemessages";
    }
    // Returns a QPointer because the screen deletes itself after Send or Cancel; the pointer turns
    // null then, which the tests check.
    QPointer<app::VoiceRecordViewController> make() {
        app::VoiceRecordViewController::Environment env;
        env.recorders = recorders;
        env.recordingsFolder = folder;
        // The clock stands still unless a test changes now, so file names can be predicted and two
        // recordings can fall into the same millisecond.
        env.now = [this] { return now; };
        auto* screen = new app::VoiceRecordViewController(env);
        // Reads the file inside the callback, since it is deleted as soon as it has been handed
        // over.
        screen->sendRecording = [this](const std::filesystem::path& file) {
            std::ifstream in(file, std::ios::binary);
            handed.push_back({file.filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
        };
        screen->resize(400, 300);
        screen->show();
        return screen;
    }
    std::size_t filesInFolder() const {
        std::error_code error;
        std::size_t count = 0;
        // With the error code, a folder that does not exist counts as 0 files instead of throwing.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder, error)) ++count;
        return count;
    }
    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    std::unique_ptr<testsupport::TempDir> dir;
    std::filesystem::path folder;
    std::shared_ptr<FakeRecorders> recorders = std::make_shared<FakeRecorders>();
    QDateTime now = QDateTime(QDate(2026, 12, 18), QTime(21, 5, 7, 42));
    std::vector<std::pair<std::string, std::string>> handed;
};

TEST_F(VoiceRecorderScreen, RecordStopSendHandsOverTheLatestFileAndDeletesIt) {
    auto screen = make();
    EXPECT_EQ(screen->durationLabel()->text(), "0:00");
    EXPECT_FALSE(screen->sendButton()->isEnabled()) << "fresh";
    EXPECT_FALSE(std::filesystem::exists(folder)) << "made on the first recording";
    click(screen->recordAndStopButton());
    EXPECT_EQ(screen->recordAndStopButton()->text().toStdString(), framework::L10n::voiceRecordStop());
    EXPECT_FALSE(screen->sendButton()->isEnabled()) << "recording";
    EXPECT_TRUE(screen->isTimerRunning());
    // Compares all permission bits, so the folder must be open to its owner and closed to group
    // and others.
    EXPECT_EQ((std::filesystem::status(folder).permissions() & std::filesystem::perms::all), std::filesystem::perms::owner_all);
    // The time is cut, not rounded: 9.7 seconds show as 0:09 and 60.2 as 1:00. reloadTick() is
    // called by hand, so the test does not wait for the timer.
    for (const auto& [seconds, text] : std::vector<std::pair<double, QString>>{{9.7, "0:09"}, {10.0, "0:10"}, {60.2, "1:00"}}) {
        recorders->made.back()->seconds = seconds;
        screen->reloadTick();
        EXPECT_EQ(screen->durationLabel()->text(), text);
    }
    click(screen->recordAndStopButton());
    EXPECT_TRUE(screen->sendButton()->isEnabled()) << "recorded";
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_EQ(screen->durationLabel()->text(), "1:00") << "the last time stays";
    const auto firstFile = screen->currentRecordingFile();
    ASSERT_TRUE(firstFile);
    EXPECT_EQ(firstFile->filename(), "18-12-2026-21-05-07-042.caf") << "24-hour clock with milliseconds";

    // Again in the same millisecond: a file of its own; the first is gone.
    click(screen->recordAndStopButton());
    click(screen->recordAndStopButton());
    const auto secondFile = screen->currentRecordingFile();
    ASSERT_TRUE(secondFile);
    EXPECT_NE(*secondFile, *firstFile);
    EXPECT_FALSE(std::filesystem::exists(*firstFile));
    EXPECT_TRUE(std::filesystem::exists(*secondFile));
    click(screen->sendButton());
    ASSERT_EQ(handed.size(), 1u);
    // "take-2" proves that the content is the second recording's, not just that the name is right.
    EXPECT_EQ(handed[0], std::make_pair(secondFile->filename().string(), std::string("take-2")));
    EXPECT_FALSE(std::filesystem::exists(*secondFile));
    EXPECT_EQ(filesInFolder(), 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen) << "closed after Send";

    // Minutes are not padded and seconds have two digits: 65 gives 1:05, and 600 gives 10:00.
    EXPECT_EQ(app::VoiceRecordViewController::recordingTimeText(5), "0:05");
    EXPECT_EQ(app::VoiceRecordViewController::recordingTimeText(65), "1:05");
    EXPECT_EQ(app::VoiceRecordViewController::recordingTimeText(600), "10:00");
}

TEST_F(VoiceRecorderScreen, CancelCloseAndFailuresLeaveNothingBehind) {
    // Cancel while recording: stopped, deleted, closed.
    auto screen = make();
    click(screen->recordAndStopButton());
    // The fake has written nothing yet, so this file is the controller's own, made when the
    // recording started. Cancel has to remove it.
    ASSERT_EQ(filesInFolder(), 1u);
    click(screen->cancelButton());
    EXPECT_EQ(filesInFolder(), 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen);
    EXPECT_TRUE(handed.empty());

    // Its window closed after a recording: the file goes.
    QWidget window;
    app::VoiceRecordViewController::Environment env;
    env.recorders = recorders;
    env.recordingsFolder = folder;
    auto* inWindow = new app::VoiceRecordViewController(env, &window);
    window.show();
    // The first click records and the second stops, so a finished, unsent recording is waiting
    // when the window closes.
    click(inWindow->recordAndStopButton());
    click(inWindow->recordAndStopButton());
    ASSERT_EQ(filesInFolder(), 1u);
    window.close();
    EXPECT_EQ(filesInFolder(), 0u);

    // A recorder that cannot be made, or will not record: empty, with the text.
    for (const bool makeFails : {true, false}) {
        recorders->failMake = makeFails;
        recorders->failRecord = !makeFails;
        screen = make();
        click(screen->recordAndStopButton());
        EXPECT_EQ(screen->recordAndStopButton()->text().toStdString(), framework::L10n::voiceRecordRecord());
        EXPECT_FALSE(screen->isTimerRunning());
        EXPECT_FALSE(screen->sendButton()->isEnabled());
        EXPECT_TRUE(screen->messageLabel()->isVisibleTo(screen));
        EXPECT_EQ(screen->messageLabel()->text().toStdString(), framework::L10n::voiceRecordFailed());
        EXPECT_EQ(filesInFolder(), 0u) << makeFails;
        // A failure leaves the screen open, so the test deletes it itself before the next round.
        delete screen.data();
    }

    // No source: Record disabled, and why.
    recorders->failMake = recorders->failRecord = false;
    recorders->source = false;
    screen = make();
    EXPECT_FALSE(screen->recordAndStopButton()->isEnabled());
    EXPECT_EQ(screen->messageLabel()->text().toStdString(), framework::L10n::voiceRecordNoSource());
    const auto made = recorders->made.size();
    // Called directly, because a click on the disabled button would not reach it: the method has
    // to check for a source on its own.
    screen->recordButtonDidPress();
    EXPECT_EQ(recorders->made.size(), made) << "nothing set up without a source";
    delete screen.data();

    // Leftovers of an ended run go at the next start.
    std::filesystem::create_directories(folder);
    apptest::writeFile(folder / "old.caf", "x");
    apptest::writeFile(folder / "keep.txt", "x");
    // Only the recording goes; a file with another extension in the same folder stays.
    app::VoiceRecordViewController::removeLeftoverRecordings(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / "old.caf"));
    EXPECT_TRUE(std::filesystem::exists(folder / "keep.txt"));
}

// The recorder's panel and the attachment panel's buttons take the theme's
// colours and follow a theme change, as the other screens do.
TEST_F(VoiceRecorderScreen, TheRecorderAndTheAttachmentButtonsFollowTheTheme) {
    auto screen = make();
    app::AttachmentPickerView panel(dir->path());
    panel.resize(400, 216);
    panel.show();
    // The theme manager is shared by all tests, so the current theme is kept and selected again at
    // the end.
    const auto previous = framework::ThemeManager::shared().current();
    const auto& all = framework::DavirazizuThemes::all();
    ASSERT_GE(all.size(), 5u);
    // Two themes in a row: the screens were built before either was selected, and the second must
    // replace the colours of the first.
    for (const auto& theme : {all[3], all[4]}) {
        framework::ThemeManager::shared().select(theme);
        const QImage wrapper = screen->wrapperView()->grab().toImage();
        // Midway down the left edge, clear of the rounded corners and the texts.
        EXPECT_EQ(QColor(wrapper.pixel(wrapper.width() / 2, wrapper.height() / 2)).name(),
                  uikit::toQColor(theme->defaultBackgroundColor()).name())
            << theme->name;
        EXPECT_EQ(screen->cancelButton()->palette().color(QPalette::ButtonText).name(),
                  uikit::toQColor(theme->defaultBackgroundTextColor()).name())
            << theme->name;
        const QImage button = panel.documentButton()->grab().toImage();
        // A point close to the corner shows the button's background, away from its text.
        EXPECT_EQ(QColor(button.pixel(1, 1)).name(), uikit::toQColor(theme->attachmentButtonBackgroundColor()).name())
            << theme->name;
    }
    framework::ThemeManager::shared().select(previous);
}

}  // namespace
