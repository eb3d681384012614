/*
 * Holds the label of a phone number, which is either one of the fixed RawLabel values or unknown
 * with an optional free text. The fixed labels have two texts: a stable one from kRawValues, used
 * in JSON, and a localised one from L10n for display. toJson and fromJson carry a label through
 * storage, and labelValue picks the text to show. A set simple_ takes precedence over text_ in
 * both output paths.
 */
#include "framework/Contacts/VelistoHandleLabel.h"

#include <nlohmann/json.hpp>

#include <array>

#include "framework/L10n/L10n.h"

namespace framework {

namespace {

// Each text must stand at the number of its enumerator, because lookups in both directions go by
// position: "work" is 0 and "intern" is 23. toJson writes these texts, so a changed spelling would
// make labels stored earlier read back as unknown.
constexpr std::array<std::string_view, kRawLabelCount> kRawValues = {
    "work", "work2", "privat", "privat2", "other", "other2", "other3", "other4", "faxPrivate",
    "faxWork", "faxOther", "isdn", "pager", "standard", "mobile", "mobile2", "company", "auto",
    "assistenz", "radio", "telex", "textphone", "callback", "intern", "display", "external", "main",
};

}  // namespace

std::string_view rawValue(RawLabel label) noexcept { return kRawValues[static_cast<std::size_t>(label)]; }

std::optional<RawLabel> rawLabelFromRawValue(std::string_view text) noexcept {
    // The comparison is exact, so "Work" finds nothing while "work" gives label 0.
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == text) return static_cast<RawLabel>(i);
    }
    return std::nullopt;
}

std::string labelValue(RawLabel label) {
    switch (label) {
        case RawLabel::work: return L10n::numberCategoryWork();
        case RawLabel::work2: return L10n::numberCategoryWork() + " 2";
        case RawLabel::privat: return L10n::numberCategoryPrivate();
        case RawLabel::privat2: return L10n::numberCategoryPrivate() + " 2";
        case RawLabel::other: return L10n::numberCategoryOther();
        case RawLabel::other2: return L10n::numberCategoryOther() + " 2";
        case RawLabel::other3: return L10n::numberCategoryOther() + " 3";
        case RawLabel::other4: return L10n::numberCategoryOther() + " 4";
        case RawLabel::faxPrivate: return L10n::numberCategoryFaxPrivate();
        case RawLabel::faxWork: return L10n::numberCategoryFaxWork();
        case RawLabel::faxOther: return L10n::numberCategoryFaxOthers();
        case RawLabel::isdn: return L10n::numberCategoryISDN();
        case RawLabel::pager: return L10n::numberCategoryPager();
        case RawLabel::standard: return L10n::numberCategoryStandard();
        case RawLabel::mobile: return L10n::numberCategoryMobile();
        case RawLabel::mobile2: return L10n::numberCategoryMobile() + " 2";
        case RawLabel::company: return L10n::numberCategoryCompany();
        case RawLabel::auto_: return L10n::numberCategoryCar();
        case RawLabel::assistenz: return L10n::numberCategoryAssistant();
        case RawLabel::radio: return L10n::numberCategoryRadio();
        case RawLabel::telex: return L10n::numberCategoryTelex();
        case RawLabel::textphone: return L10n::numberCategoryTextphone();
        case RawLabel::callback: return L10n::numberCategoryCallback();
        case RawLabel::intern: return L10n::numberCategoryInternal();
        case RawLabel::display: return L10n::displayNumber();
        case RawLabel::external: return L10n::externalNumber();
        case RawLabel::main: return L10n::numberCategoryMainNumber();
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a text.
    // This line serves values outside the enumeration.
    return L10n::unknown();
}

VelistoHandleLabel VelistoHandleLabel::unknown(std::optional<std::string> text) {
    VelistoHandleLabel label;
    // An empty string is still a text: it is kept, shown as it is, and differs from having none.
    if (text) label.text_ = std::make_unique<std::string>(std::move(*text));
    return label;
}

// The text is owned through a unique pointer, so a copy needs a string of its own.
VelistoHandleLabel::VelistoHandleLabel(const VelistoHandleLabel& other)
    : simple_(other.simple_), text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}

VelistoHandleLabel& VelistoHandleLabel::operator=(const VelistoHandleLabel& other) {
    // The copy is finished before anything here changes, so a failed allocation leaves this label
    // intact. The temporary must bind to a move assignment; without one this line would call
    // itself without end.
    if (this != &other) *this = VelistoHandleLabel(other);
    return *this;
}

bool VelistoHandleLabel::operator==(const VelistoHandleLabel& other) const {
    // Presence is compared before content, so the next line can dereference both pointers once
    // text_ is set.
    if (simple_ != other.simple_ || bool(text_) != bool(other.text_)) return false;
    return !text_ || *text_ == *other.text_;
}

VelistoHandleLabel VelistoHandleLabel::simple(RawLabel raw) {
    VelistoHandleLabel label;
    label.simple_ = raw;
    return label;
}

std::string VelistoHandleLabel::labelValue() const {
    if (simple_) return framework::labelValue(*simple_);
    return text_ ? *text_ : L10n::unknown();
}

const std::vector<VelistoHandleLabel>& VelistoHandleLabel::allCases() {
    static const auto* cases = [] {
        auto* list = new std::vector<VelistoHandleLabel>{unknown()};
        // Stops at intern, leaving out display, external and main. With unknown in front, fixed
        // label n stands at position n + 1.
        for (int i = 0; i <= static_cast<int>(RawLabel::intern); ++i) list->push_back(simple(static_cast<RawLabel>(i)));
        return list;
    }();
    return *cases;
}

nlohmann::ordered_json VelistoHandleLabel::toJson() const {
    // Exactly one key is written, such as {"raw":"mobile"} or {"unknown":"Boat"}; an unknown label
    // without text gets a null value.
    if (simple_) return {{"raw", std::string(rawValue(*simple_))}};
    return {{"unknown", text_ ? nlohmann::ordered_json(*text_) : nlohmann::ordered_json(nullptr)}};
}

std::optional<VelistoHandleLabel> VelistoHandleLabel::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    if (auto raw = json.find("raw"); raw != json.end() && raw->is_string()) {
        // An unrecognised name falls through instead of failing, so {"raw":"boat"} becomes unknown
        // without text. Only a value that is not an object gives nullopt.
        if (auto label = rawLabelFromRawValue(raw->get_ref<const std::string&>())) return simple(*label);
    }
    if (auto text = json.find("unknown"); text != json.end() && text->is_string()) {
        return unknown(text->get<std::string>());
    }
    return unknown();
}

}  // namespace framework
