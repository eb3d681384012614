#pragma once
// A value that can be offered in a choice list.
//
// A value type V becomes offerable by specialising SelectItemTraits<V> with
// title(v), identifier(v) and icon(v) (the icon defaults to none when the
// specialisation derives from SelectItemTraitsBase). Strings and integers are
// offerable out of the box. AnySelectItem is the type-erased form: it keeps a
// copy of the value together with its title, identifier and icon, and gives
// the value back only as its own type. Every selection is stored and compared
// as the identifier string. Main thread only, like the screens that use it.

#include <any>
#include <optional>
#include <string>
#include <utility>

#include <QImage>

namespace qvrsimpleui {

struct SelectItemTraitsBase {
    template <class V>
    static std::optional<QImage> icon(const V&) { return std::nullopt; }
};

template <class V>
struct SelectItemTraits;

template <>
struct SelectItemTraits<std::string> : SelectItemTraitsBase {
    static std::string title(const std::string& v) { return v; }
    static std::string identifier(const std::string& v) { return v; }
};

template <>
struct SelectItemTraits<int> : SelectItemTraitsBase {
    static std::string title(int v) { return std::to_string(v); }
    static std::string identifier(int v) { return std::to_string(v); }
};

class AnySelectItem {
public:
    template <class V>
    static AnySelectItem of(const V& value) {
        using T = SelectItemTraits<V>;
        return AnySelectItem(std::any(value), T::title(value), T::identifier(value), T::icon(value));
    }

    const std::string& selectViewControllerTitle() const { return title_; }
    const std::string& selectViewControllerIdentifier() const { return identifier_; }
    const std::optional<QImage>& selectViewControllerIcon() const { return icon_; }

    // The value back as V; none when it is of another type.
    template <class V>
    std::optional<V> as() const {
        if (const V* v = std::any_cast<V>(&value_)) return *v;
        return std::nullopt;
    }

private:
    AnySelectItem(std::any value, std::string title, std::string identifier, std::optional<QImage> icon)
        : value_(std::move(value)), title_(std::move(title)), identifier_(std::move(identifier)),
          icon_(std::move(icon)) {}

    std::any value_;
    std::string title_;
    std::string identifier_;
    std::optional<QImage> icon_;
};

}  // namespace qvrsimpleui
