#pragma once
// One card of the card page presenter: title, optional image, a plain or
// rich description, an action button and an optional alternative button,
// the flags and handlers the presenter reads, and the views a subclass puts
// under the description. A card makes its widgets each time the presenter
// shows it and forgets them when it is torn down. Main thread only.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace uikit {

class CardPagePresenter;

struct CardPageAppearance {
    QColor actionButtonColor{0x00, 0x7a, 0xff};
    QColor alternativeButtonTitleColor{0x00, 0x7a, 0xff};
    QColor imageTintColor{0x00, 0x7a, 0xff};
};

// Makes the standard widgets of a card (the presenter hands one to a card).
class CardInterfaceBuilder {
public:
    // A single-line text field; Return is reported through the field's own signal.
    QLineEdit* makeTextField(const QString& placeholder) const;
    // A vertical group stack with the given spacing.
    QWidget* makeGroupStack(int spacing) const;
    // A bordered option button of the given title and colour.
    QPushButton* makeOptionButton(const QString& title, const QColor& colour) const;
    // Colours an option button (border, title, tint) and sets its selected state.
    static void markOptionButton(QPushButton* button, const QColor& colour, bool selected);
};

class CardPageItem : public std::enable_shared_from_this<CardPageItem> {
public:
    using Handler = std::function<void(CardPageItem&)>;

    explicit CardPageItem(QString title);
    virtual ~CardPageItem();
    CardPageItem(const CardPageItem&) = delete;
    CardPageItem& operator=(const CardPageItem&) = delete;

    QString title;
    std::optional<QImage> image;
    QString descriptionText;
    // Rich text shown in place of descriptionText when set.
    std::optional<QString> attributedDescriptionText;
    std::optional<QString> actionButtonTitle;
    std::optional<QString> alternativeButtonTitle;
    bool shouldStartWithActivityIndicator = false;
    std::shared_ptr<CardPageItem> next;
    Handler presentationHandler;
    Handler actionHandler;
    Handler alternativeHandler;
    CardPageAppearance appearance;

    // The title the action button shows (a subclass may fix it).
    virtual std::optional<QString> shownActionButtonTitle() const { return actionButtonTitle; }
    virtual bool isDismissable() const { return dismissable_; }
    virtual void setDismissable(bool dismissable) { dismissable_ = dismissable; }

    // The presenter showing this card (none before the first show and after
    // the presenter is gone).
    CardPagePresenter* manager() const { return manager_; }

    // Description colour; applied at once when the card is on screen.
    void setDescriptionColor(std::optional<QColor> colour);
    std::optional<QColor> descriptionColor() const { return descriptionColor_; }
    void setActionButtonEnabled(bool enabled);
    bool isActionButtonEnabled() const { return actionEnabled_; }

    // Widgets of the card on screen (none when not shown).
    QPushButton* actionButton() const { return actionButton_; }
    QPushButton* alternativeButton() const { return alternativeButton_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    QWidget* contentView() const { return content_; }

    // --- hooks a subclass overrides ------------------------------------------
    // The views under the description, made on every show.
    virtual std::vector<QWidget*> makeViewsUnderDescription(const CardInterfaceBuilder& builder);
    // After the card is on screen.
    virtual void onDisplay() {}
    // Before the card's widgets go away.
    virtual void tearDown() {}
    // Button taps: the base runs the action / alternative handler.
    virtual void actionButtonTapped();
    virtual void alternativeButtonTapped();

private:
    friend class CardPagePresenter;
    // Builds the card's widgets into `layout` (presenter only).
    void build(CardPagePresenter* presenter, QWidget* content, QVBoxLayout* layout);
    void forgetViews();

    bool dismissable_ = false;
    bool actionEnabled_ = true;
    std::optional<QColor> descriptionColor_;
    QPointer<CardPagePresenter> manager_;
    QPointer<QWidget> content_;
    QPointer<QLabel> descriptionLabel_;
    QPointer<QPushButton> actionButton_;
    QPointer<QPushButton> alternativeButton_;
};

}  // namespace uikit
