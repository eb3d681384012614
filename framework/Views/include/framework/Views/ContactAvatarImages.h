#pragma once
// A contact's avatar as a plain image, for places that hand a picture to
// the system (assistant donations, car display).
//
// On the main thread avatar(contact) renders the avatar view of the current
// design (chat state off) from the contact's picture (else, with
// extendedImageMapping on, the picture of the first matching address-book
// contact) and initials, returns it, and caches its PNG in the app-group
// folder "ContactAvatars" under the lower-case hex SHA-256 of the contact's
// identifier plus ".cache", written through a temporary file and a rename,
// so readers never see a partial file and no identifier can name a file
// outside the folder. A contact with an empty identifier is not cached.
// Off the main thread it logs "Calling of Avatar in non Mainthread" at error
// level, schedules a main-thread rendering (refreshing the cache) and
// answers from the cache at once: nothing when no file is there.
// A failed render gives nothing; a failed encode or write still returns the
// rendered image.
//
// installAsPersonPictureProvider() makes these images the pictures of the
// assistant's persons (PNG, size in points); the application calls it once
// at start-up.

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/Contacts/Contact.h"

namespace framework {

class ContactAvatarImages {
public:
    // Address-book contacts that match `contact`.
    using Lookup = std::function<std::vector<std::shared_ptr<Contact>>(const Contact& contact)>;

    // `container`: the app-group folder (none: nothing is cached);
    // `lookup`: none uses the process's contact index.
    explicit ContactAvatarImages(std::optional<std::filesystem::path> container, Lookup lookup = nullptr);

    // The process's instance, on the edition's app-group container.
    static ContactAvatarImages& shared();

    std::optional<QImage> avatar(const std::shared_ptr<const Contact>& contact);
    // The same for a contact the caller keeps: off the main thread the
    // scheduled rendering holds a copy of what it reads of the contact
    // (identifier, names, picture, numbers).
    std::optional<QImage> avatar(const Contact& contact);

    // Installs avatar(contact) of shared() as the person-picture provider.
    static void installAsPersonPictureProvider();

    // The cache file of an identifier; none without a container or for the
    // empty identifier. Creates the folder when missing.
    std::optional<std::filesystem::path> cacheFile(const std::string& uniqueIdentifier) const;

private:
    std::optional<QImage> render(const Contact& contact);
    std::optional<QImage> answerOffMainThread(std::shared_ptr<const Contact> contact);
    std::optional<QImage> readCache(const Contact& contact) const;

    std::optional<std::filesystem::path> container_;
    Lookup lookup_;
};

}  // namespace framework
