#include "app/ViewController/Kontakte/View/ContactListItemModel.h"

#include <QPoint>

namespace app {

ContactListItemModel::ContactListItemModel(QObject* parent) : QAbstractListModel(parent) {}

void ContactListItemModel::reload(const ContactListModel& model, bool searching, const std::string& query) {
    beginResetModel();
    rows_.clear();
    headerRows_.clear();
    searching_ = searching;
    query_ = query;
    if (searching) {
        rows_.reserve(model.filteredContacts().size());
        for (const auto& contact : model.filteredContacts()) rows_.push_back(Row{false, {}, contact, std::nullopt});
    } else {
        rows_.reserve(model.sections().size() + (model.alleKontakte() ? model.alleKontakte()->size() : 0));
        for (const auto& key : model.sections()) {
            headerRows_.push_back(static_cast<int>(rows_.size()));
            rows_.push_back(Row{true, QString::fromStdString(key), nullptr, std::nullopt});
            auto it = model.kontakteGruppiert().find(key);
            if (it == model.kontakteGruppiert().end()) continue;
            for (const auto& contact : it->second) rows_.push_back(Row{false, {}, contact, std::nullopt});
        }
    }
    endResetModel();
}

ContactListModel::ContactPtr ContactListItemModel::contactAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<std::size_t>(row)].contact;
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
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    int cut = text.size();
    if (cut > kMaximumShownLength) {
        cut = kMaximumShownLength;
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text = text.left(cut) + QChar(0x2026);
    }
    std::vector<TextRange> ranges;
    for (const auto& range : name.ranges) {
        if (range.location >= static_cast<std::size_t>(cut)) continue;
        ranges.push_back({range.location, std::min(range.length, static_cast<std::size_t>(cut) - range.location)});
    }
    return {text.toStdString(), std::move(ranges)};
}

const HighlightedName& ContactListItemModel::shown(const Row& row) const {
    if (!row.shown) {
        if (searching_) {
            row.shown = shownText(contactsearch::highlightedName(*row.contact, query_));
        } else {
            row.shown = shownText({row.contact->displayName(), {}});
        }
    }
    return *row.shown;
}

QVariant ContactListItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.header ? row.headerText : QString::fromStdString(shown(row).text);
        case isHeaderRole:
            return row.header;
        case highlightRangesRole: {
            QVariantList ranges;
            if (!row.header)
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
    if (rows_[static_cast<std::size_t>(index.row())].header) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace app
