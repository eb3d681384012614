#pragma once
// What every item drawn as a bubble offers the bubble views: chat messages,
// calls, voicemails, timeline entries and recently used chat partners. The
// interface and its value types are free of the UI toolkit: colours are
// looked up in the current theme through a theme accessor, images are
// encoded pictures, and the views (the Qt-side bubble library) draw them.
// Implemented only by objects held through shared_ptr.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/Avatar/AvatarDataSource.h"
#include "framework/DazErer/MessageAction.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "framework/Theme/Color.h"
#include "framework/Theme/Font.h"
#include "framework/Theme/Theme.h"
#include "framework/UserDefaults/LocalData.h"
#include "platform/CurrentValueSubject.h"

class QWidget;

namespace framework {

enum class BubbleItemAlignment { left, right };
enum class BubbleItemAlignmentCase { left, right };
// allCases, in this order.
inline constexpr BubbleItemAlignment kAllBubbleItemAlignments[] = {BubbleItemAlignment::left, BubbleItemAlignment::right};
// The case of the same name.
inline BubbleItemAlignmentCase orientation(BubbleItemAlignment a)
{
    return a == BubbleItemAlignment::left ? BubbleItemAlignmentCase::left : BubbleItemAlignmentCase::right;
}

// A colour of the current theme (the theme's "key path").
using ThemeColorPath = std::function<Color(const Theme&)>;

struct BubbleTextDetailContent {
    std::string text;
    std::function<Font()> font;    // asked afresh whenever the view needs it
    std::function<Color()> color;  // likewise
    std::optional<int64_t> numberOfLines;
    bool enableLinkPreview = false;
};

class ReadMarkableItem {
public:
    virtual ~ReadMarkableItem() = default;
    virtual void markAsRead() = 0;
};

// Playable content of a bubble (a voicemail is one).
class AudioContent : public ReadMarkableItem {
public:
    using AudioData = std::vector<std::uint8_t>;
    // Called once, on any thread: the bytes, or the failure.
    using AudioCompletion = std::function<void(std::optional<AudioData> data, std::optional<QVServiceManagerError> error)>;
    virtual double duration() const = 0;  // seconds
    virtual std::string summaryText() const = 0;
    virtual void loadAudioData(AudioCompletion completion) = 0;
    virtual Color titleColor() const = 0;
};

struct BubbleImageData {
    std::string url;  // where the image data lies
    // Shown while the image is not there (yet), or when it is no picture;
    // none shows nothing.
    ImageRef placeholder = nullptr;
    // A chat attachment below the documents folder (`url` is then its
    // stored path): the image is read from its plain, decrypted content.
    std::optional<LocalData> attachment;
};
struct BubbleEmptyContent {};

using BubbleDetailContent = std::variant<BubbleTextDetailContent, BubbleImageData, ImageRef,
                                         std::shared_ptr<AudioContent>, BubbleEmptyContent>;

// BubbleDetailContent.text(_:fontC:colorC:) with optional link preview.
BubbleDetailContent bubbleTextContent(std::string text, std::function<Font()> font, std::function<Color()> color,
                                      bool enableLinkPreview = false);

class BubbleItem {
public:
    using Date = std::chrono::system_clock::time_point;
    // Makes the preview shown for the bubble.
    using PreviewProvider = std::function<QWidget*()>;

    virtual ~BubbleItem() = default;

    virtual std::string uniqueIdentifier() const = 0;
    virtual std::optional<Date> date() const = 0;
    virtual bool showDate() const { return true; }
    virtual BubbleItemAlignment alignment() const = 0;
    virtual ThemeColorPath color() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual BubbleDetailContent detailContent() const = 0;
    virtual ImageRef statusImage() const = 0;
    virtual ThemeColorPath statusImageColor() const = 0;
    virtual AvatarDataSourceRef avatarDataSource() const { return nullptr; }
    virtual std::vector<std::shared_ptr<MessageAction>> actions() const { return {}; }
    virtual bool isEqual(const BubbleItem& other) const = 0;
    virtual ImageRef indicatorIcon() const { return nullptr; }
    // A new subject holding 0 on every read unless the item keeps one.
    virtual platform::CurrentValueSubject<int64_t> badgeCount() const { return platform::CurrentValueSubject<int64_t>(0); }
    virtual bool showChatStateLabel() const = 0;
    virtual std::optional<platform::CurrentValueSubject<std::monostate>> didChangePublisher() const { return std::nullopt; }
    // None means the default preview: the item's bubble view, 260 points
    // wide, in a 320 x 100 controller (made by the bubble view library).
    virtual std::optional<PreviewProvider> previewProvider() const { return std::nullopt; }
};

// None without a date or with showDate false; otherwise the date in the
// full date style with the short time style and relative wording ("today"),
// in the current locale and time zone.
std::optional<std::string> dateLabelText(const BubbleItem& item);
// isEqual(_:) with an optional other item: false for none.
bool isEqual(const BubbleItem& item, const BubbleItem* other);
// Positional: different lengths, or an item not isEqual(to:) its peer.
bool hasDifference(const std::vector<std::shared_ptr<BubbleItem>>& first,
                   const std::vector<std::shared_ptr<BubbleItem>>& second);

}  // namespace framework
