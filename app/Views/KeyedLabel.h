#pragma once
// A caption ("key:") and a value, arranged by a style that a whole subtree
// of widgets takes from its environment: the nearest KeyedLabelStyleModifier
// above a label wins, the default style (caption above value, centred)
// applies without one. The card style puts the two lines on a rounded card
// in the theme's cell background colour. Main thread.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/Theme/Theme.h"

namespace app {

struct KeyedLabelStyleConfiguration {
    QString keyLabel;
    QString valueLabel;
};

class KeyedLabelStyle {
public:
    virtual ~KeyedLabelStyle() = default;
    // A new widget (owned by the caller) showing the configuration.
    virtual QWidget* makeBody(const KeyedLabelStyleConfiguration& configuration) const = 0;
};

// A style of any kind, held by value.
class AnyKeyedLabelStyle : public KeyedLabelStyle {
public:
    template <class Style>
    explicit AnyKeyedLabelStyle(Style style)
        : _makeBody([box = std::make_shared<Style>(std::move(style))](const KeyedLabelStyleConfiguration& c) {
              return box->makeBody(c);
          }) {}
    QWidget* makeBody(const KeyedLabelStyleConfiguration& configuration) const override {
        return _makeBody(configuration);
    }

private:
    std::function<QWidget*(const KeyedLabelStyleConfiguration&)> _makeBody;
};

// Caption above value in a centred vertical stack.
class DefaultKeyedLabelStyle : public KeyedLabelStyle {
public:
    QWidget* makeBody(const KeyedLabelStyleConfiguration& configuration) const override;
};

// The info cards of the call-queue screens: the default stack, `fixedWidth`
// wide when given, 3 points of padding, the theme's cell background and
// corners of radius 6.
class CardStyleKeyedLabelStyle : public KeyedLabelStyle {
public:
    CardStyleKeyedLabelStyle(std::optional<double> fixedWidth, framework::ThemeRef theme)
        : fixedWidth(fixedWidth), theme(std::move(theme)) {}
    QWidget* makeBody(const KeyedLabelStyleConfiguration& configuration) const override;

    std::optional<double> fixedWidth;
    framework::ThemeRef theme;
};

// The environment value: reading it on a widget gives the nearest style
// set above it, else the default style.
struct KeyedLabelStyleKey {
    static constexpr const char* name = "keyedLabelStyle";
    static AnyKeyedLabelStyle value(const QWidget* widget);
};

// Installs `style` for every keyed label in `subtree` (the subtree's root
// keeps it; labels shown later in it take it too).
struct KeyedLabelStyleModifier {
    AnyKeyedLabelStyle style;
    void apply(QWidget* subtree) const;
};

class KeyedLabel : public QWidget {
    Q_OBJECT
public:
    KeyedLabel(std::string key, std::string value, QWidget* parent = nullptr);
    const std::string& key() const { return key_; }
    const std::string& value() const { return value_; }
    // A new value; a body already built shows it at once.
    void setValue(std::string value);
    // The style's widget, built when the label is first shown (it reads
    // the environment then) and again when it moves to another parent.
    QWidget* body() const { return body_; }
    void rebuildBody();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::string key_;
    std::string value_;
    QPointer<QWidget> body_;
};

// The log text of a keyed label of the queue screens: the number in a
// double's default decimal form (3.0, 2.5), " -> ", the formatted text.
std::string keyedLabelLogText(double number, const std::string& formatted);

}  // namespace app
