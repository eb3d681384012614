/*
 * Shows a key and a value through a body widget that an exchangeable style builds. The style is
 * looked up from the label's parent through the environment, with a plain stack as the fallback.
 * The body is built at the first show, when the label usually has its place in the widget tree,
 * and built again when the parent or the applied style changes. A new value is written into the
 * existing body where possible.
 */
#include "app/Views/KeyedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "uikit/EnvironmentContext.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// Returns a widget without a parent; the layout it is added to takes ownership. The object name
// "valueLabel" matters, since KeyedLabel::setValue() searches for it.
QWidget* keyedLabelStack(const KeyedLabelStyleConfiguration& configuration) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* key = new QLabel(configuration.keyLabel, stack);
    key->setObjectName(QStringLiteral("keyLabel"));
    auto* value = new QLabel(configuration.valueLabel, stack);
    value->setObjectName(QStringLiteral("valueLabel"));
    for (auto* label : {key, value}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
    }
    return stack;
}

class KeyedLabelCard : public QWidget {
public:
    explicit KeyedLabelCard(QColor background) : background_(std::move(background)) {}
    QColor background() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(card, background_);
    }

private:
    QColor background_;
};

}  // namespace

QWidget* DefaultKeyedLabelStyle::makeBody(const KeyedLabelStyleConfiguration& configuration) const {
    return keyedLabelStack(configuration);
}

QWidget* CardStyleKeyedLabelStyle::makeBody(const KeyedLabelStyleConfiguration& configuration) const {
    // Without a theme the card is painted transparent, so just its margins remain.
    auto* card = new KeyedLabelCard(theme ? uikit::toQColor(theme->cellBackgroundColor()) : QColor(Qt::transparent));
    card->setObjectName(QStringLiteral("keyedLabelCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(3, 3, 3, 3);
    auto* stack = keyedLabelStack(configuration);
    // The width applies to the stack inside the margins: 80 gives a card 86 wide.
    if (fixedWidth) stack->setFixedWidth(int(std::lround(*fixedWidth)));
    layout->addWidget(stack, 0, Qt::AlignCenter);
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return card;
}

AnyKeyedLabelStyle KeyedLabelStyleKey::value(const QWidget* widget) {
    if (auto style = uikit::EnvironmentContext::lookup<AnyKeyedLabelStyle>(widget, name)) return *style;
    return AnyKeyedLabelStyle(DefaultKeyedLabelStyle{});
}

void KeyedLabelStyleModifier::apply(QWidget* subtree) const {
    // The style must be stored before the loop, because rebuildBody() looks it up again. Labels
    // that have no body yet are skipped and find the style when first shown.
    uikit::EnvironmentContext::set(subtree, KeyedLabelStyleKey::name, style);
    for (auto* label : subtree->findChildren<KeyedLabel*>())
        if (label->body()) label->rebuildBody();
}

KeyedLabel::KeyedLabel(std::string key, std::string value, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), value_(std::move(value)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void KeyedLabel::setValue(std::string value) {
    if (value == value_) return;
    value_ = std::move(value);
    // Before the first show there is nothing to update; rebuildBody() will read value_ later.
    if (!body_) return;
    // The search covers the whole body, so a label nested in a card is found too. A body from a
    // style without such a label is built anew.
    if (auto* shown = body_->findChild<QLabel*>(QStringLiteral("valueLabel")))
        shown->setText(QString::fromStdString(value_));
    else
        rebuildBody();
}

void KeyedLabel::rebuildBody() {
    // Deleting the old body also takes it out of the layout. On the first build the pointer is
    // null and this does nothing.
    delete body_.data();
    // The style lookup starts at the parent: the label itself never holds one.
    const QWidget* from = parentWidget() ? parentWidget() : this;
    body_ = KeyedLabelStyleKey::value(from).makeBody(
        {QString::fromStdString(key_ + ":"), QString::fromStdString(value_)});
    layout()->addWidget(body_);
    // The label may already be visible, and a child added then would stay hidden.
    body_->show();
}

void KeyedLabel::showEvent(QShowEvent* event) {
    if (!body_) rebuildBody();
    QWidget::showEvent(event);
}

bool KeyedLabel::event(QEvent* event) {
    // New ancestors may carry another style. A label not yet shown has no body and waits for
    // showEvent().
    if (event->type() == QEvent::ParentChange && body_) rebuildBody();
    return QWidget::event(event);
}

std::string keyedLabelLogText(double number, const std::string& formatted) {
    char buffer[64];
    std::string text;
    // Whole numbers get one decimal, so 12 with "12 pts" gives "12.0 -> 12 pts". Others, infinity
    // and NaN included, take the shortest exact form, such as "0.25". The bound keeps fixed
    // notation short enough for the buffer: a number like 1e300 would need over 300 digits.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e16) {
        auto end = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 1).ptr;
        text.assign(buffer, end);
    } else {
        auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        text.assign(buffer, end);
    }
    return text + " -> " + formatted;
}

}  // namespace app
