#pragma once
// The error type of the SIP layer's completions, with a display text per case.
//
// AnyError is "any error" as completions collect them: either a SIPError or an
// error of another origin, carried by its display text (its localized
// description) and its textual description.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sip {

class SIPError;

class AnyError {
public:
    AnyError(const SIPError& error);  // NOLINT(google-explicit-constructor): a SIPError is an error
    // An error from outside the SIP layer. `description` is its textual
    // form for logs; when empty, the display text serves.
    static AnyError foreign(std::string localizedDescription, std::string description = {});

    bool isSIPError() const { return sipError_ != nullptr; }
    // The SIPError held, or null for a foreign error.
    const SIPError* sipError() const { return sipError_.get(); }

    std::string localizedDescription() const;
    std::string description() const;

private:
    AnyError() = default;
    std::shared_ptr<const SIPError> sipError_;
    std::string foreignText_;
    std::string foreignDescription_;
};

class SIPError {
public:
    // In display order. C++ names correct two misspelled case names of the
    // original design (unsupporetdDTMF, receivedErrrStatusCode); the textual
    // description keeps the original names, which log readers know.
    enum class Code : std::uint8_t {
        pjError,
        underlying,
        list,
        invalidCallId,
        invalidAccountId,
        unsupportedDTMF,
        unknown,
        timeout,
        missingAccount,
        invalidNumberHandle,
        invalidSIPUri,
        errorCreatingCallObject,
        accountNotRegistered,
        subscriptionNotAllowedBecauseOfState,
        emptyValue,
        receivedErrorStatusCode,
        unknownRegistrationError,
        unknownDeregistrationError,
    };

    // A case without payload (not pjError, underlying or list).
    SIPError(Code code);  // NOLINT(google-explicit-constructor): SIPError e = SIPError::Code::timeout
    // A failing engine status.
    static SIPError pjError(std::int32_t status);
    // Wraps an error of another origin.
    static SIPError underlying(AnyError error);
    static SIPError list(std::vector<AnyError> errors);
    // One error standing for all collected ones: a single SIPError is itself,
    // a single foreign error becomes `underlying`, anything else a `list`.
    static SIPError combine(std::vector<AnyError> errors);

    Code code() const { return code_; }
    std::int32_t status() const { return status_; }                 // pjError only
    const std::vector<AnyError>& errors() const { return errors_; }  // list, or the one of underlying

    // Display text (always present).
    std::string errorDescription() const;
    std::string localizedDescription() const { return errorDescription(); }
    // Textual description for logs: the case name, with its payload in
    // parentheses for pjError, underlying and list.
    std::string description() const;

    // Equality of case and payload (foreign errors by their texts).
    friend bool operator==(const SIPError& a, const SIPError& b);

private:
    Code code_;
    std::int32_t status_ = 0;
    std::vector<AnyError> errors_;
};

// The case name as the textual description shows it.
const char* codeName(SIPError::Code code);

}  // namespace sip
