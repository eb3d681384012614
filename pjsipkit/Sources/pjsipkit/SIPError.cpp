/*
 * Carries failures as values that can be nested, printed and compared. A SIPError is a code plus,
 * for some codes, an engine status or nested AnyErrors; an AnyError is in turn either a shared,
 * read-only SIPError or a pair of plain texts. Printing and comparing therefore recurse through
 * the two types until they reach a code without nested errors or a foreign text. Two renderings
 * exist side by side: a readable one and one that spells out the codes.
 */
#include <pjsipkit/SIPError.h>

#include "SIPStringTable.h"

#include <utility>

namespace sip {

// ---- AnyError ----

AnyError::AnyError(const SIPError& error) : sipError_(std::make_shared<const SIPError>(error)) {}

// Leaves sipError_ unset, and that alone marks the error as foreign: the text methods test the
// pointer and fall back to the strings stored here.
AnyError AnyError::foreign(std::string localizedDescription, std::string description) {
    AnyError e;
    e.foreignText_ = std::move(localizedDescription);
    e.foreignDescription_ = std::move(description);
    return e;
}

std::string AnyError::localizedDescription() const {
    return sipError_ ? sipError_->localizedDescription() : foreignText_;
}

std::string AnyError::description() const {
    if (sipError_) return sipError_->description();
    // A foreign error without a description prints its localized text, so an empty result means
    // that both texts are empty.
    return foreignDescription_.empty() ? foreignText_ : foreignDescription_;
}

// Foreign errors have no code to compare, so equality rests on both texts as the methods return
// them. With the fallback in description(), foreign("x", "") equals foreign("x", "x"). A SIPError
// never equals a foreign error, even when their texts agree.
static bool sameError(const AnyError& a, const AnyError& b) {
    if (a.isSIPError() != b.isSIPError()) return false;
    if (a.isSIPError()) return *a.sipError() == *b.sipError();
    return a.localizedDescription() == b.localizedDescription() && a.description() == b.description();
}

// ---- SIPError ----

SIPError::SIPError(Code code) : code_(code) {}

SIPError SIPError::pjError(std::int32_t status) {
    SIPError e(Code::pjError);
    e.status_ = status;
    return e;
}

SIPError SIPError::underlying(AnyError error) {
    SIPError e(Code::underlying);
    e.errors_.push_back(std::move(error));
    return e;
}

SIPError SIPError::list(std::vector<AnyError> errors) {
    SIPError e(Code::list);
    e.errors_ = std::move(errors);
    return e;
}

// Keeps a single failure from being buried in a list: one SIPError comes back as itself, one
// foreign error wrapped as underlying. An empty vector is not refused; it gives a list without
// entries, whose errorDescription() is empty and whose description() is "list([])".
SIPError SIPError::combine(std::vector<AnyError> errors) {
    if (errors.size() == 1) {
        if (const SIPError* only = errors.front().sipError()) return *only;
        return underlying(std::move(errors.front()));
    }
    return list(std::move(errors));
}

// The switch has no default, so a compiler that warns about unhandled enumerators points at a new
// code left out here. The return after it answers for values outside the enumeration.
const char* codeName(SIPError::Code code) {
    using C = SIPError::Code;
    switch (code) {
        case C::pjError: return "pjError";
        case C::underlying: return "underlying";
        case C::list: return "list";
        case C::invalidCallId: return "invalidCallId";
        case C::invalidAccountId: return "invalidAccountId";
        case C::unsupportedDTMF: return "unsupporetdDTMF";
        case C::unknown: return "unknown";
        case C::timeout: return "timeout";
        case C::missingAccount: return "missingAccount";
        case C::invalidNumberHandle: return "invalidNumberHandle";
        case C::invalidSIPUri: return "invalidSIPUri";
        case C::errorCreatingCallObject: return "errorCreatingCallObject";
        case C::accountNotRegistered: return "accountNotRegistered";
        case C::subscriptionNotAllowedBecauseOfState: return "subscriptionNotAllowedBecauseOfState";
        case C::emptyValue: return "emptyValue";
        case C::receivedErrorStatusCode: return "receivedErrrStatusCode";
        case C::unknownRegistrationError: return "unknownRegistrationError";
        case C::unknownDeregistrationError: return "unknownDeregistrationError";
    }
    return "unknown";
}

std::string SIPError::errorDescription() const {
    using C = Code;
    switch (code_) {
        case C::pjError: return "PJSUA Error Code " + std::to_string(status_);
        case C::underlying:
            return "UNDERLYING:\n " + (errors_.empty() ? std::string() : errors_.front().localizedDescription());
        case C::list: {
            std::string text;
            for (std::size_t i = 0; i < errors_.size(); ++i) {
                if (i) text += ", ";
                text += errors_[i].localizedDescription();
            }
            return text;
        }
        case C::invalidCallId: return "Invalid Call ID";
        case C::invalidAccountId: return "Invalid Account ID";
        case C::unsupportedDTMF: return "Unsupported DTMF";
        case C::unknown: return localizedString("Unknown");
        case C::timeout: return "Timeout";
        case C::missingAccount: return "Missing Account";
        case C::invalidNumberHandle: return "Invalid Number Handle";
        case C::invalidSIPUri: return "Invalid SIP URI";
        case C::errorCreatingCallObject: return "Error Creating Call Object";
        case C::accountNotRegistered: return localizedString("call_failed_reason_registration");
        case C::subscriptionNotAllowedBecauseOfState: return "Subscription Not Allowed Because of State";
        case C::emptyValue: return "Empty Value";
        case C::receivedErrorStatusCode: return "Received Error Status code";
        case C::unknownRegistrationError: return "unknownRegistrationError";
        case C::unknownDeregistrationError: return "unknownDeregistrationError";
    }
    return localizedString("Unknown");
}

// Nested errors use the same notation: a list of pjError 5 and a timeout becomes
// "list([pjError(5), timeout])", where errorDescription() joins the readable texts with commas
// only.
std::string SIPError::description() const {
    std::string text = codeName(code_);
    switch (code_) {
        case Code::pjError: return text + "(" + std::to_string(status_) + ")";
        case Code::underlying:
            return text + "(" + (errors_.empty() ? std::string() : errors_.front().description()) + ")";
        case Code::list: {
            text += "([";
            for (std::size_t i = 0; i < errors_.size(); ++i) {
                if (i) text += ", ";
                text += errors_[i].description();
            }
            return text + "])";
        }
        default: return text;
    }
}

// Order counts in a list: the same errors in another sequence compare unequal. Comparing the sizes
// first keeps the index valid for both vectors.
bool operator==(const SIPError& a, const SIPError& b) {
    if (a.code_ != b.code_ || a.status_ != b.status_ || a.errors_.size() != b.errors_.size()) return false;
    for (std::size_t i = 0; i < a.errors_.size(); ++i) {
        if (!sameError(a.errors_[i], b.errors_[i])) return false;
    }
    return true;
}

}  // namespace sip
