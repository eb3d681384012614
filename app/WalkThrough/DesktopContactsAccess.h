#pragma once
// The desktop's answer to the address-book question: not determined until
// the program asks; asking shows an allow / don't-allow dialog and stores
// the answer in the application's preferences. Main thread for the dialog.

#include <memory>

#include "framework/Contacts/AdressBookConnector.h"

namespace platform {
class DefaultsSuite;
}

namespace app {

struct DesktopContactsAccess {
    static constexpr const char* kAnswerKey = "addressBookAccess";
    // The stored answer; notDetermined when none is stored.
    static framework::CNAuthorizationStatus status(platform::DefaultsSuite& preferences);
    static void store(platform::DefaultsSuite& preferences, bool allowed);
    // Installs the process's address book with this answer and dialog.
    static void install(std::shared_ptr<platform::DefaultsSuite> preferences);
};

}  // namespace app
