// The log-file viewer over a 200 000-line log on the offscreen platform:
// opening a file (read, decoded, shown and painted) and typing "error" one
// key at a time (each keystroke filtered and painted), beside a plain
// QListView over a QStringListModel and a case-insensitive
// QSortFilterProxyModel of the same file's lines, in the same run. Prints
// both times, their ratio and the 16 ms frame budget of a keystroke.
//
//   app_log_viewer_bench [--lines N] [--rounds R]
//
// Exits non-zero only when the two show different rows; the times are for
// reading, as a busy machine makes them vary.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/ViewController/Settings/LogViewer/LogView.h"
#include "app/ViewController/Settings/LogViewer/LogViewModel.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Log lines of the program's usual shape; about one in fifty holds an
// error in one of three spellings.
void writeLog(const std::filesystem::path& path, int lines) {
    // The fixed seed yields the same sequence on each run, so runs with an equal line count filter
    // identical text.
    std::mt19937 random(7);
    const char* parts[] = {"SIPLayer", "ChatEngine", "PBXClient", "Timeline", "Presence", "Audio"};
    const char* texts[] = {"registration refreshed for account", "message stored with id", "request answered in ms",
                           "presence changed to available for", "device list updated, count", "buffer underrun at"};
    const char* errors[] = {"error: connection refused by", "Error while decoding frame", "ERROR timeout after"};
    std::ofstream out(path, std::ios::binary);
    for (int index = 0; index < lines; ++index) {
        // Index 6150 is stamped 10:1:1.150: 6150 / 6000 is minute 1, 6150 / 100 = 61 wraps to
        // second 1, and 6150 % 1000 is 150. The fields are not padded with zeros.
        out << "2026-12-19 10:" << (index / 6000) % 60 << ':' << (index / 100) % 60 << '.' << index % 1000 << " ["
            << parts[random() % 6] << "] ";
        if (random() % 50 == 0)
            out << errors[random() % 3];
        else
            out << texts[random() % 6];
        // The last line ends with a newline too, so splitting the file gives one more, empty, row:
        // 3 lines make 4 rows once the filter is cleared. Both lists have to count that row alike.
        out << ' ' << random() % 100000 << '\n';
    }
}

// Delivers the pending events first, so that layout and model updates can settle, then draws into
// an image. The drawing runs inside this call, and so inside the caller's timing, instead of
// waiting for the window's own repaint.
void paint(QWidget& widget) {
    QApplication::processEvents();
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
}

// Members are destroyed in reverse order, so the view goes before the proxy it shows and the proxy
// before its source model. A log that can't be opened leaves the model with no rows.
struct PlainList {
    QStringListModel model;
    QSortFilterProxyModel proxy;
    QListView view;
    explicit PlainList(const std::filesystem::path& path) {
        QFile file(QString::fromStdString(path.string()));
        if (file.open(QIODevice::ReadOnly)) model.setStringList(QString::fromUtf8(file.readAll()).split(u'\n'));
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSourceModel(&model);
        view.setUniformItemSizes(true);
        view.setModel(&proxy);
        view.resize(800, 600);
        view.show();
    }
};

// Offers what measure() relies on, as the plain list does: a constructor from a path and a member
// called view. The model is built in the initializer, so its construction counts as part of
// opening.
struct ScreenList {
    app::LogView view;
    explicit ScreenList(const std::filesystem::path& path) : view(std::make_unique<app::LogViewModel>(path)) {
        view.resize(800, 640);
        view.show();
    }
};

struct Times {
    double open = 0;
    double keyMean = 0;
    double keyWorst = 0;
    std::vector<int> rows;
    std::vector<double> perKey;  // mean of each keystroke over the rounds
};

const QString kTyped = QStringLiteral("error");

// Builds a new list each round, so no round inherits a filter, and times each step up to the end
// of its painting. rounds has to be at least 1: the means divide by it and the median needs an
// element.
template <class List, class SetFilter, class RowCount>
Times measure(const std::filesystem::path& path, int rounds, SetFilter setFilter, RowCount rowCount) {
    Times times;
    std::vector<double> opens;
    double keys = 0;
    int keyCount = 0;
    times.perKey.assign(static_cast<std::size_t>(kTyped.size() + 1), 0.0);
    for (int round = 0; round < rounds; ++round) {
        const auto opened = Clock::now();
        List list(path);
        paint(list.view);
        opens.push_back(millisSince(opened));
        times.rows.clear();
        // Each prefix of "error", then the field cleared in one step.
        for (qsizetype typed = 1; typed <= kTyped.size() + 1; ++typed) {
            // With typed at 1 this is "e", at 5 "error" and at 6 the empty text that clears the
            // filter, hence the six slots in perKey.
            const QString text = typed <= kTyped.size() ? kTyped.left(typed) : QString();
            const auto started = Clock::now();
            setFilter(list, text);
            paint(list.view);
            const double spent = millisSince(started);
            keys += spent;
            ++keyCount;
            times.keyWorst = std::max(times.keyWorst, spent);
            times.perKey[static_cast<std::size_t>(typed - 1)] += spent / rounds;
            times.rows.push_back(rowCount(list));
        }
    }
    std::sort(opens.begin(), opens.end());
    // With 5 rounds this is the third smallest time; with 4 it is the upper of the two middle
    // ones. The median keeps a single slow opening from shifting the result.
    times.open = opens[opens.size() / 2];
    times.keyMean = keys / keyCount;
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    int lines = 200000;
    int rounds = 5;
    // Arguments are read in pairs; a flag without a value at the end is ignored, as is an unknown
    // pair. Text that is no number reads as 0, which the clamp turns into 1 round but which leaves
    // the log without lines.
    for (int index = 1; index + 1 < argc; index += 2) {
        if (std::strcmp(argv[index], "--lines") == 0) lines = std::atoi(argv[index + 1]);
        if (std::strcmp(argv[index], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[index + 1]));
    }
    uikit::OffscreenApp::instance();
    auto folder = testsupport::TempDir::create("logviewerbench");
    if (!folder) return 2;
    const auto path = folder->file("app_bench.log");
    writeLog(path, lines);

    // The viewer is driven through its own text field, so the field's work is part of the
    // keystroke; the plain list has no field and its proxy is set directly.
    const Times screen = measure<ScreenList>(
        path, rounds, [](ScreenList& list, const QString& text) { list.view.filterField()->setText(text); },
        [](ScreenList& list) { return list.view.lineList()->model()->rowCount(); });
    const Times plain = measure<PlainList>(
        path, rounds, [](PlainList& list, const QString& text) { list.proxy.setFilterFixedString(text); },
        [](PlainList& list) { return list.proxy.rowCount(); });

    // The viewer's model alone, without a view: reading, and each keystroke's filtering.
    double modelOpen = 0;
    double modelKeys = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto opened = Clock::now();
        app::LogViewModel model(path);
        modelOpen += millisSince(opened);
        for (qsizetype typed = 1; typed <= kTyped.size() + 1; ++typed) {
            const auto started = Clock::now();
            // Nothing is painted here, so the gap between this mean and the viewer's keystroke
            // mean is roughly what the view adds.
            model.setFilter(typed <= kTyped.size() ? kTyped.left(typed) : QString());
            modelKeys += millisSince(started);
        }
    }
    modelOpen /= rounds;
    modelKeys /= rounds * (kTyped.size() + 1);

    std::printf("log viewer over %d lines, %d rounds (median open, keystrokes of \"error\" then cleared)\n", lines,
                rounds);
    std::printf("%-22s %12s %12s %8s\n", "", "viewer ms", "plain ms", "ratio");
    std::printf("%-22s %12.2f %12.2f %8.2f\n", "open", screen.open, plain.open, screen.open / plain.open);
    std::printf("%-22s %12.2f %12.2f %8.2f\n", "keystroke mean", screen.keyMean, plain.keyMean,
                screen.keyMean / plain.keyMean);
    std::printf("%-22s %12.2f %12.2f %8.2f\n", "keystroke worst", screen.keyWorst, plain.keyWorst,
                screen.keyWorst / plain.keyWorst);
    std::printf("%-22s %12.2f\n", "open, model alone", modelOpen);
    std::printf("%-22s %12.2f\n", "keystroke, model alone", modelKeys);
    // The budget is judged by the worst keystroke, the target by the mean. Neither changes the
    // exit code.
    std::printf("frame budget 16 ms per keystroke: viewer %s (worst %.2f ms), target within 2x plain: %s\n",
                screen.keyWorst <= 16.0 ? "met" : "missed", screen.keyWorst,
                screen.keyMean <= 2.0 * plain.keyMean ? "met" : "missed");
    // One label for each perKey slot; a change to kTyped has to be repeated here, or labels and
    // slots no longer match.
    const char* keys[] = {"e", "er", "err", "erro", "error", "cleared"};
    for (std::size_t key = 0; key < screen.perKey.size(); ++key)
        std::printf("  keystroke %-10s %9.2f %12.2f %8.2f\n", keys[key], screen.perKey[key], plain.perKey[key],
                    screen.perKey[key] / plain.perKey[key]);
    std::printf("rows after each keystroke:");
    for (int rows : screen.rows) std::printf(" %d", rows);
    std::printf("\n");
    // Compares the six counts of each list's last round in order, not the text of the rows.
    if (screen.rows != plain.rows) {
        std::fprintf(stderr, "the viewer and the plain list show different rows\n");
        return 1;
    }
    return 0;
}
