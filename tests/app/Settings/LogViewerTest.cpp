// The log-file viewer on the offscreen platform over log files in a
// temporary folder: reading (empty, cut, bad UTF-8, unreadable, long files),
// the filter's case rules and its narrowing, the file tree's names, reading
// on open, and typing into the filter field with QTest.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/Settings/View/LogViewer/LogFileGroupsView.h"
#include "app/ViewController/Settings/View/LogViewer/LogTextSearch.h"
#include "app/ViewController/Settings/View/LogViewer/LogView.h"
#include "app/ViewController/Settings/View/LogViewer/LogViewModel.h"
#include "framework/L10n/L10n.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace app {
namespace {

using framework::L10n;

class LogViewer : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::OffscreenApp::instance();
        auto made = testsupport::TempDir::create("logviewer");
        ASSERT_TRUE(made);
        folder_.emplace(std::move(*made));
    }
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder_->file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::optional<testsupport::TempDir> folder_;
};

QStringList shown(const QListView& list) {
    QStringList rows;
    for (int row = 0; row < list.model()->rowCount(); ++row) rows << list.model()->index(row, 0).data().toString();
    return rows;
}

TEST_F(LogViewer, ReadsEveryPieceBetweenLineFeedsAsALine) {
    const QString bad = QString(QChar::ReplacementCharacter) + " two";
    struct Case {
        const char* name;
        std::string bytes;
        QStringList lines;
    };
    const std::vector<Case> cases{
        {"empty file: one empty line", "", {""}},
        {"last line feed: a last empty line", "a\n\nb\n", {"a", "", "b", ""}},
        {"carriage return stays", "a\r\nb", {"a\r", "b"}},
        {"invalid byte: only it is replaced", "one\n\xff two\nthree", {"one", bad, "three"}},
        {"cut sequence at the end", "one\n\xc3", {"one", QString(QChar::ReplacementCharacter)}},
    };
    for (const auto& c : cases) {
        LogViewModel model(write("case.log", c.bytes));
        EXPECT_EQ(model.allLines(), c.lines) << c.name;
        EXPECT_EQ(model.lines(), c.lines) << c.name;
        EXPECT_EQ(model.filter(), "") << c.name;
    }
}

TEST_F(LogViewer, AnUnreadableFileHasNoLines) {
    for (const auto& path : {folder_->file("missing.log"), folder_->path()}) {
        LogViewModel model(path);
        EXPECT_EQ(model.allLineCount(), 0u);
        EXPECT_EQ(model.lineCount(), 0u);
        model.setFilter("x");
        EXPECT_EQ(model.lineCount(), 0u);
    }
    LogView view(std::make_unique<LogViewModel>(folder_->file("missing.log")));
    EXPECT_EQ(view.lineList()->model()->rowCount(), 0);
}

TEST_F(LogViewer, AFileLongerThanTheLimitShowsItsWholeLinesUpToThereAndSaysSo) {
    const QString note = QString::fromStdString(L10n::logViewerFileCut());
    // 16 bytes end inside "line3": it is left out, not shown in part.
    LogViewModel model(write("long.log", "line1\nline2\nline3\nline4\n"), 16);
    EXPECT_EQ(model.allLines(), QStringList({"line1", "line2"}));
    EXPECT_EQ(model.lines(), QStringList({"line1", "line2", note}));
    model.setFilter("2");
    EXPECT_EQ(model.lines(), QStringList({"line2", note}));
    model.setFilter("nothing");
    EXPECT_EQ(model.lines(), QStringList({note}));

    // A file of exactly the limit is whole.
    LogViewModel exact(write("exact.log", "line1\nline2"), 11);
    EXPECT_EQ(exact.lines(), QStringList({"line1", "line2"}));
}

TEST_F(LogViewer, TheFilterIgnoresCaseBothWaysAndClearingRestoresFileOrder) {
    const QStringList all{"Error one", "info", "error two", "ERROR three", "warning", "eRRor four", "error"};
    LogViewModel model(write("mixed.log", all.join('\n').toStdString()));
    int published = 0;
    model.onLinesChanged([&] { ++published; });
    struct Step {
        const char* filter;
        QStringList lines;
    };
    // Growing, shrinking, changing case only and replacing the filter: the
    // narrowing of a growing filter must give what a fresh search gives.
    const std::vector<Step> steps{
        {"ERROR", {"Error one", "error two", "ERROR three", "eRRor four", "error"}},
        {"error t", {"error two", "ERROR three"}},
        {"ERROR TW", {"error two"}},
        {"error t", {"error two", "ERROR three"}},
        {"r", {"Error one", "error two", "ERROR three", "warning", "eRRor four", "error"}},
        {"Info", {"info"}},
        {"r f", {"eRRor four"}},
        {"zzz", {}},
        {"", all},
    };
    for (const auto& step : steps) {
        model.setFilter(step.filter);
        EXPECT_EQ(model.lines(), step.lines) << step.filter;
        LogViewModel fresh(folder_->file("mixed.log"));
        fresh.setFilter(step.filter);
        EXPECT_EQ(fresh.lines(), step.lines) << step.filter;
    }
    EXPECT_EQ(published, static_cast<int>(steps.size()));
    EXPECT_EQ(model.allLines(), all);
}

TEST_F(LogViewer, A200000LineLogOpensAndFilters) {
    std::string bytes;
    for (int index = 0; index < 200000; ++index)
        bytes += (index % 100 == 0 ? "ERROR at " : "info at ") + std::to_string(index) + "\n";
    LogViewModel model(write("big.log", bytes));
    EXPECT_EQ(model.lineCount(), 200001u);
    model.setFilter("error");
    ASSERT_EQ(model.lineCount(), 2000u);
    EXPECT_EQ(model.line(1999), "ERROR at 199900");
    // Few lines shown: a growing filter checks only them, and must find
    // what a search of the whole file finds.
    model.setFilter("Error at 19");
    LogViewModel fresh(folder_->file("big.log"));
    fresh.setFilter("error AT 19");
    EXPECT_EQ(model.lineCount(), 111u);
    EXPECT_EQ(model.lines(), fresh.lines());
}

// The vector search must find what Qt's search finds, at every alignment
// and at the very end, for needles shorter and longer than one vector.
TEST(LogTextSearch, FindsWhatQtFinds) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int size = static_cast<int>(random() % 70);
        for (int at = 0; at < size; ++at) text += QChar(u"abc\n\u00e4"[random() % 5]);
        for (int length = 0; length <= 12; ++length) {
            const qsizetype start = size > 0 ? static_cast<qsizetype>(random() % static_cast<unsigned>(size)) : 0;
            const QString needle = text.mid(start, length).isEmpty() ? QStringLiteral("ab") : text.mid(start, length);
            for (qsizetype from : {qsizetype(0), qsizetype(1), start, qsizetype(size)})
                ASSERT_EQ(findLogText(text, needle, from), QStringView(text).indexOf(needle, from))
                    << text.toStdString() << " / " << needle.toStdString() << " from " << from;
        }
    }
    EXPECT_EQ(findLogText(u"abc", u"", 1), 1);
    EXPECT_EQ(findLogText(u"abc", u"abcd", 0), -1);
}

TEST(LogFileLabel, RemovesEveryOccurrenceOfTheGroupTitleButNeverTheWholeName) {
    struct Case {
        const char* file;
        const char* title;
        const char* label;
    };
    const std::vector<Case> cases{
        {"/logs/app_2026-12-19.log", "app", "_2026-12-19.log"},
        {"/logs/sip_app_sip.log", "sip", "_app_.log"},
        {"/logs/plain.log", "plain.log", "plain.log"},
        {"/logs/sipsip_x", "sip", "_x"},
        {"/logs/other_x", "", "other_x"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogFileGroupsView::fileLabel(c.file, c.title), c.label) << c.file;
}

TEST_F(LogViewer, TheTreeListsGroupsAndReadsAFileOnlyWhenItIsSelected) {
    const auto first = write("app_1.log", "first\n");
    // Not there yet when the tree is made: it must be read on selection.
    const auto later = folder_->file("app_2_app.log");
    LogFileGroupsView view({{"app", {first, later}}, {"sip", {folder_->file("sip_a.log")}}});
    view.show();
    auto* model = view.fileTree()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), "app");
    EXPECT_EQ(model->index(1, 0).data().toString(), "sip");
    const auto appFiles = model->index(0, 0);
    ASSERT_EQ(model->rowCount(appFiles), 2);
    EXPECT_EQ(model->index(0, 0, appFiles).data().toString(), "_1.log");
    EXPECT_EQ(model->index(1, 0, appFiles).data().toString(), "_2_.log");
    EXPECT_EQ(view.openLogView(), nullptr);

    write("app_2_app.log", "written after the list\nsecond line");
    view.fileTree()->setCurrentIndex(model->index(1, 0, appFiles));
    ASSERT_NE(view.openLogView(), nullptr);
    EXPECT_EQ(shown(*view.openLogView()->lineList()), QStringList({"written after the list", "second line"}));

    // A group header opens nothing; another file replaces the shown one.
    view.fileTree()->setCurrentIndex(model->index(1, 0));
    view.fileTree()->setCurrentIndex(model->index(0, 0, appFiles));
    ASSERT_NE(view.openLogView(), nullptr);
    EXPECT_EQ(shown(*view.openLogView()->lineList()), QStringList({"first", ""}));
    EXPECT_EQ(view.findChildren<LogView*>().size(), 1);
}

TEST_F(LogViewer, TypingInTheFilterFieldChangesTheShownRows) {
    LogView view(std::make_unique<LogViewModel>(write("typed.log", "Alpha\nbeta\nALPHABET\ngamma")));
    view.show();
    auto* field = view.filterField();
    EXPECT_EQ(field->placeholderText().toStdString(), L10n::displayFilter());
    EXPECT_EQ(view.lineList()->model()->rowCount(), 4);
    EXPECT_EQ(view.lineList()->model()->index(2, 0).data(Qt::ToolTipRole).toString(), "ALPHABET");
    QTest::keyClicks(field, "alp");
    EXPECT_EQ(shown(*view.lineList()), QStringList({"Alpha", "ALPHABET"}));
    QTest::keyClicks(field, "habe");
    EXPECT_EQ(shown(*view.lineList()), QStringList({"ALPHABET"}));
    for (int i = 0; i < 7; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(shown(*view.lineList()), QStringList({"Alpha", "beta", "ALPHABET", "gamma"}));
}

// The state signs in front of each message are pictographs few desktop fonts
// carry; the viewer draws them as marks in their colours instead of a
// missing-glyph box, and keeps the text after them.
TEST_F(LogViewer, StateSignsAreDrawnAsColouredMarks) {
    struct Case {
        const char* sign;
        QColor colour;
    };
    const std::vector<Case> cases{
        {"\U0001F7E2", QColor(0x2e, 0xa0, 0x43)},
        {"\U0001F7E8", QColor(0xf2, 0xc2, 0x0f)},
        {"\U0001F7E5", QColor(0xd9, 0x30, 0x25)},
        {"\U0001F7E6", QColor(0x1a, 0x73, 0xe8)},
        {"\U0001F937", QColor(0x8e, 0x44, 0xad)},
    };
    std::string bytes;
    for (const auto& c : cases) bytes += std::string("12:00 [Info] [main] > ") + c.sign + " AppStart\n";
    bytes += "no sign at all";
    LogView view(std::make_unique<LogViewModel>(write("signs.log", bytes)));
    view.resize(600, 300);
    view.show();
    auto* list = view.lineList();
    const QImage picture = list->viewport()->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    auto pixelsOf = [&](int row, const QColor& colour) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        int count = 0;
        for (int y = int(rect.top() * ratio); y < int((rect.bottom() + 1) * ratio); ++y)
            for (int x = int(rect.left() * ratio); x < int((rect.right() + 1) * ratio); ++x) {
                const QColor p = picture.pixelColor(x, y);
                if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                        std::abs(p.blue() - colour.blue()) < 12)
                    ++count;
            }
        return count;
    };
    const int side = QFontMetrics(list->font()).ascent();
    for (int row = 0; row < int(cases.size()); ++row) {
        const auto& c = cases[std::size_t(row)];
        EXPECT_GE(pixelsOf(row, c.colour), side * side * ratio * ratio / 5) << "row " << row;
        for (int other = 0; other < int(cases.size()); ++other) {
            if (other == row) continue;
            EXPECT_EQ(pixelsOf(other, c.colour), 0) << "colour of row " << row << " in " << other;
        }
    }
    EXPECT_EQ(pixelsOf(int(cases.size()), cases[0].colour), 0);
    // The model keeps the line as written: copying and the tool tip lose nothing.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(),
              QString::fromUtf8("12:00 [Info] [main] > \U0001F7E2 AppStart"));
}

TEST_F(LogViewer, OpeningTheViewerParksItsWindowContentForAPopover) {
    auto& pending = SceneCoordinator::pendingPopovers();
    const auto before = pending.size();
    openLogFileViewer({{"app", {folder_->file("app_1.log")}}});
    ASSERT_EQ(pending.size(), before + 1);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (!it->second.viewController->findChild<LogFileGroupsView*>()) continue;
        EXPECT_EQ(it->second.viewController->windowTitle().toStdString(), L10n::showLoggingData());
        delete it->second.viewController;
        pending.erase(it);
        break;
    }
    EXPECT_EQ(pending.size(), before);
}

}  // namespace
}  // namespace app
