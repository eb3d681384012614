#pragma once
// What an avatar view draws from: a picture, initials and the person's
// presence. One object answers all three; views hold it strongly. Called on
// the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Avatar/AvatarStateInfo.h"
#include "platform/CurrentValueSubject.h"

namespace framework {

// An encoded picture (PNG, JPEG, ...) as the framework passes it around;
// the Qt side decodes it. A picture of the image assets is named instead
// (`assetName`, bytes empty), so code without the toolkit can point at one.
struct ImageData {
    std::vector<std::uint8_t> bytes;
    std::string assetName;
};
inline std::shared_ptr<const ImageData> assetImage(std::string name) {
    return std::make_shared<const ImageData>(ImageData{{}, std::move(name)});
}
using ImageRef = std::shared_ptr<const ImageData>;

class AvatarViewImageDataSource {
public:
    virtual ~AvatarViewImageDataSource() = default;
    virtual ImageRef avatarImage() const = 0;
};

class AvatarViewInitialDataSource {
public:
    virtual ~AvatarViewInitialDataSource() = default;
    virtual std::optional<std::string> initials() const = 0;
};

class AvatarViewStateDataSource {
public:
    virtual ~AvatarViewStateDataSource() = default;
    // Gives a new subscriber its current value at once, then every new one.
    virtual platform::CurrentValueSubject<AvatarStateInfo> statePublisher() const = 0;
};

// The combination an avatar view takes.
class AvatarDataSource : public AvatarViewImageDataSource,
                         public AvatarViewInitialDataSource,
                         public AvatarViewStateDataSource {};

using AvatarDataSourceRef = std::shared_ptr<AvatarDataSource>;

}  // namespace framework
