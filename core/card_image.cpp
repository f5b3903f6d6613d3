#include "core/card_image.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    image.reserve(*length);
    const std::size_t chunkSize = std::min(kReadChunk, *length);
    const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[chunkSize]);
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
    CardImage image(static_cast<std::size_t>(length));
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

#endif

}  // namespace rokan
