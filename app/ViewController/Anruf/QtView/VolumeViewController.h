#pragma once
// The call's two levels as sliders: playback (what the user hears, 0.1 to
// 6) above the microphone (what the other side hears, 0.1 to 4); 1 leaves
// the sound unchanged. The levels belong to the audio session manager,
// which applies them on the SIP side and remembers them per route:
// - a slider applies its level when the user lets go of it (or moves it by
//   key or a click on its groove), not while dragging;
// - the sliders show the manager's levels for the current route when the
//   view is made and after every route change while it exists;
// - off the desktop the sliders have end images and a track colour by
//   level: the list text colour up to 1.2, yellow up to 2.0, red above.
// Main thread; the manager carries the levels over to the SIP worker.

#include <QColor>
#include <QSlider>
#include <QWidget>

#include <memory>

#include "platform/Cancellable.h"

namespace sip {
class AudioSessionManager;
}

namespace app {

class VolumeViewController : public QWidget {
    Q_OBJECT
public:
    // Slider steps per level unit.
    static constexpr int kScale = 100;
    static constexpr float kOutputMaximum = 6.0f;
    static constexpr float kInputMaximum = 4.0f;
    static constexpr float kMinimum = 0.1f;

    // `audio` none: the SIP layer's shared manager.
    explicit VolumeViewController(std::shared_ptr<sip::AudioSessionManager> audio = {}, bool desktop = true,
                                  QWidget* parent = nullptr);
    ~VolumeViewController() override;

    QSlider* outputSlider() const { return output_; }
    QSlider* inputSlider() const { return input_; }
    // The track colour of a level (the theme read now); not a number reads red.
    static QColor trackColor(float level);
    // The route changed: the sliders follow at the next main-queue turn.
    void updateUI();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSlider* makeSlider(float maximum, bool output);
    QWidget* withEndImages(QSlider* slider, const QImage& minimum, const QImage& maximum);
    void apply(bool output);
    void refreshSliders();
    void refreshTrackColors();
    void setTrack(QSlider* slider, float level);

    std::shared_ptr<sip::AudioSessionManager> audio_;
    bool desktop_;
    QSlider* output_;
    QSlider* input_;
    bool refreshing_ = false;
    platform::Cancellable routeChanges_;
};

}  // namespace app
