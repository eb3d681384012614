#pragma once
// The address book: a folder of vCard files (".vcf", read in file-name
// order, cards in file order) behind the access model of a contact store.
// Access stays notDetermined until the user answers the prompt the program
// installs; without a prompt a request is not granted.
//
// AdressBookConnector is the stateless access point the rest of the system
// uses; it reaches the installed AddressBook (the process's by default).
// A file that does not read as vCards is skipped with an error line naming
// the file; the other files are kept.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/AddressBookRecord.h"
#include "framework/Contacts/LocalContact.h"
#include "platform/Result.h"

namespace framework {

enum class CNAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

class AddressBook {
public:
    struct Options {
        std::filesystem::path folder;
        // The stored answer; none: notDetermined.
        std::function<CNAuthorizationStatus()> status;
        // Asks the user and calls `answered` once the answer is stored
        // (any thread); none: a request is answered at once, not granted.
        std::function<void(std::function<void()> answered)> prompt;
    };

    explicit AddressBook(Options options);

    // The folder below the XDG data folder; access not determined, no prompt.
    static Options processOptions();
    static std::shared_ptr<AddressBook> current();
    // Replaces the process's address book (program start, tests).
    static void install(std::shared_ptr<AddressBook> book);

    CNAuthorizationStatus authorizationStatus() const;
    void requestAccess(std::function<void()> answered) const;
    // Every card of every file, without pictures.
    std::vector<AddressBookRecord> enumerateAll() const;
    // The card of an identifier, with its picture.
    std::optional<AddressBookRecord> contact(const std::string& identifier) const;
    // Stores one contact as its own vCard file "<identifier>.vcf" (UID,
    // name, organisation, numbers with their labels), the folder created
    // when missing. The identifier must be a plain file-name stem (letters,
    // digits, "-", "_"), else EINVAL; an existing file of that name is
    // replaced. Any thread.
    platform::Result<void> save(const AddressBookRecord& record) const;

private:
    std::vector<AddressBookRecord> read(bool withPhotos) const;

    Options options_;
};

struct AdressBookConnector {
    static bool hasPermission();
    // Completion (contacts, granted): (none, false) at once on the calling
    // thread without access; after a request, on the answering thread;
    // with access the contacts are read in the background and delivered on
    // the main queue.
    static void loadLocalAdressBookWithCompletion(
        bool requestAuthorizationIfNeeded,
        std::function<void(std::optional<std::vector<LocalContact::Ptr>>, bool)> completion);
    static std::optional<std::vector<LocalContact::Ptr>> loadLocalContactsIgnoringAuthorization();
    static std::optional<AddressBookRecord> loadLocalContactsIgnoringAuthorization(const std::string& identifier);
};

}  // namespace framework
