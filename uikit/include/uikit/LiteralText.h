#pragma once
// Text from outside (a caller's name) on a button or a menu entry, where
// Qt takes "&" as the mark of a shortcut letter and drops it: doubled, it
// shows as itself.

#include <QString>

namespace uikit {

inline QString literalText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace uikit
