#pragma once
// A private temporary folder, removed with everything in it when the object
// goes away, unless the environment variable CALVORIA_KEEP_TEST_DIRS is set
// (to a non-empty value) so a failed run can be inspected afterwards.

#include <filesystem>
#include <string_view>

#include "testsupport/Result.h"

namespace testsupport {

inline constexpr const char* kKeepTestDirsEnv = "CALVORIA_KEEP_TEST_DIRS";

class TempDir {
public:
    // Creates a fresh folder (mode 0700) under $TMPDIR (else /tmp), named
    // "calvoria-<label>-XXXXXX". The label must be a plain name.
    static Result<TempDir> create(std::string_view label = "test");
    // The same under /dev/shm where this user may write there and it has
    // 1 GiB free (a memory file system, on which a store's syncs do not
    // wait for a disk), else as create(). For stores a test throws away and whose writes it does
    // not measure against a disk: on a busy machine each commit's sync of
    // a store on disk waited tens of milliseconds.
    static Result<TempDir> createInMemory(std::string_view label = "test");

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // path() / name
    std::filesystem::path file(std::string_view name) const;

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    static Result<TempDir> createUnder(const std::filesystem::path& base, std::string_view label);
    void removeNow() noexcept;

    std::filesystem::path path_;
};

// Writes text to a file (created or truncated) with the given mode.
Status writeTextFile(const std::filesystem::path& file, std::string_view text, unsigned mode = 0600);
// The whole file as text; empty when it cannot be read.
std::string readTextFile(const std::filesystem::path& file);
// The last `lines` lines of a file, for failure messages.
std::string tailOfFile(const std::filesystem::path& file, std::size_t lines = 30);

}  // namespace testsupport
