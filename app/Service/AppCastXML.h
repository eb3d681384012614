#pragma once
// Reading an appcast document (internal to the update service).

#include <functional>
#include <string_view>
#include <vector>

#include "app/Service/MacUpdateService.h"

namespace app::detail {

// The entries of every "item" element in document order. `skipped` is
// called for each item without a usable version. A document type
// declaration, a document that is not well-formed or one larger than
// `maxBytes` is an error whose text never quotes the document.
platform::Result<std::vector<XMLUpdateInfo>> parseAppCast(std::string_view text, std::size_t maxBytes,
                                                          const std::function<void()>& skipped);

}  // namespace app::detail
