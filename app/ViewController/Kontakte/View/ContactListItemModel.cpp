/*
 * Flattens the contact data into one vector of rows in which a null pointer stands for a section
 * header and anything else is the contact itself. reload() rebuilds that vector and the two
 * parallel header vectors between the model reset calls and empties the name cache, whose row
 * numbers would otherwise lead to the wrong contacts. data() sends header rows to headerText() and
 * contact rows to shown(), which builds a name on first request.
 */
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"

#include <QPoint>

#include <algorithm>

namespace app {

ContactListItemModel::ContactListItemModel(QObject* parent) : QAbstractListModel(parent) {}

void ContactListItemModel::reload(const ContactListModel& model, bool searching, const std::string& query) {
    beginResetModel();
    rows_.clear();
    headerRows_.clear();
    headerTexts_.clear();
    shown_.clear();
    searching_ = searching;
    query_ = query;
    if (searching) {
        rows_.assign(model.filteredContacts().begin(), model.filteredContacts().end());
    } else {
        rows_.reserve(model.sections().size() + (model.alleKontakte() ? model.alleKontakte()->size() : 0));
        // Two contacts under the first key and three under the second give headers at rows 0 and 3
        // and seven rows in all. headerRows_ grows in ascending order, which the binary search in
        // headerText() depends on.
        for (const auto& key : model.sections()) {
            headerRows_.push_back(static_cast<int>(rows_.size()));
            headerTexts_.push_back(QString::fromStdString(key));
            rows_.push_back(nullptr);
            auto it = model.kontakteGruppiert().find(key);
            // A key without a group keeps its header, so that the n-th entry of headerRows_ still
            // belongs to the n-th section of the model.
            if (it == model.kontakteGruppiert().end()) continue;
            rows_.insert(rows_.end(), it->second.begin(), it->second.end());
        }
    }
    endResetModel();
}

ContactListModel::ContactPtr ContactListItemModel::contactAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

int ContactListItemModel::headerRow(int section) const {
    if (section < 0 || section >= static_cast<int>(headerRows_.size())) return -1;
    return headerRows_[static_cast<std::size_t>(section)];
}

int ContactListItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

HighlightedName ContactListItemModel::shownText(HighlightedName name) {
    QString text = QString::fromStdString(name.text);
    // One unit is replaced by one blank, so the text keeps its length and the highlight ranges
    // stay in place.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    int cut = text.size();
    if (cut > kMaximumShownLength) {
        cut = kMaximumShownLength;
        // A cut between the halves of a surrogate pair would leave a broken character: with a pair
        // at units 159 and 160 the cut moves from 160 to 159.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text = text.left(cut) + QChar(0x2026);
    }
    std::vector<TextRange> ranges;
    for (const auto& range : name.ranges) {
        // With the cut at 160, a range at 150 of length 20 shrinks to 10 and one starting at 160
        // is dropped.
        if (range.location >= static_cast<std::size_t>(cut)) continue;
        ranges.push_back({range.location, std::min(range.length, static_cast<std::size_t>(cut) - range.location)});
    }
    return {text.toStdString(), std::move(ranges)};
}

// The row must hold a contact, because its pointer is dereferenced here; data() rules headers out
// first. An unordered_map keeps references to its elements valid as it grows, so the result holds
// until the next reload.
const HighlightedName& ContactListItemModel::shown(int row) const {
    auto cached = shown_.find(row);
    if (cached == shown_.end()) {
        const auto& contact = *rows_[static_cast<std::size_t>(row)];
        cached = shown_
                     .emplace(row, searching_ ? shownText(contactsearch::highlightedName(contact, query_))
                                              : shownText({contact.displayName(), {}}))
                     .first;
    }
    return cached->second;
}

QString ContactListItemModel::headerText(int row) const {
    const auto at = std::lower_bound(headerRows_.begin(), headerRows_.end(), row);
    if (at == headerRows_.end() || *at != row) return {};
    return headerTexts_[static_cast<std::size_t>(at - headerRows_.begin())];
}

QVariant ContactListItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const int row = index.row();
    const bool header = !rows_[static_cast<std::size_t>(row)];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return header ? headerText(row) : QString::fromStdString(shown(row).text);
        case isHeaderRole:
            return header;
        case highlightRangesRole: {
            QVariantList ranges;
            if (!header)
                for (const auto& range : shown(row).ranges)
                    ranges.push_back(QPoint(static_cast<int>(range.location), static_cast<int>(range.length)));
            return ranges;
        }
        default:
            return {};
    }
}

Qt::ItemFlags ContactListItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return Qt::NoItemFlags;
    if (!rows_[static_cast<std::size_t>(index.row())]) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace app
