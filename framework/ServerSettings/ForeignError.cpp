/*
 * Gives a foreign error its display text: its own where it has one, otherwise a generic sentence
 * naming its kind.
 */
#include "framework/ServerSettings/ForeignError.h"

namespace framework {

std::string genericErrorDescription(const std::string& kind) {
    return "The operation could not be completed. (" + kind + ")";
}

std::string ForeignError::localizedDescription() const {
    return text ? *text : genericErrorDescription(kind);
}

}  // namespace framework
