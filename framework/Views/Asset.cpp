#include "framework/Views/Asset.h"

#include <map>
#include <string>

#include "AssetPictures.h"
#include "QVLogging/LoggerProvider.h"

namespace framework {

namespace {

std::map<std::string, QImage, std::less<>>& applicationImages() {
    static auto* images = new std::map<std::string, QImage, std::less<>>();
    return *images;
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
    applicationImages()[std::string(name)] = std::move(image);
}

void ApplicationImages::removeAll() { applicationImages().clear(); }

std::optional<QImage> ApplicationImages::image(std::string_view name) {
    auto& images = applicationImages();
    if (auto it = images.find(name); it != images.end()) return it->second;
    return std::nullopt;
}

}  // namespace framework
