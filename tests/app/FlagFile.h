#pragma once
// A flag file between a driver inside the program and its test: written
// aside and renamed, so that whoever sees the file sees its whole text (a
// test that waits for the file and then reads it would otherwise read it
// empty while the driver is still writing).

#include <filesystem>
#include <fstream>
#include <string>

namespace apptest {

inline void writeFlagFile(const std::filesystem::path& file, const std::string& text = {}) {
    auto aside = file;
    aside.replace_filename("." + file.filename().string());
    std::ofstream(aside) << text;
    std::filesystem::rename(aside, file);
}

}  // namespace apptest
