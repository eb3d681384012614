/*
 * Builds the configuration from the built-in edition values or from values passed in.
 */
#include <framework/Edition/CalvoriaConfig.h>

#include <utility>

namespace framework {

CalvoriaConfig::CalvoriaConfig() : CalvoriaConfig(builtEditionValues()) {}

CalvoriaConfig::CalvoriaConfig(EditionValues values) : v_(std::move(values)) {}

}  // namespace framework
