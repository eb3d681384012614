#include "framework/Views/Asset.h"

#include <map>
#include <mutex>
#include <string>

#include "AssetPictures.h"
#include "QVLogging/LoggerProvider.h"

namespace framework {

namespace {

// Registered and read from any thread (pictures are drawn off the main
// thread too), always under the lock.
std::map<std::string, QImage, std::less<>>& applicationImages() {
    static auto* images = new std::map<std::string, QImage, std::less<>>();
    return *images;
}

std::mutex& applicationImagesMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::optional<QImage> ImageAsset::frameworkImage() const { return detail::drawAssetPicture(name); }

QImage ImageAsset::image() const {
    if (auto own = frameworkImage()) return *own;
    if (auto app = ApplicationImages::image(name)) return *app;
    // Every table name has a picture, so only a name made outside the table
    // gets here; a blank image keeps the program running.
    qvlogging::LoggerProvider::shared()->error("Unable to load image asset named " + std::string(name) + ".");
    return QImage();
}

void ApplicationImages::registerImage(std::string_view name, QImage image) {
    std::lock_guard lock(applicationImagesMutex());
    applicationImages()[std::string(name)] = std::move(image);
}

void ApplicationImages::removeAll() {
    std::lock_guard lock(applicationImagesMutex());
    applicationImages().clear();
}

std::optional<QImage> ApplicationImages::image(std::string_view name) {
    std::lock_guard lock(applicationImagesMutex());
    auto& images = applicationImages();
    if (auto it = images.find(name); it != images.end()) return it->second;
    return std::nullopt;
}

}  // namespace framework
