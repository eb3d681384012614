/*
 * Keeps one picture callback for the whole process behind a mutex and asks it for a contact's
 * picture; until one is installed, every contact goes without.
 */
#include "framework/Intents/PersonPictureProvider.h"

#include <cstdio>
#include <mutex>

namespace framework {

namespace {

struct InstalledPersonPictureProvider {
    std::mutex mutex;
    PersonPictureProvider::Provider provider;
};

InstalledPersonPictureProvider& installedPersonPictureProvider() {
    static InstalledPersonPictureProvider installed;
    return installed;
}

}  // namespace

std::string sizeDescription(const PersonPicture& picture) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", picture.width, picture.height);
    return text;
}

void PersonPictureProvider::install(Provider provider) {
    auto& installed = installedPersonPictureProvider();
    std::lock_guard<std::mutex> lock(installed.mutex);
    installed.provider = std::move(provider);
}

std::optional<PersonPicture> PersonPictureProvider::picture(const Contact& contact) {
    Provider provider;
    {
        auto& installed = installedPersonPictureProvider();
        std::lock_guard<std::mutex> lock(installed.mutex);
        // The callback is copied under the lock, so an install that happens while a picture is
        // being made takes effect from the next request and does not disturb the running one.
        provider = installed.provider;
    }
    // Called outside the lock: rendering may take a while.
    if (!provider) return std::nullopt;
    return provider(contact);
}

}  // namespace framework
