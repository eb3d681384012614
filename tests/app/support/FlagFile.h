#pragma once
// A flag file between a driver inside the program and its test: written
// aside and renamed, so that whoever sees the file sees its whole text (a
// test that waits for the file and then reads it would otherwise read it
// empty while the driver is still writing). And what a driver inside the
// program reads: a flag's text, the widget shown.

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace apptest {

// A write that fails (a full disk, which some tests make on purpose) leaves
// the flag with its last whole text: renamed, the failed copy would leave it
// empty.
inline void writeFlagFile(const std::filesystem::path& file, const std::string& text = {}) {
    auto aside = file;
    aside.replace_filename("." + file.filename().string());
    std::ofstream out(aside);
    out << text;
    out.close();
    std::error_code ignored;
    if (out) std::filesystem::rename(aside, file, ignored);
    else std::filesystem::remove(aside, ignored);
}

// The whole text of a flag file (empty when there is none).
inline std::string readFlagFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first visible widget of this type in the program, or null.
template <typename Screen>
Screen* shownWidget() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<Screen*>(widget); screen && screen->isVisible()) return screen;
    return nullptr;
}

}  // namespace apptest
