// The attachment panel's picture grid over a picture folder of 5 000 JPEG
// files: the time from opening the grid until its 150 thumbnails are made,
// and the longest stall of the main thread meanwhile (a 1 ms timer's
// largest gap; the frame budget is 16 ms), beside a plain QListView in icon
// mode that lists the same folder's newest 150 and reads each with
// QImageReader::setScaledSize on the main thread. The grid's target:
// within two times the plain view's total, no stall over 16 ms. An idle
// loop's largest gap is measured beside them as the machine's noise floor.

#include <benchmark/benchmark.h>

#include "PeerRatioReporter.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/Views/PhotoPickerView.h"
#include "platform/MainQueue.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestMainQueue.h"
#include "uikit/QtMainLoop.h"

namespace picture_grid_bench {

namespace {

constexpr int kPictures = 5000;

// The folder, made once: the same 640x480 JPEG under 5 000 names.
const std::filesystem::path& pictureFolder() {
    static std::optional<testsupport::TempDir> dir;
    if (!dir) {
        auto made = testsupport::TempDir::create("picture-bench");
        if (!made) std::abort();
        dir.emplace(std::move(*made));
        QImage image(640, 480, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 640, 480);
        gradient.setColorAt(0, Qt::darkCyan);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(image.rect(), gradient);
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        for (int i = 0; i < kPictures; ++i)
            std::ofstream(dir->path() / ("IMG_" + std::to_string(10000 + i) + ".jpg"), std::ios::binary)
                .write(jpeg.constData(), jpeg.size());
    }
    return dir->path();
}

// Runs the event loop until `done` (or 60 s); the longest gap between two
// ticks of a 1 ms timer meanwhile, in milliseconds.
double runUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done() || now > 60'000'000'000LL) loop.quit();
    });
    tick.start(1);
    loop.exec();
    return static_cast<double>(longest) / 1e6;
}

void BM_PictureGridThumbnails(benchmark::State& state) {
    const auto& folder = pictureFolder();
    testsupport::TestMainQueue mainQueue(std::make_shared<uikit::QtMainLoop>());
    double worstStall = 0;
    int shown = 0;
    for (auto _ : state) {
        app::PhotoPickerView grid(folder);
        grid.resize(600, 320);
        grid.show();
        worstStall = std::max(worstStall, runUntil([&] {
                                  return grid.model()->rowCount() > 0 &&
                                         grid.model()->thumbnailCount() == grid.model()->rowCount();
                              }));
        shown = grid.model()->thumbnailCount();
    }
    state.counters["thumbnails"] = shown;
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_PictureGridThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain view: the same newest 150, read on the main thread.
void BM_PlainListViewThumbnails(benchmark::State& state) {
    const auto& folder = pictureFolder();
    double worstStall = 0;
    int shown = 0;
    for (auto _ : state) {
        QStandardItemModel model;
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setFlow(QListView::TopToBottom);
        view.setIconSize(QSize(150, 150));
        view.setModel(&model);
        view.resize(600, 320);
        view.show();
        bool loaded = false;
        QTimer::singleShot(0, &view, [&] {
            std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                files.emplace_back(entry.last_write_time(), entry.path());
            const auto count = std::min<std::size_t>(150, files.size());
            std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count), files.end(),
                              [](const auto& a, const auto& b) { return a.first > b.first; });
            for (std::size_t i = 0; i < count; ++i) {
                QImageReader reader(QString::fromStdString(files[i].second.string()));
                const QSize size = reader.size();
                const double scale = 150.0 / std::max(1, std::min(size.width(), size.height()));
                reader.setScaledSize(QSize(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale)));
                auto* item = new QStandardItem(QIcon(QPixmap::fromImage(reader.read())), QString());
                model.appendRow(item);
            }
            loaded = true;
        });
        worstStall = std::max(worstStall, runUntil([&] { return loaded; }));
        QApplication::processEvents();
        shown = model.rowCount();
    }
    state.counters["thumbnails"] = shown;
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_PlainListViewThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

// The noise floor: the same timer over an idle loop for 150 ms (on a busy
// machine the scheduler alone makes gaps).
void BM_IdleEventLoop(benchmark::State& state) {
    double worstStall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        worstStall = std::max(worstStall, runUntil([&] { return clock.elapsed() >= 150; }));
    }
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_IdleEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int run(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return apptest::runBesidePeers(argc, argv,
                                   {{"newest thumbnails shown", "BM_PictureGridThumbnails/real_time",
                                     "BM_PlainListViewThumbnails/real_time"}});
}

}  // namespace picture_grid_bench
