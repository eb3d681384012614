#pragma once
// A tmpfs of a few pages mounted on a fresh folder, for tests of what the
// program does when its file system fills up. Mounting needs root (the CI
// runs tests as root); elsewhere mounted() is false and the test skips.
// fill() takes every free byte with one file, release() removes it again.

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "calvoria-tmpfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return root_; }

    std::size_t freeBytes() const {
        struct statvfs info {};
        if (::statvfs(root_.c_str(), &info) != 0) return 0;
        return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    }
    // Writes a filler file until the file system refuses more, leaving
    // `leave` bytes free (rounded down to pages by tmpfs).
    void fill(std::size_t leave = 0) {
        std::ofstream out(filler(), std::ios::binary | std::ios::app);
        const std::vector<char> page(4096, 'f');
        while (freeBytes() > leave + page.size() - 1 && out.write(page.data(), page.size())) out.flush();
    }
    void release() {
        std::error_code ec;
        std::filesystem::remove(filler(), ec);
    }

private:
    std::filesystem::path filler() const { return root_ / "filler"; }
    std::filesystem::path root_;
    bool mounted_ = false;
};

}  // namespace testsupport
