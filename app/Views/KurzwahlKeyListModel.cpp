#include "app/Views/KurzwahlKeyListModel.h"

#include <QMimeData>
#include <algorithm>

namespace app {

namespace {

constexpr const char* kRowMimeType = "application/x-calvoria-kurzwahl-row";

bool sameTexts(const framework::Kurzwahl::Ptr& a, const framework::Kurzwahl::Ptr& b) {
    if (!a || !b) return a == b;
    return a->name() == b->name() && a->number() == b->number();
}

}  // namespace

KurzwahlKeyListModel::KurzwahlKeyListModel(QObject* parent) : QAbstractListModel(parent) {}

void KurzwahlKeyListModel::setKeys(Keys keys) {
    if (keys.size() != keys_.size()) {
        beginResetModel();
        keys_ = std::move(keys);
        endResetModel();
        return;
    }
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (sameTexts(keys[i], keys_[i])) continue;
        if (first < 0) first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    keys_ = std::move(keys);
    if (first >= 0) Q_EMIT dataChanged(index(first), index(last), {Qt::DisplayRole, numberRole});
}

int KurzwahlKeyListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(keys_.size());
}

QVariant KurzwahlKeyListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(keys_.size())) return {};
    const auto& key = keys_[static_cast<std::size_t>(index.row())];
    if (!key) return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(key->name());
        case numberRole:
            return QString::fromStdString(key->number());
        default:
            return {};
    }
}

Qt::ItemFlags KurzwahlKeyListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (movable_) flags |= index.isValid() ? Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled : Qt::ItemIsDropEnabled;
    return flags;
}

QStringList KurzwahlKeyListModel::mimeTypes() const { return {QString::fromLatin1(kRowMimeType)}; }

QMimeData* KurzwahlKeyListModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty() || !indexes.front().isValid()) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kRowMimeType), QByteArray::number(indexes.front().row()));
    return mime;
}

bool KurzwahlKeyListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                           const QModelIndex&) const {
    return movable_ && action == Qt::MoveAction && data && data->hasFormat(QString::fromLatin1(kRowMimeType));
}

bool KurzwahlKeyListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent) || keys_.empty()) return false;
    bool ok = false;
    const int source = data->data(QString::fromLatin1(kRowMimeType)).toInt(&ok);
    const int count = static_cast<int>(keys_.size());
    if (!ok || source < 0 || source >= count) return false;
    // On a row: that key; between rows: the key below; below them all: the last.
    const int target = parent.isValid() ? parent.row() : (row >= 0 ? row : count - 1);
    if (onMove) onMove(source, std::clamp(target, 0, count - 1));
    return true;
}

}  // namespace app
