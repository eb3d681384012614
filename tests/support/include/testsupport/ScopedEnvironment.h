#pragma once
// Environment variables set (or, for an empty optional, removed) for as long
// as the object lives; each goes back to what it was before, set or not,
// also when a test's assertion leaves early. Environment variables belong to
// the whole process: a test that changes one and leaves it changed hands it
// to every test that runs after it in the same program.

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnvironment {
public:
    using Values = std::map<std::string, std::optional<std::string>>;

    ScopedEnvironment() = default;
    explicit ScopedEnvironment(const Values& values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets (or removes) one more variable; the first value it had while
    // this object lives is the one given back.
    void set(const std::string& name, const std::optional<std::string>& value);

private:
    Values before_;
};

}  // namespace testsupport
