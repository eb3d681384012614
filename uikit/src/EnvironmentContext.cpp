/*
 * Hangs string-keyed values of any type on a widget by keeping them in a named QObject child, so
 * they are destroyed along with the widget. A lookup starts at the given widget and climbs its
 * parents, and the nearest one that holds the key wins.
 */
#include "uikit/EnvironmentContext.h"

namespace uikit {

namespace {
constexpr const char* kObjectName = "uikit.EnvironmentContext";
}

EnvironmentContext::EnvironmentContext(QWidget* owner) : QObject(owner) { setObjectName(kObjectName); }

EnvironmentContext* EnvironmentContext::contextOf(const QWidget* widget, bool create) {
    if (!widget) return nullptr;
    // Only direct children count, or the context of a nested widget would be taken for this
    // widget's own.
    if (auto* found = widget->findChild<EnvironmentContext*>(kObjectName, Qt::FindDirectChildrenOnly)) return found;
    return create ? new EnvironmentContext(const_cast<QWidget*>(widget)) : nullptr;
}

void EnvironmentContext::remove(QWidget* widget, const std::string& key) {
    if (auto* context = contextOf(widget, false)) context->values_.erase(key);
}

const std::any* EnvironmentContext::find(const QWidget* widget, const std::string& key) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* context = contextOf(w, false))
            if (auto it = context->values_.find(key); it != context->values_.end()) return &it->second;
    return nullptr;
}

}  // namespace uikit
