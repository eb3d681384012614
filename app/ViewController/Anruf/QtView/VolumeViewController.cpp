/*
 * Shows two volume levels as sliders and carries changes between them and the audio session
 * manager. A user's move goes through apply() to the manager, and a route change comes back
 * through updateUI() and refreshSliders(). The refreshing_ flag separates the two directions, so
 * showing a level does not apply it again. Work on the manager's side is posted to the main queue
 * and tied to the view's lifetime.
 */
#include "app/ViewController/Anruf/QtView/VolumeViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "app/Views/WidgetLifetime.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "pjsipkit/media/AudioSessionManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// The theme is read at the moment of the call, and a colour is chosen by passing the Theme method
// that returns it. A current theme must exist, as the result is dereferenced directly.
QColor volumeColor(framework::Color (framework::Theme::*member)() const) {
    return uikit::toQColor(((*framework::ThemeManager::shared().current()).*member)());
}

int volumeSteps(float level) {
    // Rounding a NaN or an infinity to an integer has no usable result, so such a level becomes 0,
    // which the slider then raises to its minimum.
    if (!std::isfinite(level)) return 0;
    // Rounding matters: 1.15 as a float times 100 is slightly below 115 and would be cut to 114.
    return static_cast<int>(std::lround(static_cast<double>(level) * VolumeViewController::kScale));
}

float sliderLevel(const QSlider* slider) { return static_cast<float>(slider->value()) / VolumeViewController::kScale; }

}  // namespace

VolumeViewController::VolumeViewController(std::shared_ptr<sip::AudioSessionManager> audio, bool desktop, QWidget* parent)
    : QWidget(parent), audio_(audio ? std::move(audio) : sip::AudioSessionManager::shared()), desktop_(desktop) {
    setObjectName(QStringLiteral("VolumeViewController"));
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, volumeColor(&framework::Theme::defaultBackgroundColor));
    setPalette(colors);
    setMinimumSize(300, 130);

    output_ = makeSlider(kOutputMaximum, true);
    output_->setObjectName(QStringLiteral("volumeOutputView"));
    input_ = makeSlider(kInputMaximum, false);
    input_->setObjectName(QStringLiteral("volumeInputView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->addStretch();
    column->addWidget(withEndImages(output_, framework::Asset::vlSpeakerMute44h.image(),
                                    framework::Asset::vlSpeakerUp44h.image()));
    column->addWidget(withEndImages(input_, framework::Asset::vlMuteOn44h.image(), framework::Asset::vlMuteOff44h.image()));
    column->addStretch();

    // Until this queued turn runs, both sliders stand at their minimum; the manager's levels
    // arrive with refreshSliders().
    platform::MainQueue::async(whileWidgetLives(this, [](VolumeViewController& view) {
        view.refreshTrackColors();
        view.refreshSliders();
    }));
}

VolumeViewController::~VolumeViewController() = default;

QSlider* VolumeViewController::makeSlider(float maximum, bool output) {
    auto* slider = new QSlider(Qt::Horizontal);
    // Setting the range lifts the new slider's value from 0 to 10 steps, the minimum. The signals
    // are connected further down, so this move does not reach the manager.
    slider->setRange(volumeSteps(kMinimum), volumeSteps(maximum));
    slider->setFixedHeight(60);
    QPalette colors = slider->palette();
    colors.setColor(QPalette::Button, volumeColor(&framework::Theme::defaultBackgroundTextColor));
    slider->setPalette(colors);
    // A level is applied once the user lets go; a key or a click on the
    // groove moves the slider without a drag and applies at once.
    connect(slider, &QSlider::sliderReleased, this, [this, output] { apply(output); });
    // During a drag the value changes many times while the slider is down; those changes are
    // passed over and sliderReleased applies the last one.
    connect(slider, &QSlider::valueChanged, this, [this, slider, output] {
        if (!refreshing_ && !slider->isSliderDown()) apply(output);
    });
    return slider;
}

QWidget* VolumeViewController::withEndImages(QSlider* slider, const QImage& minimum, const QImage& maximum) {
    // The desktop gets the bare slider; setTrack() leaves its track colour alone as well.
    if (desktop_) return slider;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor tint = volumeColor(&framework::Theme::defaultBackgroundTextColor);
    auto endImage = [&](const QImage& image, const char* name) {
        auto* label = new QLabel(row);
        label->setObjectName(QString::fromLatin1(name));
        // The image is tinted at full size and then scaled to fit 20 by 20, with its aspect ratio
        // kept.
        label->setPixmap(QPixmap::fromImage(
            framework::maskWithColor(image, tint).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return label;
    };
    layout->addWidget(endImage(minimum, "minimumImage"));
    layout->addWidget(slider, 1);
    layout->addWidget(endImage(maximum, "maximumImage"));
    return row;
}

void VolumeViewController::apply(bool output) {
    // The value is read now and travels with the queued call, so a later move of the slider cannot
    // alter what this one applies.
    const float value = sliderLevel(output ? output_ : input_);
    platform::MainQueue::async(whileWidgetLives(this, [output, value](VolumeViewController& view) {
        if (output)
            view.audio_->adjustSpeakerVolume(value);
        else
            view.audio_->adjustMicVolume(value);
        // The colours are read back from the manager, so they are refreshed one queue turn after
        // the level was handed over.
        platform::MainQueue::async(
            whileWidgetLives(&view, [](VolumeViewController& shown) { shown.refreshTrackColors(); }));
    }));
}

void VolumeViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // One observation per view, however often it appears.
    auto update = whileWidgetLives(this, [](VolumeViewController& view) { view.updateUI(); });
    // Assigning to routeChanges_ replaces the observation from an earlier show. The block itself
    // just queues the update, so the widgets are touched from the main queue.
    routeChanges_ = platform::NotificationCenter::defaultCenter().addObserver(
        sip::AudioSessionManager::kRouteChangeNotification,
        [update](const platform::Notification&) { platform::MainQueue::async(update); });
}

void VolumeViewController::updateUI() {
    platform::MainQueue::async(whileWidgetLives(this, [](VolumeViewController& view) { view.refreshSliders(); }));
}

void VolumeViewController::refreshSliders() {
    const float speaker = audio_->speakerVolumeForCurrentRoute();
    const float mic = audio_->micVolumeForCurrentRoute();
    // setValue() emits valueChanged at once. Without the flag that would apply the shown level
    // back to the manager, rounded to whole steps and clamped to the slider's range.
    refreshing_ = true;
    output_->setValue(volumeSteps(speaker));
    input_->setValue(volumeSteps(mic));
    refreshing_ = false;
    // The track takes the manager's own level, not the slider's: a speaker level of 7 would stop
    // the slider at 600 steps but is still coloured as 7.
    setTrack(output_, speaker);
    setTrack(input_, mic);
}

void VolumeViewController::refreshTrackColors() {
    setTrack(output_, audio_->speakerVolumeForCurrentRoute());
    setTrack(input_, audio_->micVolumeForCurrentRoute());
}

void VolumeViewController::setTrack(QSlider* slider, float value) {
    if (desktop_) return;
    QPalette colors = slider->palette();
    colors.setColor(QPalette::Highlight, trackColor(value));
    slider->setPalette(colors);
}

QColor VolumeViewController::trackColor(float value) {
    // Both limits are inclusive: 120 steps give 1.2 and keep the text colour, 121 steps turn
    // yellow, 201 steps turn red. A NaN fails both comparisons and falls through to red.
    if (value <= 1.2f) return volumeColor(&framework::Theme::defaultBackgroundTextColor);
    if (value <= 2.0f) return volumeColor(&framework::Theme::quorvinYellow);
    return uikit::toQColor(framework::SystemColors::red());
}

}  // namespace app
