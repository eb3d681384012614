#pragma once
// Qt's image reader and writer load every image-format plugin the first
// time a picture is encoded or its format is guessed, which the first
// window's own pictures do. Loading them on a pool thread while the window
// is built takes that load off the main thread.

namespace uikit {

// Starts loading the plugins on the global queue; returns at once. With a
// QApplication, after it was made.
void loadImageFormatPluginsSoon();

}  // namespace uikit
