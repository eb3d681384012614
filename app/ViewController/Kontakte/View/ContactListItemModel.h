#pragma once
// What the contact list shows, copied from the list's data at each reload
// (never in between, so the view never reads a list that changed under
// it): outside a search a header row per section followed by its contacts,
// in a search one row per hit. A hit's name carries the ranges of the query
// to highlight, computed when the row is first shown. Shown names are
// clipped and control characters shown as blanks. Main thread.

#include <QAbstractListModel>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/ViewController/Kontakte/Model/ContactListModel.h"
#include "app/ViewController/Kontakte/Model/ContactTextMatching.h"

namespace app {

class ContactListItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { isHeaderRole = Qt::UserRole + 1, highlightRangesRole };
    // UTF-16 units of a name shown before it is cut.
    static constexpr int kMaximumShownLength = 160;

    explicit ContactListItemModel(QObject* parent = nullptr);

    // A new copy: the sections of `model`, or its hits for `query` while searching.
    void reload(const ContactListModel& model, bool searching, const std::string& query);
    bool isSearching() const { return searching_; }
    ContactListModel::ContactPtr contactAt(int row) const;
    // The row of a section's header; -1 when there is none.
    int headerRow(int section) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text as shown: control characters as blanks, cut after the limit
    // (with an ellipsis); the ranges cut to the text.
    static HighlightedName shownText(HighlightedName name);

private:
    const HighlightedName& shown(int row) const;
    // The header text of a header row.
    QString headerText(int row) const;

    // A row is its contact, none for a header: a search's tens of
    // thousands of hits hold a pointer each, and only the rows drawn so
    // far keep their shown text.
    std::vector<ContactListModel::ContactPtr> rows_;
    std::vector<int> headerRows_;
    std::vector<QString> headerTexts_;
    mutable std::unordered_map<int, HighlightedName> shown_;
    bool searching_ = false;
    std::string query_;
};

}  // namespace app
