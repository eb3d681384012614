#pragma once
// The error of the chat repository and of the engine facade's failed calls:
// a library or repository result code with the library's text for it, or one
// of six plain failures. As a module error (KitError) it has the domain
// "DazErerKit.DazErerError", the case's number (0 for withCode, whatever the
// code) and the description text:
//   withCode                        "Dazerer: <code> <description>"
//   conversationDoesNotExist (1) .. codingError (6)   "DazErer: <case name>"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "DazErerKit/KitError.h"

namespace dazererkit {

inline constexpr const char* kDazErerErrorDomain = "DazErerKit.DazErerError";

class DazErerError {
public:
    enum class Case : int64_t {
        withCode = 0,
        conversationDoesNotExist = 1,
        noConversationForMessage = 2,
        missingEventIdentifier = 3,
        wrongFormat = 4,
        missingConversationIdentifier = 5,
        codingError = 6,
    };

    // A plain case; for withCode use withCode().
    explicit DazErerError(Case kind) : kind_(kind) {}
    static DazErerError withCode(int32_t code, std::string description)
    {
        DazErerError error(Case::withCode);
        error.code_ = code;
        error.codeDescription_ = std::move(description);
        return error;
    }
    // The error a module error stands for; none when it is no DazErerError.
    static std::optional<DazErerError> from(const KitError& error);

    Case kind() const { return kind_; }
    // The result code and its text: only for withCode.
    std::optional<int32_t> code() const { return kind_ == Case::withCode ? std::optional<int32_t>(code_) : std::nullopt; }
    const std::string& codeDescription() const { return codeDescription_; }

    // The description text; never empty.
    std::string errorDescription() const;
    // The case's number.
    int64_t errorNumber() const { return static_cast<int64_t>(kind_); }
    KitError toKitError() const { return KitError{kDazErerErrorDomain, errorNumber(), errorDescription()}; }
    operator KitError() const { return toKitError(); }  // NOLINT: an error of the module's one type

private:
    Case kind_;
    int32_t code_ = 0;
    std::string codeDescription_;
};

// The library's success codes: 0, 100 and 101.
inline bool isDazErerSuccess(int32_t code) { return code == 0 || code == 100 || code == 101; }

// The library's text for a result code, as the engine reports it.
std::string dazErerCodeText(int32_t code);

// withCode with the library's text for the code.
inline KitError dazErerErrorForCode(int32_t code) { return DazErerError::withCode(code, dazErerCodeText(code)); }
inline KitError dazErerErrorWithCode(int32_t code, std::string text)
{
    return DazErerError::withCode(code, std::move(text));
}
inline KitError dazErerCodingError() { return DazErerError(DazErerError::Case::codingError); }
inline KitError dazErerConversationDoesNotExist() { return DazErerError(DazErerError::Case::conversationDoesNotExist); }
inline KitError dazErerNoConversationForMessage() { return DazErerError(DazErerError::Case::noConversationForMessage); }
inline KitError dazErerWrongFormat() { return DazErerError(DazErerError::Case::wrongFormat); }

bool isDazErerError(const KitError& error, DazErerError::Case kind);
inline bool isDazErerCodingError(const KitError& error) { return isDazErerError(error, DazErerError::Case::codingError); }

// result(forCode:): success for 0, 100 and 101, else withCode with the
// library's text.
KitResult<std::monostate> resultForCode(int32_t code);

}  // namespace dazererkit
