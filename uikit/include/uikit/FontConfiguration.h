#pragma once
// The first text Qt lays out has it read the system's font configuration
// (its files parsed, the font caches loaded), a few milliseconds on the
// main thread before the first window. Reading it on a pool thread while
// the program starts leaves Qt a configuration that is ready.

namespace uikit {

// Starts reading the font configuration on the global queue; returns at
// once. Any thread; before or after the QApplication is made.
void loadFontConfigurationSoon();

}  // namespace uikit
