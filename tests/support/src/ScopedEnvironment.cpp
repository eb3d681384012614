/*
 * Changes environment variables of this process and puts the earlier values back on destruction;
 * an empty optional means unset.
 */
#include "testsupport/ScopedEnvironment.h"

#include <cstdlib>

namespace testsupport {

namespace {
void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(const Values& values) {
    for (const auto& [name, value] : values) set(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : before_) apply(name, value);
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name saves its value. A second set() would otherwise record the
    // test's own value and restore that.
    if (!before_.contains(name)) {
        const char* old = std::getenv(name.c_str());
        before_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    apply(name, value);
}

}  // namespace testsupport
