#include "framework/ServerSettings/RestErrorText.h"

#include <nlohmann/json.hpp>

#include "VelistoRestConnector/BaseRestControllerError.h"
#include "framework/ServerSettings/ForeignError.h"

namespace framework {
namespace {

using velisto::BaseRestControllerError;
using velisto::UnderlyingError;

// The dictionary keeps each member as compact JSON text; the detail counts
// only when that member is a JSON string.
std::optional<std::string> textDetail(const BaseRestControllerError::Http& http) {
    if (!http.dictionary || http.dictionary->empty()) return std::nullopt;
    const auto it = http.dictionary->find("detail");
    if (it == http.dictionary->end()) return std::nullopt;
    const auto parsed = nlohmann::json::parse(it->second, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_string()) return std::nullopt;
    return parsed.get<std::string>();
}

const char* domainName(UnderlyingError::Domain domain) {
    switch (domain) {
        case UnderlyingError::Domain::transport: return "transport";
        case UnderlyingError::Domain::coding: return "coding";
        case UnderlyingError::Domain::insecureTransport: return "insecureTransport";
        case UnderlyingError::Domain::other: return "other";
    }
    return "other";
}

// A failure below the REST layer shows its own message; one without a
// message is named by its domain and number.
std::string underlyingText(const UnderlyingError& error) {
    if (!error.message.empty()) return error.message;
    return genericErrorDescription(std::string(domainName(error.domain)) + " " + std::to_string(error.code));
}

}  // namespace

std::string localizedDescription(const BaseRestControllerError& error) {
    using C = BaseRestControllerError::Case;
    switch (error.kind()) {
        case C::http: {
            const auto& http = *error.httpValue();
            std::string text = "RestController Error: Code: " + std::to_string(http.code) + " ";
            if (auto detail = textDetail(http)) return text + *detail;
            if (http.string) text += *http.string;
            return text;  // the raw body is never shown
        }
        case C::underlying:
            return "RestController Error: Underlying " + underlyingText(*error.underlyingValue());
        case C::refreshTokenRejected:
            return "RestController: refreshTokenRejected " + localizedDescription(*error.rejectedValue());
        case C::invalid:
            // The refused user name stays out of the text.
            return "RestController: InvalidPasswordCredentials: " +
                   localizedDescription(*error.invalidValue()->underlying);
        case C::unknown: return "Unknown Rest Controller error";
        case C::noData: return "RestController Error: No Data";
        case C::invalidFormat: return "Restcontroller: invalidFormat";
        case C::malformedURL: return "RestController Error: malformed URL";
        case C::noRefreshToken: return "RestController Error: no Refresh Token";
        case C::missingBasePath: return "Restcontroller: missingBasePath";
        case C::refreshTokenExpired: return "RestController: refreshTokenExpired";
    }
    return "Unknown Rest Controller error";
}

std::optional<std::string> errorDescription(const BaseRestControllerError& error) {
    return localizedDescription(error);
}

}  // namespace framework
