// Builds small card images in memory and on disk for the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "core/card_image.h"
#include "core/save_layout.h"  // for the test files that name layout constants
#include "tests/record_format.h"

namespace rokan::test {

struct Entry {
    std::uint8_t item = 0;
    std::uint8_t quantity = 0;
};

// What to plant; defaults give Leon, no mark, scenario 1st, saved 5 times.
struct RecordFields {
    std::uint8_t character = format::kLeon;
    std::uint8_t mark = format::kNoMarkA;
    std::uint8_t scenario = format::kScenario1st;
    std::uint8_t saveCount = 5;
    std::uint8_t costume = 0;
    std::array<Entry, format::kHeldRows> held{};
    Entry top{};
    std::array<Entry, format::kBoxSlots> box{};
};

CardImage zeroImage(std::size_t size);
CardImage randomImage(std::size_t size, std::uint32_t seed);

// Writes magic, title signature, character, mark, scenario and save count at
// start; the editable fields too where they fit inside the image. Offsets
// and codes come from tests/record_format.h, never from the core.
void plantRecord(CardImage& image, std::size_t start, const RecordFields& fields = {});
void plantRecord(std::span<std::uint8_t> image, std::size_t start, const RecordFields& fields = {});

// A record start on a raw card: the save block of directory slot n (1-15).
constexpr std::size_t cardBlockStart(std::size_t slot) {
    return slot * 8192;
}

// A folder of its own under the system's temp dir, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

#if defined(__unix__)
// Lets this process write only the first limit bytes of any file: a real
// short write from the system, as on a full disk. SIGXFSZ keeps its default
// action (ending the process), so a write that lets the signal through
// fails the whole test run.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};
#endif

// While it lives, saves make the system calls a test put in saveCalls();
// the system's own come back on destruction.
class SaveCallsReplaced {
public:
    SaveCallsReplaced() = default;
    ~SaveCallsReplaced() { resetSaveCalls(); }
    SaveCallsReplaced(const SaveCallsReplaced&) = delete;
    SaveCallsReplaced& operator=(const SaveCallsReplaced&) = delete;
    SaveCalls& calls() { return saveCalls(); }
};

// While it lives, reads of a card in pieces (the scan, the editor's load)
// make the system call a test put in readCalls(); the system's own comes
// back on destruction.
class ReadCallsReplaced {
public:
    ReadCallsReplaced() = default;
    ~ReadCallsReplaced() { resetReadCalls(); }
    ReadCallsReplaced(const ReadCallsReplaced&) = delete;
    ReadCallsReplaced& operator=(const ReadCallsReplaced&) = delete;
    ReadCalls& calls() { return readCalls(); }
};

void writeFile(const std::filesystem::path& path, const CardImage& bytes);
// Puts bytes at path the way another program saving over the file does: a
// new file renamed into its place.
void replaceFile(const std::filesystem::path& path, const CardImage& bytes);
// A file of size bytes, all zero and mostly holes (no disk taken), with a
// record of the default fields at each start.
void writeSparseCard(const std::filesystem::path& path, std::uint64_t size,
                     const std::vector<std::uint64_t>& starts);
CardImage readFile(const std::filesystem::path& path);

#if defined(__unix__)
// Another process writes bytes into the file at offset, in place (open,
// pwrite, close), as an emulator or a second editor saving does; returns
// once that process has ended.
void writeFromAnotherProcess(const std::filesystem::path& path, std::uint64_t offset,
                             const CardImage& bytes);

// The kinds of lock another program may hold on a whole file.
enum class LockKind {
    Flock,         // flock(LOCK_EX)
    Posix,         // fcntl F_SETLKW, as lockf takes it: the process's own
    OpenFileDescription,  // fcntl F_OFD_SETLKW
};

// Another process that holds an exclusive lock of the given kind on the
// whole file at path from construction (it returns once the lock is held)
// until release() or destruction.
class AnotherProcessLocks {
public:
    explicit AnotherProcessLocks(const std::filesystem::path& path, LockKind kind = LockKind::Flock);
    ~AnotherProcessLocks();
    AnotherProcessLocks(const AnotherProcessLocks&) = delete;
    AnotherProcessLocks& operator=(const AnotherProcessLocks&) = delete;
    void release();

private:
    int pid_ = -1;
    int releaseFd_ = -1;
};

// Disk blocks (of 512 bytes) the file at path takes.
std::uint64_t diskBlocks(const std::filesystem::path& path);
#endif

}  // namespace rokan::test
