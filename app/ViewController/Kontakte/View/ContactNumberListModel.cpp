/*
 * Holds a list of numbers that stays fixed after construction, so no reset or insert signal is
 * needed.
 */
#include "app/ViewController/Kontakte/View/ContactNumberListModel.h"

#include <algorithm>

namespace app {

ContactNumberListModel::ContactNumberListModel(Numbers numbers, QObject* parent)
    : QAbstractListModel(parent), numbers_(std::move(numbers)) {
    // Null entries are dropped here, so a null from numberAt() means a row out of range, and
    // rowCount() counts real numbers only.
    numbers_.erase(std::remove(numbers_.begin(), numbers_.end(), nullptr), numbers_.end());
}

framework::PhoneNumber::Ptr ContactNumberListModel::numberAt(int row) const {
    if (row < 0 || row >= static_cast<int>(numbers_.size())) return nullptr;
    return numbers_[static_cast<std::size_t>(row)];
}

int ContactNumberListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(numbers_.size());
}

QVariant ContactNumberListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, which numberAt() answers with null.
    const auto number = numberAt(index.row());
    if (!number || !index.isValid()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(number->labelValue());
    if (role == numberRole) return QString::fromStdString(number->prettyPrintedNumber());
    return {};
}

}  // namespace app
