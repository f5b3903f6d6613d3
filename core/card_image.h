// Whole-file read and in-place write of a memory-card image.
#pragma once

#include <chrono>
#include <cstddef>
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

// The one system call a read of a card file in pieces makes, as the system
// offers it: pread(fd, bytes, size, offset). Tests put another in place (a
// read that takes its time, or waits for a cue) and put the system's back
// with resetReadCalls(). Returns what pread returns and sets errno as it
// does. Set only while no read runs.
struct ReadCalls {
    std::function<long(int fd, void* bytes, std::size_t size, std::uint64_t offset)> pread;
};
ReadCalls& readCalls();
void resetReadCalls();

// A card file open for reading, for work that takes only some of its bytes
// (a scan piece by piece, the editor's one record): nothing is read until
// asked for. Its length is the one it had when it was opened; a read past a
// shrunken end fails with ShortRead, bytes of a grown file beyond that
// length are never asked for. Closing it (destruction) is all the cleanup.
class ImageFile {
public:
    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    // Opens the regular file at path (links followed) for reading. Fails as
    // readImage does: EmptyPath, NotFound, NotRegularFile, AccessDenied,
    // OpenFailed, or EmptyFile for a file of length 0; a FIFO or device is
    // refused at once without blocking.
    [[nodiscard]] static Result<ImageFile> open(const std::filesystem::path& path);

    std::uint64_t length() const { return length_; }

    // Fills out from offset; ShortRead when the file ends first or the
    // system refuses the read.
    [[nodiscard]] Status readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    ImageFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
    int fd_ = -1;
    std::uint64_t length_ = 0;
};

// How long a save waits for another program that holds the card's lock
// before it gives up and writes nothing.
inline constexpr std::chrono::milliseconds kLockWaitBound{3000};

// Called again and again while a save waits for the lock, so the caller can
// keep its windows alive meanwhile. Returns whether to go on waiting: false
// ends the wait at once, as Busy, with nothing written (the program is
// ending).
using WaitHook = std::function<bool()>;

// The system calls a save makes, each as the system offers it. Tests put
// others in place (a sync that takes seconds, a lock call interrupted again
// and again, a write or open the system refuses) and put the system's back
// with resetSaveCalls(). Each returns what the system call returns and sets
// errno as it does. Set only while no save runs.
struct SaveCalls {
    std::function<int(const char* path, int flags)> open;
    // flock(fd, LOCK_EX | LOCK_NB).
    std::function<int(int fd)> lock;
    // An open-file-description write lock on the whole file, not waiting
    // (fcntl F_OFD_SETLK), which other programs' fcntl and lockf locks see.
    std::function<int(int fd)> recordLock;
    std::function<long(int fd, const void* bytes, std::size_t size, std::uint64_t offset)> pwrite;
    std::function<int(int fd)> fsync;
};
SaveCalls& saveCalls();
void resetSaveCalls();

// How often a save tries a call again that the system interrupted (EINTR)
// before it counts as failed; waiting for the lock is bounded by time
// instead.
inline constexpr int kInterruptedRetries = 100;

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
    // Puts bytes at offset, inside the file only. A short write, or one past
    // the process's file size limit (which does not end the process), is a
    // WriteFailed; then *done, if given, says how many of the bytes went
    // down before it. Bytes that would reach past the file's end (another
    // program shortened it) are not written: RecordChanged; so is a write
    // during which the file's length changed, with *done as written.
    [[nodiscard]] Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                 std::size_t* done = nullptr) const;
    // Writes each piece at its offset, one call right after the other so
    // that another program reading the file meanwhile has the least chance
    // to find some of them down and not others. Stops at the first refused
    // (WriteFailed, RecordChanged); then *whole, if given, says how many pieces went down
    // whole and *partly how many bytes of the next one.
    struct Piece {
        std::uint64_t offset;
        std::span<const std::uint8_t> bytes;
    };
    [[nodiscard]] Status writePieces(std::span<const Piece> pieces, std::size_t* whole = nullptr,
                                     std::size_t* partly = nullptr) const;
    // Flushes what was written to stable storage.
    [[nodiscard]] Status sync() const;
    // Whether path still names this file (the same device and inode): a file
    // renamed over it meanwhile took its place, and what went into this one
    // is no longer at the path. Replaced when not.
    [[nodiscard]] Status stillAt(const std::filesystem::path& path) const;

private:
    friend Result<SaveFile> openForSave(const std::filesystem::path& path,
                                        std::chrono::milliseconds bound,
                                        const WaitHook& whileWaiting);
    explicit SaveFile(int fd) : fd_(fd) {}
    Status put(std::uint64_t offset, std::span<const std::uint8_t> bytes, std::size_t* done) const;
    int fd_ = -1;
};

// Opens the regular file at path for a save and takes its exclusive lock,
// waiting at most bound for another holder (then Busy) and calling
// whileWaiting between tries (it may end the wait early, also as Busy); a
// lock call the system interrupts counts as a try. A file replaced at the path while it waits is let go and the one that
// stands there now is taken. Two saves of this program never interleave;
// programs that take no lock (an emulator writing its card) are not held
// back by it. Besides flock it takes an open-file-description record lock
// on the whole file (F_OFD_SETLK) on the same descriptor, so that a program
// holding an fcntl or lockf lock is waited for too; a lock the file system
// does not keep is gone without, and where it keeps neither the file is
// opened without a lock. Fails with NotFound, NotRegularFile, AccessDenied (no permission,
// read-only), OpenFailed (any other cause) or Busy.
[[nodiscard]] Result<SaveFile> openForSave(const std::filesystem::path& path,
                                           std::chrono::milliseconds bound = kLockWaitBound,
                                           const WaitHook& whileWaiting = {});

}  // namespace rokan
