/*
 * Builds card images in memory (all zero, seeded random, or with a record planted at an offset),
 * moves them to and from disk, and on Unix starts child processes that write into or lock a file,
 * so tests can watch another program act on a card. plantRecord writes each byte through a bounds
 * check, so a record near an image's end is cut short rather than overrunning; writeSparseCard
 * builds on it. TempDir gives each test a fresh folder that its destructor removes.
 * AnotherProcessLocks keeps its child alive over a pipe: the constructor waits for the child's
 * "held" byte, and release() closes the pipe and reaps the child.
 */
#include "tests/fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace rokan::test {

CardImage zeroImage(std::size_t size) {
    return CardImage(size, 0);
}

CardImage randomImage(std::size_t size, std::uint32_t seed) {
    // mt19937 is fully specified by the standard, so one seed gives the same bytes on every run
    // and platform.
    std::mt19937 rng(seed);
    CardImage image(size);
    for (auto& b : image) {
        // Keeps the low 8 bits of each 32-bit draw.
        b = static_cast<std::uint8_t>(rng());
    }
    return image;
}

void plantRecord(CardImage& image, std::size_t start, const RecordFields& fields) {
    plantRecord(std::span<std::uint8_t>(image), start, fields);
}

void plantRecord(std::span<std::uint8_t> image, std::size_t start, const RecordFields& fields) {
    // Bytes at or past the image end are dropped. Example: start 131000 in a 131072-byte image
    // keeps the magic, the signature, character (25), mark (31) and scenario (55), but the save
    // count at 544 lands at 131544 and is skipped, as are all item fields.
    auto put = [&](std::size_t offset, std::uint8_t value) {
        if (start + offset < image.size()) {
            image[start + offset] = value;
        }
    };
    for (std::size_t i = 0; i < format::kMagic.size(); ++i) {
        put(format::kMagicAt + i, format::kMagic[i]);
    }
    for (std::size_t i = 0; i < format::kTitleSignature.size(); ++i) {
        put(format::kTitleSignatureAt + i, format::kTitleSignature[i]);
    }
    put(format::kCharacterAt, fields.character);
    put(format::kMarkAt, fields.mark);
    put(format::kScenarioAt, fields.scenario);
    put(format::kSaveCountAt, fields.saveCount);
    put(format::kCostumeAt, fields.costume);
    for (std::size_t k = 0; k < format::kHeldRows; ++k) {
        put(format::heldItemAt(k), fields.held[k].item);
        put(format::heldQuantityAt(k), fields.held[k].quantity);
    }
    put(format::kTopItemAt, fields.top.item);
    put(format::kTopQuantityAt, fields.top.quantity);
    for (std::size_t k = 0; k < format::kBoxSlots; ++k) {
        put(format::boxItemAt(k), fields.box[k].item);
        put(format::boxQuantityAt(k), fields.box[k].quantity);
    }
}

TempDir::TempDir() {
    // Seeded once per process, so successive TempDirs draw fresh names.
    static std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("rokan-test-" + std::to_string(rng()));
        // create_directory returns false when the name already exists, so a taken name is retried;
        // after 100 taken names the constructor throws.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, const CardImage& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so it is reported here too.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void replaceFile(const std::filesystem::path& path, const CardImage& bytes) {
    // The new file sits in the same folder, so the rename stays on one filesystem and swaps the
    // file into place in one step.
    const auto fresh = path.parent_path() / (path.filename().string() + ".new");
    writeFile(fresh, bytes);
    std::filesystem::rename(fresh, path);
}

void writeSparseCard(const std::filesystem::path& path, std::uint64_t size,
                     const std::vector<std::uint64_t>& starts) {
    // An empty file extended by resize_file reads as zeros without data written, which leaves
    // holes on filesystems that support them.
    writeFile(path, {});
    std::filesystem::resize_file(path, size);
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::uint64_t start : starts) {
        // 1730 bytes covers the whole record span up to box slot 63's quantity, planted with the
        // default fields.
        CardImage record = zeroImage(1730);
        plantRecord(record, 0);
        // A start beyond size writes past the end and grows the file.
        out.seekp(static_cast<std::streamoff>(start));
        out.write(reinterpret_cast<const char*>(record.data()),
                  static_cast<std::streamsize>(record.size()));
    }
    out.close();
    // Checked after close so that a failed final flush is also reported.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

CardImage readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // istreambuf_iterator copies raw bytes with no whitespace skipping.
    return CardImage(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(__unix__)

namespace {

int waitForChild(int pid) {
    int status = 0;
    // Retries only when a signal interrupted the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

void writeFromAnotherProcess(const std::filesystem::path& path, std::uint64_t offset,
                             const CardImage& bytes) {
    // The name is built before fork so the child needs no allocation.
    const std::string name = path.string();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start a writer process");
    }
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded process.
        const int fd = ::open(name.c_str(), O_WRONLY);
        // A short write counts as failure; the child exits 0 only when open, the full pwrite and
        // close all succeed.
        const bool ok =
            fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                           static_cast<ssize_t>(bytes.size());
        ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
    }
    const int status = waitForChild(pid);
    // A child killed by a signal counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the writer process failed on " + name);
    }
}

AnotherProcessLocks::AnotherProcessLocks(const std::filesystem::path& path, LockKind kind) {
    const std::string name = path.string();
    int ready[2];
    int letGo[2];
    // ready carries one byte from the child once it holds the lock; letGo stays open in the
    // parent, and closing it ends the child's wait.
    if (::pipe(ready) != 0 || ::pipe(letGo) != 0) {
        throw std::runtime_error("cannot make pipes");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start a locking process");
    }
    if (pid == 0) {
        ::close(ready[0]);
        ::close(letGo[1]);
        // A write lock of fcntl's needs the file open for writing.
        const int fd = ::open(name.c_str(), kind == LockKind::Flock ? O_RDONLY : O_RDWR);
        // Value-initialised l_start and l_len are zero, and a zero length reaches to the end of
        // the file, so the lock covers all of it.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // Every branch blocks, so the child waits while some other process holds a conflicting
        // lock.
        const bool taken = fd >= 0 && (kind == LockKind::Flock ? ::flock(fd, LOCK_EX) == 0
                                      : kind == LockKind::Posix
                                          ? ::fcntl(fd, F_SETLKW, &whole) == 0
                                          : ::fcntl(fd, F_OFD_SETLKW, &whole) == 0);
        // Exiting without writing closes ready[1], so the parent's read returns 0 instead of
        // hanging.
        if (!taken) {
            ::_exit(1);
        }
        const char held = 'x';
        (void)::write(ready[1], &held, 1);
        char ignored;
        // read returns 0 once the parent closes letGo[1].
        while (::read(letGo[0], &ignored, 1) > 0) {
        }
        ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(letGo[0]);
    // Stored before the check so release() can reap the child on failure.
    pid_ = pid;
    releaseFd_ = letGo[1];
    char held = 0;
    // Blocks until the child has locked or exited.
    const bool locked = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    if (!locked) {
        release();
        throw std::runtime_error("the locking process could not lock " + name);
    }
}

void AnotherProcessLocks::release() {
    // Each step runs once, so a second call, or the destructor after release(), does nothing.
    if (releaseFd_ >= 0) {
        ::close(releaseFd_);
        releaseFd_ = -1;
    }
    if (pid_ > 0) {
        // Closing the pipe lets the child exit; the wait reaps it so the lock is gone when
        // release() returns.
        waitForChild(pid_);
        pid_ = -1;
    }
}

AnotherProcessLocks::~AnotherProcessLocks() {
    release();
}

std::uint64_t diskBlocks(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    // st_blocks counts 512-byte units.
    return static_cast<std::uint64_t>(info.st_blocks);
}

#endif

}  // namespace rokan::test
