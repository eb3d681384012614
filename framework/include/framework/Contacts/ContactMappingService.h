#pragma once
// The contact index's rule for internal numbers: a number is internal when
// it has no more characters than the length limit the server provisions.
// The limit is kept in memory and in the keychain item of the same name, so
// it survives restarts and reaches the helper processes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class Contact;
class QZKeychain;

// The kinds of contact; lookups take a list of kinds to ignore.
enum class ContactTypes { favorit, kurzwahl, localContact, globalContact, defaultUser, participant };

// Every kind but `except`: the ignore list of a lookup that wants one source.
std::vector<ContactTypes> allContactTypes(ContactTypes except);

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

    // The contacts of the sources not ignored whose numbers match the
    // unformatted number. The source lists are delivered to the index by
    // the service layer; before any delivery nothing is found.
    std::vector<std::shared_ptr<Contact>> contacts(std::string_view unformattedNumber,
                                                   const std::vector<ContactTypes>& ignoreTypes);

    // The comparable forms of a number text: its comparison form, the same
    // form under the other alias prefixes, and the matching internal or
    // external number of a participant who owns it. Two texts denote the
    // same subscriber when their sets share a member. Any thread; never fails.
    static std::set<std::string> compareHandles(std::string_view handle);

private:
    QZKeychain& keychain_;
    mutable std::mutex mutex_;
    std::optional<std::int64_t> maximumLength_;
};

}  // namespace framework
