#pragma once
// The call window's headset button: the headset image drawn as a template
// (its shape in the palette's button-text colour, fitted to the button with
// its aspect ratio kept). A click opens the audio-route selection in a
// pop-over below the button, 320 wide; a click while open closes it, and
// so does a click outside it. A new button starts closed. Main thread.

#include <QImage>
#include <QPointer>
#include <QToolButton>

#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"
#include "app/ViewController/Anruf/QtView/Mac/MacRoutSeletionView.h"

namespace uikit {
class Presentation;
}

namespace app {

class MacRoutSeletionView;

class MacRouteButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 320;

    explicit MacRouteButton(MacAudioSelectViewController::PluginSource plugin = {}, QWidget* parent = nullptr);

    bool isPresented() const { return isPresented_; }
    // The open pop-over and its selection view; null while closed.
    QWidget* popover() const;
    MacRoutSeletionView* selectionView() const { return selection_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggle();
    void setPresented(bool presented);

    MacAudioSelectViewController::PluginSource plugin_;
    bool isPresented_ = false;
    QImage tinted_;
    QPointer<uikit::Presentation> presentation_;
    QPointer<MacRoutSeletionView> selection_;
};

}  // namespace app
