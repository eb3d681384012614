#pragma once
// A grouped table of our own: section blocks (header text, one widget per
// row, footer text) in a scrolling column. The table asks its data source
// for counts, texts and row widgets only when reloadData() or reloadRow()
// runs; until then it keeps showing what it built last. Taps on a row's
// TableCell go to the data source's didSelect. The table owns the row
// widgets it was given and deletes them at the next reload. Main thread.

#include <QColor>
#include <QScrollArea>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace uikit {

struct TableIndex {
    int section = 0;
    int row = 0;
    bool operator==(const TableIndex&) const = default;
};

class TableView;

class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfSections(TableView& table) = 0;
    virtual int numberOfRows(TableView& table, int section) = 0;
    virtual std::optional<QString> headerTitle(TableView& table, int section) = 0;
    virtual std::optional<QString> footerTitle(TableView& table, int section) = 0;
    // A new widget for the row; the table takes ownership.
    virtual QWidget* cellForRow(TableView& table, TableIndex index) = 0;
    virtual void didSelectRow(TableView& table, TableIndex index) = 0;
    // Called with each header or footer label as it is shown.
    virtual void willDisplayHeaderFooter(TableView&, QLabel&) {}
};

class TableView : public QScrollArea {
    Q_OBJECT
public:
    explicit TableView(QWidget* parent = nullptr);
    // The space above a section's rows that have no header text.
    static constexpr int kSectionGap = 20;

    void setDataSource(TableDataSource* source) { source_ = source; }
    void reloadData();
    void reloadRow(TableIndex index);
    // The widget shown at `index`, or nullptr.
    QWidget* cellAt(TableIndex index) const;
    std::optional<TableIndex> indexOf(const QWidget* cell) const;
    int shownSections() const { return static_cast<int>(cells_.size()); }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }
    void deselectRow(TableIndex index);
    // Every reload so far (tests and callers that wait for the table).
    int reloadCount() const { return reloads_; }

private:
    void forwardTaps(QWidget* cell);

    TableDataSource* source_ = nullptr;
    QWidget* content_;
    QVBoxLayout* column_;
    std::vector<std::vector<QWidget*>> cells_;
    std::vector<QVBoxLayout*> blocks_;
    QColor background_;
    int reloads_ = 0;
};

}  // namespace uikit
