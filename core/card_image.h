// Whole-file read and in-place write of a memory-card image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace rokan {

// The whole image file; index 0 is the file's first byte. No container
// header is interpreted: bytes are taken as they lie in the file.
using CardImage = std::vector<std::uint8_t>;

// Reads the regular file at path (links followed) to the length it had when
// it was first asked. Directories, FIFOs, sockets and devices fail at once
// without blocking; an empty file fails; a file that shrinks meanwhile fails
// with ShortRead, one that grows is read to the first length; a file too
// large for the memory the process may take fails with OutOfMemory.
[[nodiscard]] Result<CardImage> readImage(const std::filesystem::path& path);

// Overwrites the existing regular file at path from offset 0 with image,
// without truncating it (bytes beyond image.size() stay), and flushes it to
// stable storage. A short write, failed flush or failed close is a failure;
// so is a write past the process's file size limit, which does not end the
// process.
[[nodiscard]] Status writeImage(const std::filesystem::path& path, const CardImage& image);

// An exclusive advisory lock on a file, held while the object lives. Two
// saves of this program never interleave: the second waits for the first.
// Programs that take no lock (an emulator writing its card) are not held
// back by it.
class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    friend Result<FileLock> lockExclusive(const std::filesystem::path& path);
    int fd_ = -1;
};

// Waits for the exclusive lock on the regular file at path. When the file
// is replaced while waiting (another program renamed a new one over it),
// the lock is taken on the file that now stands at path.
[[nodiscard]] Result<FileLock> lockExclusive(const std::filesystem::path& path);

}  // namespace rokan
