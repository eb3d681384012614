#pragma once
#include <cstddef>
#include <functional>

namespace qvrsimpleui {

// The kinds of cell a table row can have (the table screen picks the cell).
enum class QVSimpleTableViewRowType {
    default_,
    detail,
    switch_,
    checkmark,
    textView,
    textViewSecure,
    centeredTitle,
    customBuilder,
    radio,
};

// The platform's row settings, as the kit's own values.
enum class CellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };
enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };
enum class TextAlignment { left, center, right, justified, natural };
enum class TextAutocorrectionType { default_, no, yes };
enum class TextAutocapitalizationType { none, words, sentences, allCharacters };
enum class ReturnKeyType { default_, go, next, done, send, search };

}  // namespace qvrsimpleui

template <>
struct std::hash<qvrsimpleui::QVSimpleTableViewRowType> {
    std::size_t operator()(qvrsimpleui::QVSimpleTableViewRowType t) const noexcept {
        return static_cast<std::size_t>(t);
    }
};
