#include "core/card_image.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace rokan {
namespace {

// Reads go through a small buffer appended to a reserved vector: a vector
// sized up front would be zero-filled first, a full extra pass over a large
// image for nothing.
constexpr std::size_t kReadChunk = 256 * 1024;

#if !defined(_WIN32)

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
    return (error == ENOENT || error == ENOTDIR) ? Failure::NotFound : Failure::OpenFailed;
}

// O_NONBLOCK: opening a FIFO or a device must not wait for a peer; the
// descriptor is refused right after unless it is a regular file.
Result<std::size_t> openRegular(const std::filesystem::path& path, int flags, FileDescriptor& out) {
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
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

Result<std::size_t> fileLength(const std::filesystem::path& path) {
    FileDescriptor fd(-1);
    auto length = openRegular(path, O_RDONLY, fd);
    if (length && !fd.close()) {
        return Failure::OpenFailed;
    }
    return length;
}

#endif

}  // namespace

#if !defined(_WIN32)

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

Status writeImage(const std::filesystem::path& path, const CardImage& image) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    FileDescriptor fd(-1);
    if (auto opened = openRegular(path, O_WRONLY, fd); !opened) {
        return opened.failure();
    }
    const FileSizeSignalHeld sizeLimitIsAFailure;
    std::size_t written = 0;
    while (written < image.size()) {
        const ssize_t put = ::write(fd.get(), image.data() + written, image.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return Failure::WriteFailed;
        }
        written += static_cast<std::size_t>(put);
    }
    // "Saved" must mean on the medium, not only in the page cache.
    if (::fsync(fd.get()) != 0) {
        return Failure::WriteFailed;
    }
    if (!fd.close()) {
        return Failure::WriteFailed;
    }
    return Done{};
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);  // closing the last descriptor releases the lock
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Result<FileLock> lockExclusive(const std::filesystem::path& path) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    // flock, not fcntl: an fcntl lock would go with the first close of any
    // descriptor of the file, and the read and the write open their own.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FileDescriptor fd(-1);
        if (auto opened = openRegular(path, O_RDONLY, fd); !opened) {
            return opened.failure();
        }
        int locked;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            return Failure::OpenFailed;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) != 0) {
            return Failure::OpenFailed;
        }
        if (::stat(path.c_str(), &named) != 0) {
            return openFailure(errno);
        }
        if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            FileLock lock;
            lock.fd_ = fd.release();
            return lock;
        }
        // Replaced while waiting: lock the file that stands there now.
    }
    return Failure::OpenFailed;
}

#else  // Portable path for systems without POSIX file calls.

Result<CardImage> readImage(const std::filesystem::path& path) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return Failure::NotFound;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return Failure::NotRegularFile;
    }
    const auto length = std::filesystem::file_size(path, error);
    if (error) {
        return Failure::OpenFailed;
    }
    if (length == 0) {
        return Failure::EmptyFile;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Failure::OpenFailed;
    }
    CardImage image;
    try {
        image.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return Failure::OutOfMemory;
    } catch (const std::length_error&) {
        return Failure::OutOfMemory;
    }
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (in.gcount() != static_cast<std::streamsize>(image.size())) {
        return Failure::ShortRead;
    }
    return image;
}

Status writeImage(const std::filesystem::path& path, const CardImage& image) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return Failure::NotFound;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return Failure::NotRegularFile;
    }
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!out) {
        return Failure::OpenFailed;
    }
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.flush();
    if (!out) {
        return Failure::WriteFailed;
    }
    out.close();
    return out ? Status(Done{}) : Status(Failure::WriteFailed);
}

// No advisory lock here: the lock only stands for "taken".
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}
FileLock::~FileLock() = default;

Result<FileLock> lockExclusive(const std::filesystem::path& path) {
    if (path.empty()) {
        return Failure::EmptyPath;
    }
    return FileLock{};
}

#endif

}  // namespace rokan
