#include "core/card_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace rokan {
namespace {

// Reads go through a small buffer appended to a reserved vector: a vector
// sized up front would be zero-filled first, a full extra pass over a large
// image for nothing.
constexpr std::size_t kReadChunk = 256 * 1024;

// How often a save that waits for the lock tries again.
constexpr std::chrono::milliseconds kLockPoll{20};

// Reads and writes at explicit offsets stay within what off_t can address.
constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(INT64_MAX);

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

Failure openFailure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return Failure::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return Failure::AccessDenied;
        case ENXIO:  // a socket, or a FIFO without a reader, opened for writing
        case EISDIR:
            return Failure::NotRegularFile;
        default:
            return Failure::OpenFailed;
    }
}

int systemOpen(const char* path, int flags) {
    return ::open(path, flags);
}

// O_NONBLOCK: opening a FIFO or a device must not wait for a peer; the
// descriptor is refused right after unless it is a regular file.
Result<std::size_t> openRegular(const std::filesystem::path& path, int flags, FileDescriptor& out,
                                const std::function<int(const char*, int)>& openCall = systemOpen) {
    FileDescriptor fd(openCall(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        return openFailure(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return Failure::OpenFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        return Failure::NotRegularFile;
    }
    out.reset(fd.release());
    return static_cast<std::size_t>(info.st_size);
}

// A write past the file size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose
// default action ends the process half-way through a save. While this lives
// the signal is blocked on the calling thread, so such a write fails with
// EFBIG instead; the signal it left pending is taken back before the old
// mask returns.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGXFSZ);
        held_ = pthread_sigmask(SIG_BLOCK, &set_, &previous_) == 0 &&
                sigismember(&previous_, SIGXFSZ) == 0;
    }
    ~FileSizeSignalHeld() {
        if (!held_) {
            return;  // blocked by someone else already: theirs to handle
        }
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
            const timespec now{};
            while (sigtimedwait(&set_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t set_{};
    sigset_t previous_{};
    bool held_ = false;
};

// Errors of a file system that keeps no locks at all (some network shares).
bool fileSystemKeepsNoLocks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// Whether path names the file open at fd (the same device and inode).
bool namesTheSameFile(const std::filesystem::path& path, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Result<std::size_t> fileLength(const std::filesystem::path& path) {
    FileDescriptor fd(-1);
    auto length = openRegular(path, O_RDONLY, fd);
    if (length && !fd.close()) {
        return Failure::OpenFailed;
    }
    return length;
}

}  // namespace

SaveCalls systemSaveCalls() {
    SaveCalls calls;
    calls.open = systemOpen;
    calls.lock = [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); };
    calls.recordLock = [](int fd) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, as it grows too
        return ::fcntl(fd, F_OFD_SETLK, &whole);
    };
    calls.pwrite = [](int fd, const void* bytes, std::size_t size, std::uint64_t offset) -> long {
        return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    };
    calls.fsync = [](int fd) { return ::fsync(fd); };
    return calls;
}

SaveCalls& saveCalls() {
    static SaveCalls calls = systemSaveCalls();
    return calls;
}

void resetSaveCalls() {
    saveCalls() = systemSaveCalls();
}

Result<CardImage> readImage(const std::filesystem::path& path) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    const auto length = fileLength(path);
    if (!length) {
        return length.failure();
    }
    if (*length == 0) {
        return Failure::EmptyFile;
    }
    FileDescriptor fd(-1);
    if (auto reopened = openRegular(path, O_RDONLY, fd); !reopened) {
        return reopened.failure();
    }
    CardImage image;
    std::unique_ptr<std::uint8_t[]> chunk;
    const std::size_t chunkSize = std::min(kReadChunk, *length);
    try {
        image.reserve(*length);
        chunk.reset(new std::uint8_t[chunkSize]);
    } catch (const std::bad_alloc&) {
        return Failure::OutOfMemory;
    } catch (const std::length_error&) {
        return Failure::OutOfMemory;
    }
    while (image.size() < *length) {
        const std::size_t want = std::min(chunkSize, *length - image.size());
        const ssize_t got = ::read(fd.get(), chunk.get(), want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return Failure::ShortRead;  // an error, or the file shrank
        }
        image.insert(image.end(), chunk.get(), chunk.get() + got);
    }
    if (!fd.close()) {
        return Failure::ShortRead;
    }
    return image;
}

ReadCalls systemReadCalls() {
    ReadCalls calls;
    calls.pread = [](int fd, void* bytes, std::size_t size, std::uint64_t offset) -> long {
        return ::pread(fd, bytes, size, static_cast<off_t>(offset));
    };
    return calls;
}

ReadCalls& readCalls() {
    // Never destroyed: a read the program's end abandoned may still be
    // running while the process exits.
    static ReadCalls& calls = *new ReadCalls(systemReadCalls());
    return calls;
}

void resetReadCalls() {
    readCalls() = systemReadCalls();
}

Result<ImageFile> ImageFile::open(const std::filesystem::path& path) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    FileDescriptor fd(-1);
    const auto length = openRegular(path, O_RDONLY, fd);
    if (!length) {
        return length.failure();
    }
    if (*length == 0) {
        return Failure::EmptyFile;
    }
    // Read from start to end, mostly: the system may read ahead further.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return ImageFile(fd.release(), *length);
}

ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), length_(other.length_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        length_ = other.length_;
    }
    return *this;
}

ImageFile::~ImageFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Status ImageFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    int interrupted = 0;
    const auto& pread = readCalls().pread;
    while (done < out.size()) {
        if (offset + done > kLargestOffset) {
            return Failure::ShortRead;
        }
        const long got = pread(fd_, out.data() + done, out.size() - done, offset + done);
        if (got < 0 && errno == EINTR && ++interrupted < kInterruptedRetries) {
            continue;
        }
        if (got <= 0) {
            return Failure::ShortRead;  // an error, or the file ends here
        }
        done += static_cast<std::size_t>(got);
    }
    return Done{};
}

SaveFile::SaveFile(SaveFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SaveFile& SaveFile::operator=(SaveFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);  // closing the last descriptor releases the lock
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SaveFile::~SaveFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Status SaveFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    int interrupted = 0;
    while (done < out.size()) {
        if (offset + done > kLargestOffset) {
            return Failure::ShortRead;
        }
        const ssize_t got =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR && ++interrupted < kInterruptedRetries) {
            continue;
        }
        if (got <= 0) {
            return Failure::ShortRead;  // an error, or the file ends here
        }
        done += static_cast<std::size_t>(got);
    }
    return Done{};
}

Status SaveFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                         std::size_t* written) const {
    const FileSizeSignalHeld sizeLimitIsAFailure;
    return put(offset, bytes, written);
}

Status SaveFile::writePieces(std::span<const Piece> pieces, std::size_t* whole,
                             std::size_t* partly) const {
    const FileSizeSignalHeld sizeLimitIsAFailure;
    std::size_t done = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (whole != nullptr) {
            *whole = k;
        }
        if (Status s = put(pieces[k].offset, pieces[k].bytes, &done); !s) {
            if (partly != nullptr) {
                *partly = done;
            }
            return s;
        }
    }
    if (whole != nullptr) {
        *whole = pieces.size();
    }
    if (partly != nullptr) {
        *partly = 0;
    }
    return Done{};
}

Status SaveFile::put(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                     std::size_t* written) const {
    const SaveCalls& calls = saveCalls();
    std::size_t done = 0;
    if (written != nullptr) {
        *written = 0;
    }
    // The bytes are patched inside the file, never past its end: a file
    // that another program has shortened since it was read (a new card
    // written over it) no longer holds this record, and a write there would
    // lengthen it. The length is asked just before the write, and again
    // after it for a change while it ran.
    struct stat before {};
    if (::fstat(fd_, &before) != 0) {
        return Failure::WriteFailed;
    }
    if (before.st_size < 0 || offset + bytes.size() > static_cast<std::uint64_t>(before.st_size)) {
        return Failure::RecordChanged;
    }
    int interrupted = 0;
    while (done < bytes.size()) {
        if (offset + done > kLargestOffset) {
            return Failure::WriteFailed;
        }
        const long put = calls.pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + done);
        if (put < 0 && errno == EINTR && ++interrupted < kInterruptedRetries) {
            continue;
        }
        if (put <= 0) {
            return Failure::WriteFailed;
        }
        done += static_cast<std::size_t>(put);
        if (written != nullptr) {
            *written = done;
        }
    }
    struct stat after {};
    if (::fstat(fd_, &after) != 0 || after.st_size != before.st_size) {
        return Failure::RecordChanged;
    }
    return Done{};
}

Status SaveFile::sync() const {
    // "Saved" must mean on the medium, not only in the page cache.
    const SaveCalls& calls = saveCalls();
    for (int interrupted = 0; interrupted < kInterruptedRetries; ++interrupted) {
        if (calls.fsync(fd_) == 0) {
            return Done{};
        }
        if (errno != EINTR) {
            break;
        }
    }
    return Failure::WriteFailed;
}

Status SaveFile::stillAt(const std::filesystem::path& path) const {
    return namesTheSameFile(path, fd_) ? Status(Done{}) : Status(Failure::Replaced);
}

namespace {

enum class Locking { Held, Replaced, Busy, Failed };

// One try at the lock: taken, held by another (or the call was interrupted:
// try again later), or not kept by this file system.
enum class Try { Taken, Later, Unsupported, Failed };

Try tryLock(const std::function<int(int)>& call, int fd) {
    if (call(fd) == 0) {
        return Try::Taken;
    }
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN || error == EACCES || error == EINTR) {
        return Try::Later;
    }
    return fileSystemKeepsNoLocks(error) ? Try::Unsupported : Try::Failed;
}

// Takes the exclusive locks on fd, trying again until giveUp, as long as
// path still names the file open at fd: the lock is only worth anything on
// the file the path names now, and another program may rename a new file
// over it at any time, also while this one waits for the old file's holder.
// Two locks, as Linux keeps two kinds that know nothing of each other: the
// whole-file flock, which other programs' flock sees, then the record lock
// on the whole file, which their fcntl and lockf locks see. A file system
// that keeps no locks of a kind is saved to without that one (one that
// keeps neither, guarded by the record check alone); one that keeps flock
// but fails the record lock otherwise is saved to under the flock, as
// before there was a record lock.
template <typename Wait>
Locking lockWhileAtPath(int fd, const std::filesystem::path& path,
                        std::chrono::steady_clock::time_point giveUp, const Wait& waitABit) {
    const SaveCalls& calls = saveCalls();
    bool flockHeld = false;
    for (const std::function<int(int)>* call : {&calls.lock, &calls.recordLock}) {
        for (;;) {
            const Try tried = tryLock(*call, fd);
            if (tried == Try::Taken) {
                flockHeld = flockHeld || call == &calls.lock;
                break;
            }
            if (tried == Try::Unsupported) {
                break;
            }
            if (tried == Try::Failed) {
                if (flockHeld) {
                    break;
                }
                return Locking::Failed;
            }
            // Held by another, or interrupted: both wait, and both end at
            // giveUp or when the caller stops waiting.
            if (std::chrono::steady_clock::now() >= giveUp || !waitABit()) {
                return Locking::Busy;
            }
            if (!namesTheSameFile(path, fd)) {
                return Locking::Replaced;
            }
        }
    }
    return namesTheSameFile(path, fd) ? Locking::Held : Locking::Replaced;
}

}  // namespace

Result<SaveFile> openForSave(const std::filesystem::path& path, std::chrono::milliseconds bound,
                             const WaitHook& whileWaiting) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    const auto waitABit = [&whileWaiting] {
        if (whileWaiting && !whileWaiting()) {
            return false;
        }
        std::this_thread::sleep_for(kLockPoll);
        return true;
    };
    for (;;) {
        // Read and write through the descriptor that holds the lock: on NFS
        // an exclusive flock needs the file open for writing, and on SMB a
        // locked file refuses reads and writes through other descriptors.
        FileDescriptor fd(-1);
        if (auto opened = openRegular(path, O_RDWR, fd, saveCalls().open); !opened) {
            return opened.failure();
        }
        switch (lockWhileAtPath(fd.get(), path, giveUp, waitABit)) {
            case Locking::Held:
                return SaveFile(fd.release());
            case Locking::Busy:
                return Failure::Busy;
            case Locking::Failed:
                return Failure::OpenFailed;
            case Locking::Replaced:
                break;  // take the file that stands at the path now
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return Failure::Busy;
        }
    }
}

}  // namespace rokan
