/*
 * Turns an item's texts, image and titles into the widgets of one card, and holds pointers to
 * those that can change while it is shown. The presenter calls build when the item comes up and
 * forgetViews when it goes, so an item can be shown repeatedly with new widgets. The setters store
 * their value and also apply it to the live widget, if there is one, so they work before, during
 * and after display. Button clicks come back to the item and go on to its handlers.
 */
#include "uikit/CardPageItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/CardPagePresenter.h"

namespace uikit {

QLineEdit* CardInterfaceBuilder::makeTextField(const QString& placeholder) const {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(32);
    return field;
}

QWidget* CardInterfaceBuilder::makeGroupStack(int spacing) const {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return stack;
}

QPushButton* CardInterfaceBuilder::makeOptionButton(const QString& title, const QColor& colour) const {
    auto* button = new QPushButton(title);
    button->setMinimumHeight(55);
    markOptionButton(button, colour, false);
    return button;
}

// The border takes the colour in either state. Each call replaces the whole style sheet, so it can
// be repeated on the same button to switch the state.
void CardInterfaceBuilder::markOptionButton(QPushButton* button, const QColor& colour, bool selected) {
    button->setProperty("cardSelected", selected);
    button->setProperty("cardBorderColour", colour);
    // A chosen option's title takes its colour; the others keep the text
    // colour, since a pale title reads as a disabled button.
    const QColor text = selected ? colour : button->palette().color(QPalette::Active, QPalette::ButtonText);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid %1; border-radius: 12px; color: %2; }")
                              .arg(colour.name(), text.name()));
}

CardPageItem::CardPageItem(QString title) : title(std::move(title)) {}

CardPageItem::~CardPageItem() = default;

// With no colour the style sheet is emptied, and the label falls back to the colour it inherits.
void CardPageItem::setDescriptionColor(std::optional<QColor> colour) {
    descriptionColor_ = colour;
    if (descriptionLabel_) {
        descriptionLabel_->setStyleSheet(colour ? QStringLiteral("color: %1;").arg(colour->name()) : QString());
    }
}

void CardPageItem::setActionButtonEnabled(bool enabled) {
    actionEnabled_ = enabled;
    if (actionButton_) actionButton_->setEnabled(enabled);
}

std::vector<QWidget*> CardPageItem::makeViewsUnderDescription(const CardInterfaceBuilder&) { return {}; }

void CardPageItem::actionButtonTapped() {
    if (actionHandler) actionHandler(*this);
}

void CardPageItem::alternativeButtonTapped() {
    if (alternativeHandler) alternativeHandler(*this);
}

void CardPageItem::build(CardPagePresenter* presenter, QWidget* content, QVBoxLayout* layout) {
    manager_ = presenter;
    content_ = content;
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    QFont font = titleLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
    if (image && !image->isNull()) {
        auto* imageLabel = new QLabel;
        imageLabel->setObjectName(QStringLiteral("cardImage"));
        imageLabel->setAlignment(Qt::AlignCenter);
        // The picture is fitted into 70 by 70 with its proportions kept: 140 by 70 becomes 70 by
        // 35, and a smaller one is enlarged.
        imageLabel->setPixmap(QPixmap::fromImage(image->scaled(70, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        layout->addWidget(imageLabel);
    }
    auto* description = new QLabel;
    description->setObjectName(QStringLiteral("cardDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    // Rich text wins when both are set. The plain branch names its format because a QLabel
    // otherwise guesses, and text that looks like markup would be rendered.
    if (attributedDescriptionText) {
        description->setTextFormat(Qt::RichText);
        description->setText(*attributedDescriptionText);
    } else {
        description->setTextFormat(Qt::PlainText);
        description->setText(descriptionText);
    }
    // Must be set before the next call, which reaches the label through this pointer; otherwise a
    // colour chosen before build would not show.
    descriptionLabel_ = description;
    setDescriptionColor(descriptionColor_);
    layout->addWidget(description);

    CardInterfaceBuilder builder;
    for (QWidget* view : makeViewsUnderDescription(builder)) layout->addWidget(view);

    // A click handler holding a strong pointer would keep the item alive as long as its button.
    // The lock keeps it alive just while a tap runs, even if the handler makes the presenter drop
    // it. The item must be owned by a shared_ptr, or the weak pointer is empty and clicks do
    // nothing.
    std::weak_ptr<CardPageItem> weakSelf = weak_from_this();
    if (auto shownTitle = shownActionButtonTitle()) {
        auto* action = new QPushButton(*shownTitle);
        action->setObjectName(QStringLiteral("cardAction"));
        action->setMinimumHeight(44);
        action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; }"
                                             "QPushButton:disabled { background: #b0b0b0; }")
                                  .arg(appearance.actionButtonColor.name()));
        action->setEnabled(actionEnabled_);
        QObject::connect(action, &QPushButton::clicked, action, [weakSelf] {
            if (auto self = weakSelf.lock()) self->actionButtonTapped();
        });
        actionButton_ = action;
        layout->addWidget(action);
    }
    if (alternativeButtonTitle) {
        auto* alternative = new QPushButton(*alternativeButtonTitle);
        alternative->setObjectName(QStringLiteral("cardAlternative"));
        alternative->setFlat(true);
        alternative->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(appearance.alternativeButtonTitleColor.name()));
        QObject::connect(alternative, &QPushButton::clicked, alternative, [weakSelf] {
            if (auto self = weakSelf.lock()) self->alternativeButtonTapped();
        });
        alternativeButton_ = alternative;
        layout->addWidget(alternative);
    }
}

// The widgets belong to the card and may stay until the event loop deletes them. From here the
// setters just store their values for the next build.
void CardPageItem::forgetViews() {
    content_ = nullptr;
    descriptionLabel_ = nullptr;
    actionButton_ = nullptr;
    alternativeButton_ = nullptr;
}

}  // namespace uikit
