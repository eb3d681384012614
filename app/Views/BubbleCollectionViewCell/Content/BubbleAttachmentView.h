#pragma once
// A clickable attachment: an animated-image view and a voice player over
// the same area, for one stored attachment. A click acts by the
// attachment's kind: an animation pauses at its frame or goes on from it; a
// video posts "BubbleAttachmentView.openVideo", a picture or any other file
// "BubbleAttachmentView.openFile", each with the file's checked path below
// the documents folder as its payload (a std::filesystem::path; nothing is
// posted for a path that would leave the folder); audio is the player's.
// No screen uses it yet. Main thread.

#include <QAbstractButton>

#include <optional>
#include <string>

#include "app/Util/LocalDataExtensions.h"
#include "app/Views/BubbleCollectionViewCell/Content/GIFView.h"
#include "app/Views/BubbleCollectionViewCell/Content/VoicePlayerView.h"
#include "framework/UserDefaults/LocalData.h"

namespace dazererkit {
struct AttachmentDescriptorModel;
}

namespace app {

class BubbleAttachmentView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr const char* openFile = "BubbleAttachmentView.openFile";
    static constexpr const char* openVideo = "BubbleAttachmentView.openVideo";

    explicit BubbleAttachmentView(QWidget* parent = nullptr, LocalDataContext context = {});

    const std::optional<framework::LocalData>& localData() const { return localData_; }
    void setLocalData(std::optional<framework::LocalData> data) { localData_ = std::move(data); }
    GIFView* gifView() const { return gifView_; }
    VoicePlayerView* voicePlayerView() const { return voicePlayerView_; }

    // What a click does (also the click's own handler).
    void didSelect();

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    LocalDataContext context_;
    std::optional<framework::LocalData> localData_;
    GIFView* gifView_;
    VoicePlayerView* voicePlayerView_;
};

// The descriptor's chunk size (0 without one) as a size text in the user's
// locale ("1.5 MB").
std::string fileSizeDescription(const dazererkit::AttachmentDescriptorModel& descriptor);

}  // namespace app
