#pragma once
// The newest pictures of a folder, the desktop's photo library: image files
// (by extension) directly in the folder and in its subfolders (up to three
// levels, links not followed), newest first by birth time where the file
// system records it, else by modification time. An unreadable folder holds
// no pictures. Any thread; it reads the disk, so not on the main thread.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace app {

class PictureFolder {
public:
    static constexpr std::size_t kFetchLimit = 150;

    // The user's picture folder (XDG_PICTURES_DIR, else ~/Pictures).
    static std::filesystem::path standardFolder();
    static std::vector<std::filesystem::path> newestPictures(const std::filesystem::path& folder,
                                                             std::size_t limit = kFetchLimit);
    // True for the extensions of the picture formats the grid shows.
    static bool isPictureName(const std::filesystem::path& file);
};

}  // namespace app
