#pragma once
// The content view of voice bubbles (voicemails): a VoicePlayerView filling
// the view. Filling it with an audio content sets the total time from the
// content's duration (NaN, infinite or negative as 0), names the content as
// the item to mark read, and loads the recording; a load that finishes
// after the view was reset or refilled is dropped, so a reused cell never
// gets the recording of the item it showed before. Filled again with the
// item it shows once its recording is there, it changes nothing, so a
// redraw does not stop a playback. A recording over 50 MiB
// is refused (logged). The content is always 50 high. Main thread.

#include <cstdint>
#include <memory>

#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/VoicePlayerView.h"

namespace app {

class BubbleAudioDetailContentView : public BubbleDetailContentView {
    Q_OBJECT
public:
    explicit BubbleAudioDetailContentView(QWidget* parent = nullptr);

    void fillWithContent(const framework::BubbleDetailContent& content) override;
    void resetContent() override;
    static QSizeF size(double maxWidth, const framework::BubbleDetailContent& content);

    VoicePlayerView* audioPlayerView() const { return audioPlayerView_; }

private:
    VoicePlayerView* audioPlayerView_;
    std::weak_ptr<framework::AudioContent> shown_;
    std::shared_ptr<std::uint64_t> loadGeneration_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace app
