#pragma once
// The progress slider of a voice bubble: a QSlider (its range, value,
// dragging and keys as Qt's) that draws its groove, the part played and
// its handle itself, in the palette's colours. The style's slider keeps
// pixmaps of each slider it draws in the process's pixmap cache, keyed by
// the slider's palette, which every cell resolves anew: a list of voice
// bubbles left a set of them for every cell it ever drew. This one keeps
// nothing beyond the widget. Main thread.

#include <QSlider>

namespace app {

class VoiceProgressSlider : public QSlider {
    Q_OBJECT
public:
    explicit VoiceProgressSlider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
