#pragma once
// A contact's numbers as rows of a list view: the number's label as the
// display text, the number as shown under numberRole. A contact with
// thousands of numbers is shown through this model instead of one widget
// per number. Main thread.

#include <QAbstractListModel>
#include <vector>

#include "framework/Contacts/PhoneNumber.h"

namespace app {

class ContactNumberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Numbers = std::vector<framework::PhoneNumber::Ptr>;
    enum Role { numberRole = Qt::UserRole + 1 };

    explicit ContactNumberListModel(Numbers numbers, QObject* parent = nullptr);

    const Numbers& numbers() const { return numbers_; }
    // The number of that row, or none.
    framework::PhoneNumber::Ptr numberAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    Numbers numbers_;
};

}  // namespace app
