#include "app/Views/LayoutConstants.h"

namespace app {

std::map<std::string, double> LayoutConstants::values() {
    return {{"leftPadding", 14.0},    {"defaultPadding", 7.0},  {"halfDefaultPadding", 3.5},
            {"rightPadding", 7.0},    {"imageSizeTable", 30.0}, {"imageSizeDetail", 50.0},
            {"imageSizeBadge", 15.0}, {"imageMinPaddingVertical", 7.0}};
}

}  // namespace app
