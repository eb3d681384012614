#pragma once
// Ready-made rows for settings screens, usable as entries of a row block
// (rows(...)): each entry makes a new table row through simpleRow().
//
// QVSimpleSwitchRow: a switch showing a Bool setting; a flip writes the new
// value to the setting, or hands it to the custom setter instead (the
// setting keeps its value), then calls the didChange callback.
// QVSimpleSelectRow<V>: a choice among values bound to a V setting through a
// fresh item selector (toggling allowed); a choice is written the same way.
// QVSimplePresentationRow<C>: a detail row whose tap builds a new screen C,
// titles it with the row's title and shows it through the table screen.
// Each table row holds its description; the value shown is the one read
// when the row was made. groupReload() signals every distinct new value of
// the setting. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVRSimpleUI/CodableSettingsStore.h"
#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "QVRSimpleUI/QVSimpleTableViewRow.h"

namespace qvrsimpleui {

class QVSimpleSwitchRow : public std::enable_shared_from_this<QVSimpleSwitchRow> {
public:
    using Ptr = std::shared_ptr<QVSimpleSwitchRow>;
    static Ptr make(std::string title, CodableSettingsStore<bool> setting) {
        return Ptr(new QVSimpleSwitchRow(std::move(title), std::move(setting)));
    }
    static Ptr make(CodableSettingsStore<bool> setting) {
        std::string title = setting.title();
        return make(std::move(title), std::move(setting));
    }
    Ptr withCustomSetter(std::function<void(bool)> setter) {
        customSetter_ = std::move(setter);
        return shared_from_this();
    }
    Ptr didChange(std::function<void(bool)> callback) {
        ondidChange_ = std::move(callback);
        return shared_from_this();
    }
    QVSimpleTableViewRow::Ptr simpleRow();

private:
    QVSimpleSwitchRow(std::string title, CodableSettingsStore<bool> setting)
        : title_(std::move(title)), setting_(std::move(setting)) {}

    QVSimpleTableViewRowType type_ = QVSimpleTableViewRowType::switch_;
    std::string title_;
    CodableSettingsStore<bool> setting_;
    std::function<void(bool)> customSetter_;
    std::function<void(bool)> ondidChange_;
};

template <class V>
class QVSimpleSelectRow : public std::enable_shared_from_this<QVSimpleSelectRow<V>> {
public:
    using Ptr = std::shared_ptr<QVSimpleSelectRow>;
    static Ptr make(std::string title, std::vector<V> items, CodableSettingsStore<V> setting) {
        return Ptr(new QVSimpleSelectRow(std::move(title), std::move(items), std::move(setting)));
    }
    // For value types that list all their values (SelectItemTraits<V>::allCases()).
    static Ptr make(CodableSettingsStore<V> setting)
        requires requires { SelectItemTraits<V>::allCases(); }
    {
        std::string title = setting.title();
        return make(std::move(title), SelectItemTraits<V>::allCases(), std::move(setting));
    }
    Ptr withCustomSetter(std::function<void(const V&)> setter) {
        customSetter_ = std::move(setter);
        return this->shared_from_this();
    }

    QVSimpleTableViewRow::Ptr simpleRow() {
        std::weak_ptr<QVSimpleSelectRow> weak = this->shared_from_this();
        auto selector = GenericItemSelector<V>::make(items_, setting_.wrappedValue(), title_, std::nullopt, false,
                                                     true, [weak](const V& value) {
                                                         auto self = weak.lock();
                                                         if (!self) return;
                                                         if (self->customSetter_) self->customSetter_(value);
                                                         else self->setting_.setWrappedValue(value);
                                                     });
        return QVSimpleTableViewRow::make(title_, type_)
            ->withSelector(selector)
            ->withGroupReload(setting_.publisher().removeDuplicates().map([](const V&) { return true; }))
            ->holding(this->shared_from_this());
    }

private:
    QVSimpleSelectRow(std::string title, std::vector<V> items, CodableSettingsStore<V> setting)
        : title_(std::move(title)), setting_(std::move(setting)), items_(std::move(items)) {}

    QVSimpleTableViewRowType type_ = QVSimpleTableViewRowType::switch_;
    std::string title_;
    CodableSettingsStore<V> setting_;
    std::vector<V> items_;
    std::function<void(const V&)> customSetter_;
};

template <class C>
class QVSimplePresentationRow : public std::enable_shared_from_this<QVSimplePresentationRow<C>> {
public:
    using Ptr = std::shared_ptr<QVSimplePresentationRow>;
    // `controllerBuilder` makes a new screen (owned by whoever shows it).
    static Ptr make(std::string title, std::function<C*()> controllerBuilder) {
        return Ptr(new QVSimplePresentationRow(std::move(title), std::move(controllerBuilder)));
    }

    QVSimpleTableViewRow::Ptr simpleRow() {
        std::weak_ptr<QVSimplePresentationRow> weak = this->shared_from_this();
        return QVSimpleTableViewRow::make(title_, type_)
            ->withAccessoryType(CellAccessoryType::disclosureIndicator)
            ->onSelectWithContext([weak](QWidget* cell, QVSimpleTableViewController& screen) {
                auto self = weak.lock();
                if (!self) return;
                C* shown = self->builder_();
                shown->setWindowTitle(QString::fromStdString(self->title_));
                screen.pushOrPresentController(shown, cell);
            })
            ->holding(this->shared_from_this());
    }

private:
    QVSimplePresentationRow(std::string title, std::function<C*()> builder)
        : builder_(std::move(builder)), title_(std::move(title)) {}

    QVSimpleTableViewRowType type_ = QVSimpleTableViewRowType::detail;
    std::function<C*()> builder_;
    std::string title_;
};

// Row-block entries.
inline RowList toRows(const QVSimpleSwitchRow::Ptr& row) { return {row->simpleRow()}; }
template <class V>
RowList toRows(const std::shared_ptr<QVSimpleSelectRow<V>>& row) {
    return {row->simpleRow()};
}
template <class C>
RowList toRows(const std::shared_ptr<QVSimplePresentationRow<C>>& row) {
    return {row->simpleRow()};
}

}  // namespace qvrsimpleui
