#pragma once
// Labels of a contact's numbers, one vocabulary for every contact source:
// a fixed label (`simple`) or a free text (`unknown`, possibly without
// text). Labels are immutable values.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// The 27 fixed labels; the raw value of each is its name.
enum class RawLabel {
    work, work2, privat, privat2, other, other2, other3, other4, faxPrivate, faxWork, faxOther, isdn, pager,
    standard, mobile, mobile2, company, auto_, assistenz, radio, telex, textphone, callback, intern, display,
    external, main,
};

inline constexpr int kRawLabelCount = 27;

std::string_view rawValue(RawLabel label) noexcept;
// Exact, case-sensitive match of a raw value; anything else gives none.
std::optional<RawLabel> rawLabelFromRawValue(std::string_view text) noexcept;
// The localized label text.
std::string labelValue(RawLabel label);

class VelistoHandleLabel {
public:
    // A free-text label; no text: no label at all.
    static VelistoHandleLabel unknown(std::optional<std::string> text = std::nullopt);
    static VelistoHandleLabel simple(RawLabel label);

    bool isSimple() const { return simple_.has_value(); }
    bool isSimple(RawLabel label) const { return simple_ == label; }
    std::optional<RawLabel> simpleLabel() const { return simple_; }
    std::optional<std::string> unknownText() const {
        return text_ ? std::optional<std::string>(*text_) : std::nullopt;
    }

    // The fixed label's localized text; a free text itself (also when
    // empty); the localized "unknown" without text.
    std::string labelValue() const;

    // Same kind and the same fixed label or free text (absent equals absent).
    bool operator==(const VelistoHandleLabel& other) const;

    VelistoHandleLabel(const VelistoHandleLabel& other);
    VelistoHandleLabel& operator=(const VelistoHandleLabel& other);
    VelistoHandleLabel(VelistoHandleLabel&&) noexcept = default;
    VelistoHandleLabel& operator=(VelistoHandleLabel&&) noexcept = default;

    // The labels a user may choose: unknown without text, then work .. intern.
    static const std::vector<VelistoHandleLabel>& allCases();

    // {"raw": "work"} or {"unknown": text-or-null}.
    nlohmann::ordered_json toJson() const;
    // Never fails on a JSON object: a "raw" member that is no raw value
    // falls back to the "unknown" member, then to unknown without text.
    // Anything but an object gives none.
    static std::optional<VelistoHandleLabel> fromJson(const nlohmann::ordered_json& json);

private:
    VelistoHandleLabel() = default;
    std::optional<RawLabel> simple_;
    // Behind a pointer: every number carries a label, and free texts are
    // rare, so the usual label costs 8 bytes for it instead of 40.
    std::unique_ptr<std::string> text_;
};

}  // namespace framework
