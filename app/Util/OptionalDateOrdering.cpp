/*
 * Orders optional dates, settling absence before any dates are compared.
 */
#include "app/Util/OptionalDateOrdering.h"

namespace app {

bool optionalDateLess(const OptionalDate& a, const OptionalDate& b) {
    if (!a) return true;
    if (!b) return false;
    return *a < *b;
}

}  // namespace app
