#pragma once
// Facts read from a sound file without playing it. Only RIFF/WAVE files are
// understood (the program ships its tones as WAV). The header is read with
// bounded size: at most a few chunk headers before the data chunk.

#include <filesystem>
#include <optional>

namespace platform {

// The playing time in seconds; none when the file is missing, is no WAV
// file or its format chunk is unusable.
std::optional<double> soundFileDuration(const std::filesystem::path& file);

}  // namespace platform
