#pragma once
// The player of a voice bubble: a round play/pause button ("▶"/"◼︎"), a
// progress slider in seconds and the elapsed and total times ("1:05").
// The owner sets the recording (`audioData`), the item to mark read after a
// complete playback and the total length in whole seconds. The first press
// of play builds the audio player from the data (the process's factory); a
// recording that cannot be read logs an error and the player stays idle.
// Without a total length from the owner (a chat voice message carries
// none), the player's own length is shown once it is built.
// New data, or none, stops and drops a player built from earlier data, so
// a reused view never plays the recording it showed before. While playing,
// a 0.1 s timer on the main queue moves the slider and the elapsed time.
// Main thread.

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/Util/AudioPlayer.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/Views/ThemeObservationStore.h"
#include "platform/Cancellable.h"

namespace app {

class VoicePlayerView : public QWidget, public framework::ThemeObservationStore {
    Q_OBJECT
public:
    static constexpr int buttonSize = 50;
    static const QString kPlayTitle;   // "▶"
    static const QString kPauseTitle;  // "◼︎"

    explicit VoicePlayerView(QWidget* parent = nullptr);
    ~VoicePlayerView() override;

    const std::optional<std::vector<std::uint8_t>>& audioData() const { return audioData_; }
    void setAudioData(std::optional<std::vector<std::uint8_t>> data);
    void setReadMarkableItem(std::weak_ptr<framework::ReadMarkableItem> item) { readMarkableItem_ = std::move(item); }
    std::shared_ptr<framework::ReadMarkableItem> readMarkableItem() const { return readMarkableItem_.lock(); }
    int64_t maximumDuration() const { return maximumDuration_; }
    void setMaximumDuration(int64_t seconds) { maximumDuration_ = seconds; }

    QPushButton* playPauseButton() const { return playPauseButton_; }
    QLabel* startTimeLabel() const { return startTimeLabel_; }
    QLabel* endTimeLabel() const { return endTimeLabel_; }
    QSlider* playerSlider() const { return playerSlider_; }
    AudioPlayer* audioPlayer() const { return audioPlayer_.get(); }
    bool hasReloadTimer() const { return reloadTimer_.isActive(); }

    void playPauseButtonDidPress();
    void handleSliderChange();
    void audioPlayerDidFinishPlaying(bool successfully);
    // Stops playback and the progress timer (the list does it for rows it
    // leaves on screen when it goes away).
    void stopPlayback();
    void updateProgress();

    // Whole seconds as "m:ss".
    static QString timeText(int64_t seconds);
    // A duration in seconds as whole seconds: the fraction dropped, NaN,
    // infinite or negative as 0, at most INT32_MAX.
    static int64_t wholeSeconds(double seconds);

private:
    void togglePlayback();
    void startReloadTimer();
    void updateButtonTitle();
    void setSliderValue(int value);

    std::optional<std::vector<std::uint8_t>> audioData_;
    std::weak_ptr<framework::ReadMarkableItem> readMarkableItem_;
    platform::Cancellable reloadTimer_;
    std::unique_ptr<AudioPlayer> audioPlayer_;
    QPushButton* playPauseButton_;
    QLabel* endTimeLabel_;
    QLabel* startTimeLabel_;
    QSlider* playerSlider_;
    int64_t maximumDuration_ = 0;
    bool settingSlider_ = false;
    // Tells a finish report of a dropped player from one of the current.
    std::shared_ptr<int> playerGeneration_ = std::make_shared<int>(0);
};

}  // namespace app
