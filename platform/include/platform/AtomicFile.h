#pragma once
// Small private files replaced whole: caches and state files that hold the
// user's data, readable by the owner only.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes the bytes to a private (0600) temporary file next to `file`, syncs
// it, renames it over `file` and syncs the folder, so that a crash leaves
// either the old file or the whole new one. 0 or an errno value.
int writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The same replacement for a text made piece by piece: the pieces go to the
// temporary file through a small buffer, so a long text is never held
// whole. Nothing replaces `file` until commit(); a writer dropped without a
// successful commit removes its temporary file. One thread at a time.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path file);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // After the first failure the pieces are dropped; commit() reports it.
    void append(std::string_view bytes);
    // Writes what is buffered, syncs, renames over the file and syncs the
    // folder. 0 or the errno value of the first failure.
    int commit();

private:
    void flush();
    void writeAll(std::string_view bytes);

    std::filesystem::path file_;
    std::string temporary_;
    std::string buffer_;
    int fd_ = -1;
    int error_ = 0;
    bool done_ = false;
};

// fsync of a folder, making renames in it durable. 0 or an errno value.
int syncFolder(const std::filesystem::path& folder);

}  // namespace platform
