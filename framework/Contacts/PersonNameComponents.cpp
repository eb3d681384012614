/*
 * Joins the given and the family name with one space, or returns whichever is not empty; with
 * neither, the result is empty.
 */
#include "framework/Contacts/PersonNameComponents.h"

namespace framework {

std::string PersonNameComponents::formatted() const {
    const std::string given = givenName.value_or(std::string());
    const std::string family = familyName.value_or(std::string());
    if (given.empty()) return family;
    if (family.empty()) return given;
    return given + " " + family;
}

}  // namespace framework
