/*
 * Presents the queue list as a table model and orders it through a sorting proxy. setList() stores
 * the entries with cleaned, shortened names, and data() serves texts, alignment, status colours
 * and row numbers from them. The proxy compares the entries themselves instead of the displayed
 * texts, and for names it uses collation keys that nameKey() builds on first use. The names and
 * keys run parallel to the list, so all three must be replaced together.
 */
#include "app/ViewController/Queue/View/QueueListModel.h"

#include "uikit/ThemeConversion.h"

namespace app {

namespace {

bool breaksTheLine(char32_t c) {
    // Controls, line and paragraph separators, and the bidirectional
    // embeddings, overrides and isolates that would reorder what follows.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Sorting uses these numbers, not countText(): as text, "10" would come before "9".
std::int64_t countOf(const QueueInfo& info, int column) {
    switch (column) {
        case QueueListModel::waitingColumn: return info.numberWaiting;
        case QueueListModel::agentsColumn: return info.numberAgents;
        case QueueListModel::reworkColumn: return info.numberInRework;
        case QueueListModel::pausedColumn: return info.numberInPaused;
        default: return 0;
    }
}

QString countText(const QueueInfo& info, int column) {
    switch (column) {
        case QueueListModel::waitingColumn: return QString::fromStdString(info.numberWaitingText());
        case QueueListModel::agentsColumn: return QString::fromStdString(info.numberAgentsText());
        case QueueListModel::reworkColumn: return QString::fromStdString(info.numberInReworkText());
        case QueueListModel::pausedColumn: return QString::fromStdString(info.numberInPausedText());
        default: return {};
    }
}

}  // namespace

namespace {

// The C locale collates by code point, without numbers or case: names then
// sort as English.
QLocale collationLocale() {
    const QLocale system;
    return system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system;
}

}  // namespace

QueueListModel::QueueListModel(QObject* parent) : QAbstractTableModel(parent), collator_(collationLocale()) {
    // Digits compare as numbers, so "Queue 2" sorts before "Queue 10". Set before any key is
    // built, as cached keys are not renewed when the collator changes.
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

QString oneLineText(const std::string& whole, int limit) {
    QString text = QString::fromStdString(whole);
    // Every character replaced lies in the basic plane, so UTF-16 units do.
    for (QChar& unit : text)
        if (breaksTheLine(unit.unicode())) unit = QLatin1Char(' ');
    // `limit` counts UTF-16 units without the ellipsis and must be at least 1 here: with 5,
    // "Support" becomes "Suppo" plus the ellipsis. A cut between the two halves of a surrogate
    // pair moves back one unit, so no broken character is left.
    if (text.size() > limit) {
        int cut = limit;
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text.truncate(cut);
        text += QChar(0x2026);
    }
    return text;
}

QString QueueListModel::shownName(const std::string& name) { return oneLineText(name, kShownNameLength); }

QColor QueueListModel::statusColor(const framework::Theme& theme, velisto::AgentStatus status) {
    switch (status) {
        case velisto::AgentStatus::offline: return uikit::toQColor(theme.quorvinRed());
        case velisto::AgentStatus::active: return uikit::toQColor(theme.quorvinGreen());
        case velisto::AgentStatus::paused: return uikit::toQColor(theme.quorvinOrange());
        case velisto::AgentStatus::inrework: return uikit::toQColor(theme.purple());
    }
    // A status outside the cases above gives an invalid colour.
    return {};
}

void QueueListModel::setList(std::vector<QueueInfo> list) {
    // The reset brackets all three vectors, so a view never sees rows whose names or keys belong
    // to the previous list.
    beginResetModel();
    list_ = std::move(list);
    shownNames_.clear();
    shownNames_.reserve(list_.size());
    for (const auto& info : list_) shownNames_.push_back(shownName(info.name));
    nameKeys_.assign(list_.size(), std::nullopt);
    endResetModel();
}

void QueueListModel::setTheme(framework::ThemeRef theme) {
    theme_ = std::move(theme);
    // An empty list has no last row to name in the signal. The theme affects the status colour
    // alone, so the other cells are left out.
    if (!list_.empty()) Q_EMIT dataChanged(index(0, statusColumn), index(rowCount() - 1, statusColumn), {StatusColorRole});
}

// A sort compares the same row many times, so the key is built once and kept. The reference is
// valid only until the next setList().
const QCollatorSortKey& QueueListModel::nameKey(int row) const {
    auto& key = nameKeys_.at(static_cast<std::size_t>(row));
    if (!key) key.emplace(collator_.sortKey(shownNames_[static_cast<std::size_t>(row)]));
    return *key;
}

int QueueListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: cells have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int QueueListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant QueueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& info = list_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == nameColumn) return shownNames_[static_cast<std::size_t>(index.row())];
            // The range test relies on the four count columns being consecutive, from waiting to
            // paused.
            if (index.column() >= waitingColumn && index.column() <= pausedColumn) return countText(info, index.column());
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() >= waitingColumn && index.column() <= pausedColumn)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case StatusColorRole:
            // Before the first setTheme() there is no colour to give.
            return theme_ ? QVariant(statusColor(*theme_, info.status)) : QVariant();
        // A proxy passes data() on to the source index, so a delegate behind QueueSortProxy also
        // gets the row of this model.
        case RowRole: return index.row();
        default: return {};
    }
}

QVariant QueueListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case waitingColumn: return QString::fromStdString(QueueInfo::title(&QueueInfo::numberWaiting));
        case agentsColumn: return QString::fromStdString(QueueInfo::title(&QueueInfo::numberAgents));
        case reworkColumn: return QString::fromStdString(QueueInfo::title(&QueueInfo::numberInRework));
        case pausedColumn: return QString::fromStdString(QueueInfo::title(&QueueInfo::numberInPaused));
        default: return QString();
    }
}

// With dynamic sorting a changed source is sorted again without another call.
QueueSortProxy::QueueSortProxy(QObject* parent) : QSortFilterProxyModel(parent) { setDynamicSortFilter(true); }

namespace {

// sort() skips a column and order it has already; the comparison may have changed.
void resort(QueueSortProxy& proxy, int column, Qt::SortOrder order) {
    // Going from sortById() to the status column in ascending order changes neither column nor
    // order, only `byId_`; invalidate() forces the new comparison.
    if (proxy.sortColumn() == column && proxy.sortOrder() == order) proxy.invalidate();
    else proxy.sort(column, order);
}

}  // namespace

void QueueSortProxy::sortById() {
    // Set before resort(), which may compare at once. The status column only stands in here, since
    // lessThan() ignores the column while the flag is set.
    byId_ = true;
    resort(*this, QueueListModel::statusColumn, Qt::AscendingOrder);
}

void QueueSortProxy::sortByColumn(int column, Qt::SortOrder order) {
    // The buttons have no order, so the current sorting stays.
    if (column == QueueListModel::buttonsColumn) return;
    byId_ = false;
    resort(*this, column, order);
}

// Qt passes source indexes, so their rows address the model directly. The cast requires the source
// to be a QueueListModel.
bool QueueSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* queues = static_cast<const QueueListModel*>(sourceModel());
    const auto& a = queues->info(left.row());
    const auto& b = queues->info(right.row());
    if (byId_) return a.id < b.id;
    switch (left.column()) {
        // Follows the numeric order of the enum, not the status texts.
        case QueueListModel::statusColumn: return a.status < b.status;
        case QueueListModel::nameColumn: return queues->nameKey(left.row()).compare(queues->nameKey(right.row())) < 0;
        case QueueListModel::buttonsColumn: return false;
        default: return countOf(a, left.column()) < countOf(b, left.column());
    }
}

}  // namespace app
