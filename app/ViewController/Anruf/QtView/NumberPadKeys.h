#pragma once
// The in-call number pad's keys, shared by the handheld call screen and the
// desktop call window: twelve square keys laid out 1 2 3 / 4 5 6 / 7 8 9 /
// * 0 #, and the sending of a key's digit as DTMF on the primary call.
// Main thread.

#include <QColor>
#include <QString>

#include <functional>

class QGridLayout;
class QWidget;

namespace app {

class CallHandlingViewModel;

struct NumberPadLayout {
    int margin, spacing, keySize;
};

// Adds the twelve keys (named "key1" .. "key#") to `pad` in a grid of its
// own; every key is outlined in `keyColor`, and a click hands its digit to
// `pressed`.
QGridLayout* addNumberPadKeys(QWidget* pad, NumberPadLayout layout, const QColor& keyColor,
                              std::function<void(const QString&)> pressed);

// The digit a typed text stands for on the pad ("0"-"9", "*", "#"), or empty.
QString numberPadDigit(const QString& typed);

// Sends `digit` on the model's primary call with the local key tone; false
// (and nothing sent) without a primary call or digit.
bool sendNumberPadDigit(CallHandlingViewModel& model, const QString& digit);

}  // namespace app
