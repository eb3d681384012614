/*
 * Ties options and buttons together by index: each button carries its option's position as the tag
 * property, and a tap reads it back, copies that option into seletedOption and repaints the
 * buttons from it. The options have to be in place before the views are built, and selectableItems
 * must keep its order from then on.
 */
#pragma once
// A choice card: one large button per option under the description; the
// option tapped last is remembered, its button marked (colour and the
// selected state) and the action button enabled. Main thread.

#include <QLayout>
#include <QPointer>
#include <QPushButton>

#include <optional>
#include <string>
#include <vector>

#include "app/WalkThrough/FeedbackPageItem.h"
#include "app/WalkThrough/SelectableCardItem.h"

namespace app {

// The colour an unmarked option button has (the theme's light grey).
QColor selectCardUnselectedColour();

template <SelectableCardItem Item>
class SelectCardPage : public FeedbackPageItem {
public:
    SelectCardPage(QString title, std::vector<Item> items)
        : FeedbackPageItem(std::move(title)), selectableItems(std::move(items)) {}

    // Empty until the views are built; an entry turns null when its button is deleted.
    std::optional<std::vector<QPointer<QPushButton>>> accountButtons;
    SelectionFeedbackGenerator selectionFeedbackGenerator;
    std::optional<Item> seletedOption;
    std::vector<Item> selectableItems;

    std::vector<QWidget*> makeViewsUnderDescription(const uikit::CardInterfaceBuilder& builder) override {
        QWidget* stack = builder.makeGroupStack(16);
        accountButtons.emplace();
        const QColor colour = selectCardUnselectedColour();
        for (std::size_t index = 0; index < selectableItems.size(); ++index) {
            QPushButton* button =
                builder.makeOptionButton(QString::fromStdString(selectableItems[index].displayTitle()), colour);
            button->setProperty("tag", static_cast<int>(index));
            // A checkable button would toggle itself on a click; the mark is decided in
            // buttonTabbed instead.
            button->setCheckable(false);
            accountButtons->push_back(button);
            QObject::connect(button, &QPushButton::clicked, button, [this, button] { buttonTabbed(button); });
            stack->layout()->addWidget(button);
        }
        return {stack};
    }

    // Cuts the click lambdas, which hold a bare pointer to the card, from buttons that may still
    // exist.
    void tearDown() override {
        if (!accountButtons) return;
        for (auto& button : *accountButtons)
            if (button) QObject::disconnect(button, &QPushButton::clicked, button, nullptr);
    }

    void buttonTabbed(QPushButton* sender) {
        const int tag = sender ? sender->property("tag").toInt() : -1;
        // A null sender gives -1 and fails the range check, so the earlier choice stays.
        if (tag >= 0 && static_cast<std::size_t>(tag) < selectableItems.size()) seletedOption = selectableItems[tag];
        selectionFeedbackGenerator.selectionChanged();
        if (accountButtons) {
            for (std::size_t index = 0; index < selectableItems.size() && index < accountButtons->size(); ++index) {
                QPushButton* button = (*accountButtons)[index];
                if (!button) continue;
                // Identifiers decide, not positions: with the identifiers a, b, a, a tap on the
                // first button marks the first and the third.
                const bool marked = seletedOption && seletedOption->identifier == selectableItems[index].identifier;
                const QColor colour = marked ? appearance.actionButtonColor : selectCardUnselectedColour();
                uikit::CardInterfaceBuilder::markOptionButton(button, colour, marked);
            }
        }
        if (seletedOption) setActionButtonEnabled(true);
    }
};

}  // namespace app
