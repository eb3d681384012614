#pragma once
// What the contact models ask of the rest of the process: the provisioning
// record, the chat account's user name, the display setting, the contact
// index's internal-number rule and participants lookup, the number
// normaliser and the edition's number data. By default each member reaches
// the process's own service; tests and tools install an environment of
// their own for a scope. Reading the environment is safe from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Keychain/AuthInfo.h"

namespace framework {

class Contact;
class Kurzwahl;
class NumberFormatter;

struct ContactEnvironment {
    std::function<std::optional<AuthInfo>()> authInfo;
    // The chat account's user name, none without a stored account.
    std::function<std::optional<std::string>()> chatUserName;
    std::function<bool()> usePrettyPrintedNumbers;
    std::function<bool(std::string_view)> isInternal;
    std::function<std::int64_t()> maximumLenghtOfInternalNumbers;
    // The normaliser; none: NumberFormatter::shared().
    NumberFormatter* formatter = nullptr;
    // The contact index's participants-only lookup of a number.
    std::function<std::vector<std::shared_ptr<Contact>>(std::string_view)> participantsWithNumber;
    // The contact index's lookup of a speed-dial key in every other source.
    std::function<std::shared_ptr<Contact>(const Kurzwahl&)> contactOfKurzwahl;
    // Interchangeable number blocks in international form (edition data,
    // empty by default): a number beginning with one is also known under
    // each of the others.
    std::vector<std::string> numberAliasPrefixes;
    // Start of the chat user names of the telephone system's test accounts,
    // which get trace lines when speed-dial keys are reordered (edition
    // data; empty: none).
    std::string testAccountPrefix;

    NumberFormatter& numberFormatter() const;

    // The process's services.
    static ContactEnvironment processDefault();
    // The installed environment, else the process's.
    static std::shared_ptr<const ContactEnvironment> current();

    // Installs an environment while it lives (scopes nest).
    class Scope {
    public:
        explicit Scope(ContactEnvironment environment);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<const ContactEnvironment> previous_;
    };
};

}  // namespace framework
