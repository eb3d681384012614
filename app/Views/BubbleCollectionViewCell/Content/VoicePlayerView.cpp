/*
 * Plays one recording from memory and keeps a button, a slider and two labels in step with the
 * player. A press builds the player if there is none yet, then starts or stops it; while it plays,
 * a repeating timer runs updateProgress, which writes the position to the slider and the elapsed
 * label. The slider also works the other way, as a seek, so values set by code go through
 * setSliderValue, whose flag keeps them from being taken for the user's. New data drops the player
 * and raises a generation number, by which a late finish report is told apart and ignored.
 */
#include "app/Views/BubbleCollectionViewCell/Content/VoicePlayerView.h"

#include <QGridLayout>

#include <climits>
#include <cmath>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/BubbleCollectionViewCell/Content/VoiceProgressSlider.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Theme/ThemeManager.h"
#include "platform/RepeatingTimer.h"
#include "uikit/ThemeConversion.h"

namespace app {

const QString VoicePlayerView::kPlayTitle = QString::fromUtf8("\u25B6");
const QString VoicePlayerView::kPauseTitle = QString::fromUtf8("\u25FC\uFE0E");

VoicePlayerView::VoicePlayerView(QWidget* parent)
    : QWidget(parent),
      playPauseButton_(new QPushButton(kPlayTitle, this)),
      endTimeLabel_(new QLabel(this)),
      startTimeLabel_(new QLabel(QStringLiteral("0:00"), this)),
      playerSlider_(new VoiceProgressSlider(this)) {
    const QFont caption = uikit::toQFont(framework::Font::preferred(framework::TextStyle::caption1));
    for (QLabel* label : {endTimeLabel_, startTimeLabel_}) {
        label->setFont(caption);
        bindColor<QLabel>(
            label,
            [](QLabel& view, const QColor& color) {
                QPalette palette = view.palette();
                palette.setColor(QPalette::WindowText, color);
                view.setPalette(palette);
            },
            &framework::Theme::quorvinLightGray);
    }
    endTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    startTimeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    playPauseButton_->setFixedSize(buttonSize, buttonSize);
    playPauseButton_->setFlat(true);
    bind<QPushButton, QColor>(
        playPauseButton_,
        [](QPushButton& button, const QColor& tint) {
            // A theme without its own player colour (a clear one) keeps the
            // button readable in the text colour.
            const QColor shown = tint.alpha() > 0 ? tint : button.palette().color(QPalette::ButtonText);
            button.setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; border-radius: %2px; font-size: 20px; }")
                                     .arg(shown.name(QColor::HexArgb))
                                     .arg(buttonSize / 2));
        },
        [](const framework::Theme& theme) { return uikit::toQColor(theme.voicePlayerColor()); });
    connect(playPauseButton_, &QPushButton::clicked, this, [this] { playPauseButtonDidPress(); });

    playerSlider_->setMinimum(0);
    playerSlider_->setMaximum(0);
    // Only changes that did not come from setSliderValue are seeks; without the test each timer
    // tick would set the player's position and restart it.
    connect(playerSlider_, &QSlider::valueChanged, this, [this] {
        if (!settingSlider_) handleSliderChange();
    });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(5);
    // The button spans both rows, the slider both label columns, and the equal stretch below gives
    // each label half of the slider's width.
    layout->addWidget(playPauseButton_, 0, 0, 2, 1);
    layout->addWidget(playerSlider_, 0, 1, 1, 2);
    layout->addWidget(startTimeLabel_, 1, 1);
    layout->addWidget(endTimeLabel_, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 1);
}

VoicePlayerView::~VoicePlayerView() { reloadTimer_.cancel(); }

// Minutes are not carried over into hours: 65 gives "1:05" and 3725 gives "62:05". A negative
// count is shown as "0:00".
QString VoicePlayerView::timeText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const int64_t rest = seconds % 60;
    return QString::number(seconds / 60) + (rest <= 9 ? QStringLiteral(":0") : QStringLiteral(":")) +
           QString::number(rest);
}

int64_t VoicePlayerView::wholeSeconds(double seconds) {
    // Both range checks come before the cast, because converting a NaN or a double too large for
    // the target type is undefined. The upper limit also lets the result fit the slider's int.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    if (seconds >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int64_t>(seconds);
}

void VoicePlayerView::setAudioData(std::optional<std::vector<std::uint8_t>> data) {
    // A player made from earlier data must not play on: it goes, stopped.
    stopPlayback();
    audioPlayer_.reset();
    // A finish report of the dropped player may still be on its way; raising the number makes its
    // callback return early.
    ++*playerGeneration_;
    audioData_ = std::move(data);
    updateButtonTitle();
    // The player is gone by now, so this puts the slider and the elapsed time back to the start.
    updateProgress();
}

// The player itself is kept, so a later press goes on with it instead of building a new one.
void VoicePlayerView::stopPlayback() {
    if (audioPlayer_ && audioPlayer_->isPlaying()) audioPlayer_->stop();
    reloadTimer_.cancel();
    updateButtonTitle();
}

void VoicePlayerView::setSliderValue(int value) {
    // QSlider emits valueChanged from within setValue, so the flag has to be set just around this
    // call.
    settingSlider_ = true;
    playerSlider_->setValue(value);
    settingSlider_ = false;
}

void VoicePlayerView::updateButtonTitle() {
    playPauseButton_->setText(audioPlayer_ && audioPlayer_->isPlaying() ? kPauseTitle : kPlayTitle);
}

// Does nothing without data. If the player cannot be made, audioPlayer_ stays null and the next
// press tries again.
void VoicePlayerView::playPauseButtonDidPress() {
    if (!audioData_) return;
    if (!audioPlayer_) {
        auto made = audioPlayerFactory() ? audioPlayerFactory()(*audioData_)
                                         : AudioPlayerResult(platform::Error{0, "no audio player"});
        if (!made) {
            qvlogging::LoggerProvider::shared()->error("error in creating audio player: " + made.error().message);
            return;
        }
        audioPlayer_ = std::move(made).value();
        // Zero means that the owner gave no length. A player reporting 65.8 s then gives a slider
        // maximum of 65 and the label "1:05".
        if (maximumDuration_ == 0) {
            maximumDuration_ = wholeSeconds(audioPlayer_->duration());
            playerSlider_->setMaximum(static_cast<int>(maximumDuration_));
            endTimeLabel_->setText(timeText(maximumDuration_));
        }
        // The callback keeps the number that was current when its player was built. A player built
        // at 1 whose data has since been replaced finds 2 and its report is dropped, so it cannot
        // mark the item read or cancel the new player's timer.
        std::weak_ptr<int> generation = playerGeneration_;
        const int current = *playerGeneration_;
        audioPlayer_->setFinished(whileWidgetLives(this, [generation, current](VoicePlayerView& player, bool successfully) {
            auto live = generation.lock();
            if (!live || *live != current) return;
            player.audioPlayerDidFinishPlaying(successfully);
        }));
    }
    // The toggle comes first, since the title is taken from what the player reports afterwards.
    togglePlayback();
    updateButtonTitle();
}

void VoicePlayerView::togglePlayback() {
    if (audioPlayer_ && audioPlayer_->isPlaying()) {
        audioPlayer_->stop();
        reloadTimer_.cancel();
        return;
    }
    if (audioPlayer_) {
        audioPlayer_->prepareToPlay();
        audioPlayer_->play();
    }
    startReloadTimer();
}

void VoicePlayerView::startReloadTimer() {
    // The previous timer is cancelled first, so that no more than one runs for this view.
    reloadTimer_.cancel();
    reloadTimer_ = platform::repeatOnMain(std::chrono::milliseconds(100),
                                          whileWidgetLives(this, [](VoicePlayerView& player) { player.updateProgress(); }));
}

void VoicePlayerView::updateProgress() {
    if (!audioPlayer_) {
        startTimeLabel_->setText(QStringLiteral("0:00"));
        setSliderValue(0);
        return;
    }
    const double current = audioPlayer_->currentTime();
    const double duration = audioPlayer_->duration();
    // Without a length the player cannot say how far it is: the start.
    double progress = 0;
    if (std::isfinite(duration) && duration > 0 && std::isfinite(current)) progress = current / duration;
    // The slider shows the played fraction of maximumDuration_, rounded, while the label drops the
    // fraction of a second. At 32.9 s of 65.8 s with a maximum of 65, the fraction 0.5 gives 32.5
    // and so the slider value 33, but the label "0:32".
    const float value = static_cast<float>(maximumDuration_) * static_cast<float>(progress);
    setSliderValue(static_cast<int>(std::lround(std::clamp(value, 0.0f, static_cast<float>(INT32_MAX)))));
    startTimeLabel_->setText(timeText(wholeSeconds(current)));
}

// The slider's value is a position in seconds. Without a player there is nothing to seek in, so
// the handle goes back to 0.
void VoicePlayerView::handleSliderChange() {
    if (!audioPlayer_) {
        setSliderValue(0);
        return;
    }
    updateButtonTitle();
    audioPlayer_->setCurrentTime(playerSlider_->value());
    // A playing player is stopped and started again at the new position; the timer is left
    // running. When paused there is no timer to refresh the elapsed time, so the other branch does
    // it at once.
    if (audioPlayer_->isPlaying()) {
        audioPlayer_->stop();
        audioPlayer_->prepareToPlay();
        audioPlayer_->play();
    } else {
        updateProgress();
    }
}

void VoicePlayerView::audioPlayerDidFinishPlaying(bool successfully) {
    // Only a complete playback marks the item read, and the item may be gone by then, as it is
    // held weakly. The player is kept, so the next press plays the recording again.
    if (successfully) {
        if (auto item = readMarkableItem_.lock()) item->markAsRead();
    }
    reloadTimer_.cancel();
    updateProgress();
    updateButtonTitle();
}

}  // namespace app
