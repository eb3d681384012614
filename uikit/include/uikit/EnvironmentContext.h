#pragma once
// Values a widget offers to its whole subtree, looked up along the parent
// chain: the nearest ancestor (or the widget itself) that set a key wins.
// Main thread.

#include <QObject>
#include <QWidget>

#include <any>
#include <map>
#include <optional>
#include <string>

namespace uikit {

class EnvironmentContext : public QObject {
    Q_OBJECT
public:
    template <class T>
    static void set(QWidget* widget, const std::string& key, T value) {
        contextOf(widget, true)->values_[key] = std::move(value);
    }
    static void remove(QWidget* widget, const std::string& key);

    template <class T>
    static std::optional<T> lookup(const QWidget* widget, const std::string& key) {
        if (const std::any* found = find(widget, key))
            if (const T* value = std::any_cast<T>(found)) return *value;
        return std::nullopt;
    }

private:
    explicit EnvironmentContext(QWidget* owner);
    static EnvironmentContext* contextOf(const QWidget* widget, bool create);
    static const std::any* find(const QWidget* widget, const std::string& key);

    std::map<std::string, std::any> values_;
};

}  // namespace uikit
