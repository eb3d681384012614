#pragma once
// A list of bubble items to pick one from: under a full-width filler, one
// row per item in list order, 8 apart, each a button showing the item's
// bubble 0.9 x W wide (W: the list's width) and centred, at least 44 high;
// the rest of the height stays empty. All of it stands on the theme's
// defaultBackgroundColor, read from the environment at each paint. A click
// on a row calls didSelectItem once with that row's item; the list keeps
// no selection.
//
// Items are bubble items with an `id()` of a hashable type; ids must be
// distinct. setItems() is a new value of the view: a row whose id is still
// present keeps its widget. refresh() makes every bubble read its item and
// the theme again. Main thread.

#include <QWidget>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/DazErer/BubbleItem.h"
#include "framework/Views/BubbleSelectionList.h"
#include "framework/Views/BubbleSelectionRow.h"

namespace framework {

template <class Item>
concept IdentifiableBubbleItem = std::derived_from<Item, BubbleItem> && requires(const Item& item) {
    { std::hash<std::remove_cvref_t<decltype(item.id())>>{}(item.id()) } -> std::convertible_to<std::size_t>;
    { item.id() == item.id() } -> std::convertible_to<bool>;
};

template <IdentifiableBubbleItem Item>
class BubbleSelectionView : public BubbleSelectionList {
public:
    using ItemRef = std::shared_ptr<Item>;
    using Id = std::remove_cvref_t<decltype(std::declval<const Item&>().id())>;

    // init(items:didSelectItem:); the theme comes from the environment.
    BubbleSelectionView(std::vector<ItemRef> items, std::function<void(const ItemRef&)> didSelectItem,
                        QWidget* parent = nullptr)
        : BubbleSelectionList(parent), didSelectItem_(std::move(didSelectItem)) {
        setItems(std::move(items));
    }

    const std::vector<ItemRef>& items() const { return items_; }

    void setItems(std::vector<ItemRef> items) {
        items_ = std::move(items);
        std::unordered_map<Id, BubbleSelectionRow*> previous = std::move(rowsById_);
        rowsById_.clear();
        std::vector<BubbleSelectionRow*> rows;
        for (const ItemRef& item : items_) {
            if (!item) continue;
            Id id = item->id();
            auto action = [this, item] {
                if (didSelectItem_) didSelectItem_(item);
            };
            BubbleSelectionRow* row = nullptr;
            if (auto found = previous.find(id); found != previous.end()) {
                row = found->second;
                previous.erase(found);
                row->showItem(item, action);
            } else {
                row = new BubbleSelectionRow(item, action, this);
            }
            rowsById_.emplace(std::move(id), row);
            rows.push_back(row);
        }
        placeRows(rows);
    }

    void setDidSelectItem(std::function<void(const ItemRef&)> didSelectItem) {
        didSelectItem_ = std::move(didSelectItem);
    }

private:
    std::vector<ItemRef> items_;
    std::function<void(const ItemRef&)> didSelectItem_;
    std::unordered_map<Id, BubbleSelectionRow*> rowsById_;
};

}  // namespace framework
