// The log-file viewer over a 200 000-line log on the offscreen platform:
// opening a file (read, decoded, shown and painted) and typing "error" one
// key at a time (each keystroke filtered and painted), beside a plain
// QListView over a QStringListModel and a case-insensitive
// QSortFilterProxyModel of the same file's lines, in the same run. Prints
// both times, their ratio and the 16 ms frame budget of a keystroke.
//
//   app_log_viewer_bench [--lines N] [--rounds R] [--viewer-only]
//
// Then the search alone, as the viewer's filter runs it over the file's whole
// lower-cased text for each prefix of "error": its own vector search beside
// QStringView::indexOf, every hit counted.
//
// Exits non-zero only when the two show different rows or the two searches
// count different hits; the times are for reading, as a busy machine makes
// them vary.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <algorithm>
#include <memory>
#include <numeric>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/ViewController/Settings/View/LogViewer/LogTextSearch.h"
#include "app/ViewController/Settings/View/LogViewer/LogView.h"
#include "app/ViewController/Settings/View/LogViewer/LogViewModel.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace log_viewer_bench {

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Log lines of the program's usual shape; about one in fifty holds an
// error in one of three spellings.
void writeLog(const std::filesystem::path& path, int lines) {
    std::mt19937 random(7);
    const char* parts[] = {"SIPLayer", "ChatEngine", "PBXClient", "Timeline", "Presence", "Audio"};
    const char* texts[] = {"registration refreshed for account", "message stored with id", "request answered in ms",
                           "presence changed to available for", "device list updated, count", "buffer underrun at"};
    const char* errors[] = {"error: connection refused by", "Error while decoding frame", "ERROR timeout after"};
    std::ofstream out(path, std::ios::binary);
    for (int index = 0; index < lines; ++index) {
        out << "2026-12-19 10:" << (index / 6000) % 60 << ':' << (index / 100) % 60 << '.' << index % 1000 << " ["
            << parts[random() % 6] << "] ";
        if (random() % 50 == 0)
            out << errors[random() % 3];
        else
            out << texts[random() % 6];
        out << ' ' << random() % 100000 << '\n';
    }
}

void paint(QWidget& widget) {
    QApplication::processEvents();
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
}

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

struct ScreenList {
    app::LogView view;
    explicit ScreenList(const std::filesystem::path& path) : view(std::make_unique<app::LogViewModel>(path)) {
        view.resize(800, 640);
        view.show();
    }
};

const QString kTyped = QStringLiteral("error");
constexpr int kKeys = 6;  // each prefix of "error", then the field cleared
const char* const kKeyNames[kKeys] = {"e", "er", "err", "erro", "error", "cleared"};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians over the rounds, which a busy machine disturbs less than means.
struct Times {
    double open = 0;
    double keys[kKeys] = {};
    double keyWorstRound = 0;  // the slowest single keystroke of any round
    std::vector<int> rows;
    double keyMean() const { return std::accumulate(keys, keys + kKeys, 0.0) / kKeys; }
    double keyWorst() const { return *std::max_element(keys, keys + kKeys); }
};

QString keyText(int key) { return key < kTyped.size() ? kTyped.left(key + 1) : QString(); }

// `open` makes and shows the list; `type` sets the filter and paints.
template <class Open, class Type, class RowCount>
Times measure(int rounds, Open open, Type type, RowCount rowCount) {
    Times times;
    std::vector<double> opens;
    std::vector<double> keys[kKeys];
    for (int round = 0; round < rounds; ++round) {
        const auto opened = Clock::now();
        auto list = open();
        opens.push_back(millisSince(opened));
        times.rows.clear();
        for (int key = 0; key < kKeys; ++key) {
            const auto started = Clock::now();
            type(*list, keyText(key));
            const double spent = millisSince(started);
            keys[key].push_back(spent);
            times.keyWorstRound = std::max(times.keyWorstRound, spent);
            times.rows.push_back(rowCount(*list));
        }
    }
    times.open = median(opens);
    for (int key = 0; key < kKeys; ++key) times.keys[key] = median(keys[key]);
    return times;
}

// Every hit of `needle` in `text` by `find`, and the median time of the rounds.
template <class Find>
std::pair<qsizetype, double> countHits(int rounds, QStringView text, QStringView needle, Find find) {
    std::vector<double> times;
    qsizetype hits = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto started = Clock::now();
        hits = 0;
        for (qsizetype at = find(text, needle, 0); at >= 0; at = find(text, needle, at + 1)) ++hits;
        times.push_back(millisSince(started));
    }
    return {hits, median(times)};
}

// The viewer's search beside Qt's over the same text; false when they count
// different hits.
bool compareSearches(const std::filesystem::path& path, int rounds) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.readAll()).toLower();
    std::printf("search of the whole lower-cased text (%lld units), every hit counted, median of %d rounds\n",
                static_cast<long long>(text.size()), rounds);
    std::printf("%-20s %10s %10s %8s %8s\n", "ms", "viewer", "Qt", "ratio", "hits");
    bool same = true;
    for (int key = 0; key < kTyped.size(); ++key) {
        const QString needle = keyText(key);
        const auto own = countHits(rounds, text, needle,
                                   [](QStringView in, QStringView what, qsizetype from) { return app::findLogText(in, what, from); });
        const auto qt = countHits(rounds, text, needle,
                                  [](QStringView in, QStringView what, qsizetype from) { return in.indexOf(what, from); });
        const std::string name = std::string("  \"") + needle.toStdString() + "\"";
        std::printf("%-20s %10.2f %10.2f %8.2f %8lld\n", name.c_str(), own.second, qt.second, own.second / qt.second,
                    static_cast<long long>(own.first));
        same = same && own.first == qt.first;
    }
    return same;
}

}  // namespace

int run(int argc, char** argv) {
    int lines = 200000;
    int rounds = 5;
    bool viewerOnly = false;
    for (int index = 1; index < argc; ++index) {
        const bool valued = index + 1 < argc;
        if (std::strcmp(argv[index], "--viewer-only") == 0) viewerOnly = true;
        if (valued && std::strcmp(argv[index], "--lines") == 0) lines = std::max(1, std::atoi(argv[++index]));
        if (valued && std::strcmp(argv[index], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++index]));
    }
    uikit::OffscreenApp::instance();
    auto folder = testsupport::TempDir::create("logviewerbench");
    if (!folder) return 2;
    const auto path = folder->file("app_bench.log");
    writeLog(path, lines);

    const Times screen = measure(
        rounds,
        [&] {
            auto list = std::make_unique<ScreenList>(path);
            paint(list->view);
            return list;
        },
        [](ScreenList& list, const QString& text) {
            list.view.filterField()->setText(text);
            paint(list.view);
        },
        [](ScreenList& list) { return list.view.lineList()->model()->rowCount(); });
    // The viewer's model alone, without a view: reading, and each keystroke's filtering.
    const Times model = measure(
        rounds, [&] { return std::make_unique<app::LogViewModel>(path); },
        [](app::LogViewModel& lines, const QString& text) { lines.setFilter(text); },
        [](app::LogViewModel& lines) { return static_cast<int>(lines.lineCount()); });
    // --viewer-only leaves out the plain list, for profiling the viewer.
    if (viewerOnly) return 0;
    const Times plain = measure(
        rounds,
        [&] {
            auto list = std::make_unique<PlainList>(path);
            paint(list->view);
            return list;
        },
        [](PlainList& list, const QString& text) {
            list.proxy.setFilterFixedString(text);
            paint(list.view);
        },
        [](PlainList& list) { return list.proxy.rowCount(); });

    std::printf("log viewer over %d lines, median of %d rounds; keystrokes type \"error\" and then clear it\n", lines,
                rounds);
    std::printf("%-20s %10s %10s %8s %12s\n", "ms", "viewer", "plain", "ratio", "model alone");
    const auto row = [](const char* name, double viewer, double plainMs, double modelMs) {
        std::printf("%-20s %10.2f %10.2f %8.2f %12.2f\n", name, viewer, plainMs, viewer / plainMs, modelMs);
    };
    row("open", screen.open, plain.open, model.open);
    for (int key = 0; key < kKeys; ++key) {
        const std::string name = std::string("  key ") + kKeyNames[key];
        row(name.c_str(), screen.keys[key], plain.keys[key], model.keys[key]);
    }
    row("keystroke mean", screen.keyMean(), plain.keyMean(), model.keyMean());
    row("keystroke worst", screen.keyWorst(), plain.keyWorst(), model.keyWorst());
    std::printf("slowest single keystroke of any round: viewer %.2f, plain %.2f\n", screen.keyWorstRound,
                plain.keyWorstRound);
    std::printf("16 ms frame per keystroke: %s; open within 2x plain: %s; keystrokes within 2x plain: %s\n",
                screen.keyWorst() <= 16.0 ? "met" : "missed", screen.open <= 2.0 * plain.open ? "met" : "missed",
                screen.keyMean() <= 2.0 * plain.keyMean() ? "met" : "missed");
    std::printf("rows after each keystroke:");
    for (int rows : screen.rows) std::printf(" %d", rows);
    std::printf("\n");
    if (screen.rows != plain.rows) {
        std::fprintf(stderr, "the viewer and the plain list show different rows\n");
        return 1;
    }
    if (!compareSearches(path, rounds)) {
        std::fprintf(stderr, "the viewer's search and Qt's count different hits\n");
        return 1;
    }
    return 0;
}

}  // namespace log_viewer_bench
