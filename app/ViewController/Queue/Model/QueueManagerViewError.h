#pragma once
// The error the call-centre queue screen shows as an alert: a failed
// transition or load (carrying the underlying error's localized
// description) or a server too old for the agent operations. Its identity
// is a stable text, so two alerts for the same failure are one.

#include <concepts>
#include <string>

namespace app {

class QueueManagerViewError {
public:
    enum class Case { transition, loading, invalidServerVersion };

    // Any error that describes itself for the user.
    template <class E>
    static QueueManagerViewError transition(const E& error) requires requires { { error.localizedDescription() } -> std::convertible_to<std::string>; } {
        return {Case::transition, error.localizedDescription()};
    }
    template <class E>
    static QueueManagerViewError loading(const E& error) requires requires { { error.localizedDescription() } -> std::convertible_to<std::string>; } {
        return {Case::loading, error.localizedDescription()};
    }
    static QueueManagerViewError invalidServerVersion() { return {Case::invalidServerVersion, {}}; }

    Case kind() const { return kind_; }
    // The underlying error's description; for the version case the text
    // naming the lowest supported server release, "2.21.3".
    std::string errorDescription() const;
    // "transition_" or "loading_" followed by the description;
    // "invalidServerVersion".
    std::string id() const;

    bool operator==(const QueueManagerViewError&) const = default;

private:
    QueueManagerViewError(Case kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Case kind_;
    std::string description_;
};

}  // namespace app
