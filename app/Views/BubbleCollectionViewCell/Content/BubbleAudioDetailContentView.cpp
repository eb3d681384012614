/*
 * Shows one recording in a player and fetches its bytes asynchronously. fillWithContent prepares
 * the player, takes a new generation and starts the load; the result comes back over the main
 * queue and is applied only while its generation is the newest. resetContent raises the same
 * counter, so a result still on its way is ignored.
 */
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"

#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/WidgetLifetime.h"
#include "platform/MainQueue.h"

namespace app {

BubbleAudioDetailContentView::BubbleAudioDetailContentView(QWidget* parent)
    : BubbleDetailContentView(parent), audioPlayerView_(new VoicePlayerView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(audioPlayerView_);
}

void BubbleAudioDetailContentView::fillWithContent(const framework::BubbleDetailContent& content) {
    const auto* audio = std::get_if<std::shared_ptr<framework::AudioContent>>(&content);
    if (!audio || !*audio) return;
    const auto& item = *audio;
    // A redraw of the item shown (its message changed state): the recording
    // it has plays on.
    if (shown_.lock() == item && audioPlayerView_->audioData()) {
        audioPlayerView_->show();
        return;
    }
    // Another recording: the earlier one must not stay playable meanwhile.
    if (shown_.lock() != item) audioPlayerView_->setAudioData(std::nullopt);
    // Held weakly, so the view does not keep a content alive by itself. An expired one locks to
    // null and then counts as another item.
    shown_ = item;
    const int64_t seconds = VoicePlayerView::wholeSeconds(item->duration());
    audioPlayerView_->setMaximumDuration(seconds);
    audioPlayerView_->playerSlider()->setMaximum(static_cast<int>(seconds));
    audioPlayerView_->endTimeLabel()->setText(VoicePlayerView::timeText(seconds));
    audioPlayerView_->setReadMarkableItem(item);

    // Example: filling with A takes 1, filling with B takes 2; A's late result compares 1 with 2
    // and is dropped. A second fill with A before its bytes arrive also loads again, and the first
    // result is dropped.
    const std::uint64_t generation = ++*loadGeneration_;
    std::weak_ptr<std::uint64_t> current = loadGeneration_;
    auto show = whileWidgetLives(this, [current, generation](BubbleAudioDetailContentView& view,
                                                             std::optional<framework::AudioContent::AudioData> data,
                                                             const std::optional<framework::QVServiceManagerError>& error) {
        auto live = current.lock();
        if (!live || *live != generation) return;
        auto& log = *qvlogging::LoggerProvider::shared();
        if (!data) {
            log.error("error in loading audio data " + (error ? error->localizedDescription() : std::string()));
            return;
        }
        if (data->size() > AudioPlayer::kMaxAudioBytes) {
            log.error("error in loading audio data: the recording is larger than 50 MiB");
            return;
        }
        view.audioPlayerView_->setAudioData(std::move(*data));
    });
    item->loadAudioData([show](std::optional<framework::AudioContent::AudioData> data,
                               std::optional<framework::QVServiceManagerError> error) {
        // The widget is touched on the main queue only, whichever thread the load answers on. The
        // error travels along because it is logged there.
        platform::MainQueue::async(
            [show, data = std::move(data), error]() mutable { show(std::move(data), error); });
    });
    audioPlayerView_->show();
}

void BubbleAudioDetailContentView::resetContent() {
    // Raised so that a load begun for the old item cannot put its recording back after the player
    // is emptied below.
    ++*loadGeneration_;
    shown_.reset();
    audioPlayerView_->setAudioData(std::nullopt);
    audioPlayerView_->setReadMarkableItem({});
    audioPlayerView_->hide();
}

QSizeF BubbleAudioDetailContentView::size(double maxWidth, const framework::BubbleDetailContent&) {
    return {maxWidth, static_cast<double>(VoicePlayerView::buttonSize)};
}

}  // namespace app
