/*
 * Builds the number pad's grid of keys and turns typed text or key presses into digits for the
 * current call. addNumberPadKeys() reports clicks through a callback and knows nothing of calls;
 * numberPadDigit() filters keyboard input, and sendNumberPadDigit() passes a digit on to the
 * primary call.
 */
#include "app/ViewController/Anruf/QtView/NumberPadKeys.h"

#include <QGridLayout>
#include <QToolButton>
#include <QWidget>

#include "app/ViewModels/CallHandlingViewModel.h"
#include "pjsipkit/calls/Call.h"

namespace app {

QGridLayout* addNumberPadKeys(QWidget* pad, NumberPadLayout layout, const QColor& keyColor,
                              std::function<void(const QString&)> pressed) {
    // The grid installs itself as the layout of `pad`, so `pad` must not have one yet.
    auto* keys = new QGridLayout(pad);
    keys->setContentsMargins(layout.margin, layout.margin, layout.margin, layout.margin);
    keys->setSpacing(layout.spacing);
    // Made 1..9, 0, #, *; laid out 1 2 3 / 4 5 6 / 7 8 9 / * 0 #.
    const struct {
        const char* digit;
        int row, column;
    } layoutOf[] = {{"1", 0, 0}, {"2", 0, 1}, {"3", 0, 2}, {"4", 1, 0}, {"5", 1, 1}, {"6", 1, 2},
                    {"7", 2, 0}, {"8", 2, 1}, {"9", 2, 2}, {"0", 3, 1}, {"#", 3, 2}, {"*", 3, 0}};
    // The single argument fills both %1 places; HexArgb keeps the colour's alpha.
    const QString css = QStringLiteral("QToolButton { color: %1; border: 1px solid %1; border-radius: 3px; background: transparent; }")
                            .arg(keyColor.name(QColor::HexArgb));
    for (const auto& key : layoutOf) {
        auto* made = new QToolButton(pad);
        const QString digit = QString::fromLatin1(key.digit);
        made->setText(digit);
        made->setObjectName(QStringLiteral("key") + digit);
        made->setFixedSize(layout.keySize, layout.keySize);
        made->setStyleSheet(css);
        // Each key holds its own copies of `pressed` and its digit. `pressed` is called without a
        // check, so it must not be empty.
        QObject::connect(made, &QToolButton::clicked, pad, [pressed, digit] { pressed(digit); });
        keys->addWidget(made, key.row, key.column);
    }
    return keys;
}

QString numberPadDigit(const QString& typed) {
    // "12" or an empty text gives an empty result, which sendNumberPadDigit() then refuses.
    if (typed.size() != 1) return {};
    const QChar c = typed.front();
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#') ? typed
                                                                                                             : QString();
}

bool sendNumberPadDigit(CallHandlingViewModel& model, const QString& digit) {
    if (digit.isEmpty()) return false;
    const auto call = model.primaryCall();
    // True means that the digit was handed to the call, not that it arrived.
    if (!call) return false;
    // The local key tone plays too; the outcome is not shown.
    call->send(digit.toStdString(), false, {});
    return true;
}

}  // namespace app
