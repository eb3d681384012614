/*
 * Renders a contact's avatar to an image and keeps a PNG copy on disk. On the main thread avatar()
 * draws a widget and refreshes the file; on other threads it queues that drawing and answers from
 * the file as it stands, so the answer can be missing or older than the contact. The file in the
 * container is what the two paths share. The provider hook hands the same images out as PNG bytes
 * with their size in points.
 */
#include "framework/Views/ContactAvatarImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <fstream>
#include <system_error>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/Avatar/StaticAvatarViewDataSource.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/PhoneNumber.h"
#include "framework/Intents/PersonPictureProvider.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "framework/Views/DefaultAvatarView.h"
#include "framework/Views/ImageHelpers.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"

namespace framework {

namespace {

// Without an application object this is false, so avatar() then takes the cached path.
bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The index's matches of any of the contact's numbers, address book only.
std::vector<std::shared_ptr<Contact>> indexLookup(const Contact& contact) {
    const auto ignore = allContactTypes(ContactTypes::localContact);
    for (const auto& number : contact.phoneNumbers()) {
        // Numbers that are null or marked to be ignored are passed over, and the first number with
        // a match ends the search.
        if (!number || number->ignoreForMatching()) continue;
        auto found = ContactMappingService::shared().contacts(number->handle, ignore);
        if (!found.empty()) return found;
    }
    return {};
}

// The PNG encoding of an avatar; none when encoding fails.
std::optional<QByteArray> avatarPngData(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

// What a rendering reads of a contact, kept for a rendering scheduled on
// the main queue when the caller keeps the contact itself.
class ContactAvatarSnapshot final : public Contact {
public:
    explicit ContactAvatarSnapshot(const Contact& contact)
        : uniqueIdentifier_(contact.uniqueIdentifier()),
          nameComponents_(contact.nameComponents()),
          image_(contact.image()),
          phoneNumbers_(contact.phoneNumbers()),
          company_(contact.company()) {}

    std::string uniqueIdentifier() const override { return uniqueIdentifier_; }
    PersonNameComponents nameComponents() const override { return nameComponents_; }
    std::optional<ContactImage> image() const override { return image_; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override { return phoneNumbers_; }
    PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override { return sortString_; }
    void setSortString(std::string sortString) override { sortString_ = std::move(sortString); }
    std::optional<std::string> company() const override { return company_; }

private:
    std::string uniqueIdentifier_;
    PersonNameComponents nameComponents_;
    std::optional<ContactImage> image_;
    std::vector<PhoneNumber::Ptr> phoneNumbers_;
    std::optional<std::string> company_;
    std::string sortString_;
};

}  // namespace

// An empty lookup is replaced by the index search, so render() can call lookup_ without a test.
ContactAvatarImages::ContactAvatarImages(std::optional<std::filesystem::path> container, Lookup lookup)
    : container_(std::move(container)), lookup_(lookup ? std::move(lookup) : Lookup(indexLookup)) {}

ContactAvatarImages& ContactAvatarImages::shared() {
    // Not deleted, so it stays usable while other statics are torn down at exit.
    static ContactAvatarImages* instance = new ContactAvatarImages(SharedDefaultsAccess::shared()->container());
    return *instance;
}

std::optional<std::filesystem::path> ContactAvatarImages::cacheFile(const std::string& uniqueIdentifier) const {
    // Without a container or an identifier there is no cache: render() still returns its image,
    // and readCache() finds nothing.
    if (!container_ || uniqueIdentifier.empty()) return std::nullopt;
    const std::filesystem::path folder = *container_ / "ContactAvatars";
    std::error_code ignored;
    platform::createPrivateFolders(folder, ignored);
    // The hash gives 64 hex digits whatever the identifier holds, so slashes or great length in it
    // can't upset the path.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(uniqueIdentifier),
                                                     QCryptographicHash::Sha256)
                                .toHex();
    return folder / (hash.toStdString() + ".cache");
}

std::optional<QImage> ContactAvatarImages::avatar(const std::shared_ptr<const Contact>& contact) {
    if (!contact) return std::nullopt;
    if (onMainThread()) return render(*contact);
    return answerOffMainThread(contact);
}

std::optional<QImage> ContactAvatarImages::avatar(const Contact& contact) {
    if (onMainThread()) return render(contact);
    // The reference may end before the queued drawing runs, so a copy owned by the shared pointer
    // goes along instead.
    return answerOffMainThread(std::make_shared<ContactAvatarSnapshot>(contact));
}

void ContactAvatarImages::installAsPersonPictureProvider() {
    PersonPictureProvider::install([](const Contact& contact) -> std::optional<PersonPicture> {
        const auto image = shared().avatar(contact);
        if (!image) return std::nullopt;
        const auto png = avatarPngData(*image);
        if (!png) return std::nullopt;
        // The PNG counts pixels and the size passed on counts points: 100 pixels at a ratio of 2
        // are 50 points.
        const QSizeF points = image->deviceIndependentSize();
        return PersonPicture{{png->begin(), png->end()}, points.width(), points.height()};
    });
}

std::optional<QImage> ContactAvatarImages::answerOffMainThread(std::shared_ptr<const Contact> contact) {
    qvlogging::LoggerProvider::shared()->error("Calling of Avatar in non Mainthread",
                                               qvlogging::LogSource("avatar(contact:)", __FILE__, __LINE__));
    // Copies of the container and the lookup travel with the task, so it doesn't depend on this
    // object's lifetime. The image it returns is dropped; the task matters for the file it leaves
    // to later calls.
    platform::MainQueue::async([container = container_, lookup = lookup_, contact] {
        ContactAvatarImages(container, lookup).render(*contact);
    });
    return readCache(*contact);
}

std::optional<QImage> ContactAvatarImages::render(const Contact& contact) {
    std::optional<ContactImage> picture = contact.image();
    // The contact's own picture comes first; with the setting on, the first match may lend its
    // picture, and without one the initials are drawn.
    if (!picture && SharedDefaults::shared().extendedImageMapping.wrappedValue()) {
        const auto matches = lookup_(contact);
        if (!matches.empty() && matches.front()) picture = matches.front()->image();
    }
    ImageRef image;
    if (picture) image = std::make_shared<const ImageData>(ImageData{*picture, {}});
    auto view = DefaultAvatarView::with(false);
    view->setDataSource(std::make_shared<StaticAvatarViewDataSource>(contact.initials(), image));
    std::optional<QImage> rendered = imageWithView(*view->widget());
    if (!rendered) return std::nullopt;

    const auto png = avatarPngData(*rendered);
    // From here on failures cost the cache entry and not the result: the rendered image is still
    // returned.
    if (!png) return rendered;
    if (const auto file = cacheFile(contact.uniqueIdentifier())) {
        // Readers in other threads and processes see the old or the new
        // file, never a part of one.
        std::filesystem::path temp = *file;
        temp += ".tmp";
        {
            // The block closes the stream, and so flushes it, before the rename below.
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(png->constData(), png->size());
            if (!out) {
                std::error_code ignored;
                std::filesystem::remove(temp, ignored);
                return rendered;
            }
        }
        std::error_code ignored;
        std::filesystem::rename(temp, *file, ignored);
    }
    return rendered;
}

std::optional<QImage> ContactAvatarImages::readCache(const Contact& contact) const {
    const auto file = cacheFile(contact.uniqueIdentifier());
    if (!file) return std::nullopt;
    QFile in(QString::fromStdString(file->string()));
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    QImage image;
    if (!image.loadFromData(in.readAll(), "PNG")) return std::nullopt;
    // PNG data loads with a ratio of 1, so the screen's ratio is put back: 100 pixels at 2 again
    // measure 50 points.
    if (auto* screen = QGuiApplication::primaryScreen()) image.setDevicePixelRatio(screen->devicePixelRatio());
    return image;
}

}  // namespace framework
