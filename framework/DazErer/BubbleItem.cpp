/*
 * Helpers around bubble items: building text content, making the date label and comparing items or
 * whole lists. The comparisons defer to the item's own isEqual.
 */
#include "framework/DazErer/BubbleItem.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace framework {

BubbleDetailContent bubbleTextContent(std::string text, std::function<Font()> font, std::function<Color()> color,
                                      bool enableLinkPreview)
{
    // Font and colour stay functions and are not called here, so whoever draws the text resolves
    // them.
    return BubbleTextDetailContent{std::move(text), std::move(font), std::move(color), std::nullopt, enableLinkPreview};
}

std::optional<std::string> dateLabelText(const BubbleItem& item)
{
    const auto date = item.date();
    if (!date || !item.showDate()) return std::nullopt;
    // Making a formatter costs far more than formatting with one, and a list
    // sizes every bubble by its date text: one per thread and locale. (A
    // formatter is not for two threads at once.)
    thread_local std::string formatLocale;
    thread_local std::unique_ptr<icu::DateFormat> format;
    const icu::Locale& locale = icu::Locale::getDefault();
    // Rebuilds when the default locale changes. If creation fails, format stays null, so this call
    // gives no label and the next one tries again.
    if (!format || formatLocale != locale.getName()) {
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFullRelative, icu::DateFormat::kShort,
                                                             locale));
        formatLocale = locale.getName();
    }
    if (!format) return std::nullopt;
    // UDate counts milliseconds since 1970 as a double, so 1.5 seconds after the epoch is passed
    // as 1500.
    const double millis =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isEqual(const BubbleItem& item, const BubbleItem* other)
{
    return other != nullptr && item.isEqual(*other);
}

// Compares position by position, so the same items in another order count as different. With equal
// sizes the elements are dereferenced and must not be null.
bool hasDifference(const std::vector<std::shared_ptr<BubbleItem>>& first,
                   const std::vector<std::shared_ptr<BubbleItem>>& second)
{
    if (first.size() != second.size()) return true;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (!first[i]->isEqual(*second[i])) return true;
    }
    return false;
}

}  // namespace framework
