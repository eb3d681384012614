#pragma once
// The contact index's rule for internal numbers: a number is internal when
// it has no more characters than the length limit the server provisions.
// The limit is kept in memory and in the keychain item of the same name, so
// it survives restarts and reaches the helper processes.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace framework {

class QZKeychain;

class ContactMappingService {
public:
    // The limit when none is stored.
    static constexpr std::int64_t kDefaultMaximumLenghtOfInternalNumbers = 2;

    // The process's index over the process's keychain; made on first use.
    static ContactMappingService& shared();

    // An index over another keychain (tests, tools).
    explicit ContactMappingService(QZKeychain& keychain);
    ContactMappingService(const ContactMappingService&) = delete;
    ContactMappingService& operator=(const ContactMappingService&) = delete;

    // The in-memory copy; none until the limit was read or written.
    std::optional<std::int64_t> _maximumLenghtOfInternalNumbers() const;
    void set_maximumLenghtOfInternalNumbers(std::optional<std::int64_t> value);

    // The limit: the in-memory copy, else the keychain item (read once),
    // else the default. Never fails.
    std::int64_t maximumLenghtOfInternalNumbers();
    // Keeps the value in memory and saves it in the keychain; a failed save
    // is logged by the keychain and not reported here.
    void setMaximumLenghtOfInternalNumbers(std::int64_t value);

    // True when the text has at most the limit of user-perceived characters
    // (any characters count; the empty text is always internal).
    bool isInternal(std::string_view number);

private:
    QZKeychain& keychain_;
    mutable std::mutex mutex_;
    std::optional<std::int64_t> maximumLength_;
};

}  // namespace framework
