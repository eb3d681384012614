#pragma once
// The speed-dial keys as rows of a list view: the caption as the display
// text, the number under numberRole. Lists that can hold tens of thousands
// of keys are shown through this model instead of one widget per key.
//
// - setKeys() with a list of the same length updates the rows in place
//   (only rows whose texts changed are repainted); another length resets
//   the model. A save that the server confirms as sent so costs no reset.
// - When movable, a key row can be dragged onto another key row: the drop
//   reports (source, destination) through onMove, clamped to the keys (the
//   space below the last key counts as the last key); the list itself is
//   not changed, the owner saves and sets the keys it gets back.
// Main thread.

#include <QAbstractListModel>
#include <functional>
#include <vector>

#include "framework/Contacts/Kurzwahl.h"

namespace app {

class KurzwahlKeyListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Keys = std::vector<framework::Kurzwahl::Ptr>;
    enum Role { numberRole = Qt::UserRole + 1 };

    explicit KurzwahlKeyListModel(QObject* parent = nullptr);

    const Keys& keys() const { return keys_; }
    void setKeys(Keys keys);
    void setMovable(bool movable) { movable_ = movable; }
    std::function<void(int source, int destination)> onMove;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    Keys keys_;
    bool movable_ = false;
};

}  // namespace app
