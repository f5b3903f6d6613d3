// Whole-file read and in-place write of a memory-card image.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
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

// How long a save waits for another program that holds the card's lock
// before it gives up and writes nothing.
inline constexpr std::chrono::milliseconds kLockWaitBound{3000};

// Called again and again while a save waits for the lock, so the caller can
// keep its windows alive meanwhile.
using WaitHook = std::function<void()>;

// A card file opened for one save: one descriptor, open for reading and
// writing, that holds the exclusive advisory lock (flock) and was the file
// at the path when the lock was taken. Everything the save reads and writes
// goes through it, at explicit offsets; nothing truncates or grows the file.
// Closing it (destruction) releases the lock.
class SaveFile {
public:
    SaveFile(SaveFile&& other) noexcept;
    SaveFile& operator=(SaveFile&& other) noexcept;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile();

    // Fills out from offset; ShortRead when the file ends first.
    [[nodiscard]] Status readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Puts bytes at offset. A short write, or one past the process's file
    // size limit (which does not end the process), is a WriteFailed.
    [[nodiscard]] Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
    // Flushes what was written to stable storage.
    [[nodiscard]] Status sync() const;

private:
    friend Result<SaveFile> openForSave(const std::filesystem::path& path,
                                        std::chrono::milliseconds bound,
                                        const WaitHook& whileWaiting);
    explicit SaveFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Opens the regular file at path for a save and takes its exclusive lock,
// waiting at most bound for another holder (then Busy) and calling
// whileWaiting between tries. A file replaced at the path while it waits is
// let go and the one that stands there now is taken. Two saves of this
// program never interleave; programs that take no lock (an emulator writing
// its card) are not held back by it. On a file system that keeps no locks at
// all the file is opened without one.
[[nodiscard]] Result<SaveFile> openForSave(const std::filesystem::path& path,
                                           std::chrono::milliseconds bound = kLockWaitBound,
                                           const WaitHook& whileWaiting = {});

}  // namespace rokan
