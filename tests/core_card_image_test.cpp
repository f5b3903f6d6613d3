#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include "core/card_image.h"
#include "tests/fixture.h"

namespace rokan {
namespace {

using test::TempDir;

TEST(CardImage, ReadsWholeFileByPosition) {
    TempDir dir;
    const CardImage one = {0x5A};
    test::writeFile(dir.file("one.mcr"), one);
    const auto image = readImage(dir.file("one.mcr"));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(*image, one);

    // Larger than the read buffer, with a pattern that shows misplaced chunks.
    CardImage big(1'000'003);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    test::writeFile(dir.file("big.bin"), big);
    const auto read = readImage(dir.file("big.bin"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, big);
}

TEST(CardImage, ReadsJapanesePaths) {
    TempDir dir;
    const auto folder = dir.path() / std::filesystem::path(u8"メモリーカード");
    std::filesystem::create_directory(folder);
    const auto file = folder / std::filesystem::path(u8"バイオ２.mcr");
    const CardImage bytes = {1, 2, 3};
    test::writeFile(file, bytes);
    const auto image = readImage(file);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(*image, bytes);
    auto saved = openForSave(file);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->writeAt(1, CardImage{5, 6}).ok());
    EXPECT_EQ(test::readFile(file), (CardImage{1, 5, 6}));
}

TEST(CardImage, RefusesWhatHoldsNoImage) {
    TempDir dir;
    test::writeFile(dir.file("empty.mcr"), {});
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path path;
        Failure expected;
    };
    const Case cases[] = {
        {"empty path", {}, Failure::EmptyPath},
        {"missing file", dir.file("missing.mcr"), Failure::NotFound},
        {"missing folder", dir.file("nowhere") / "card.mcr", Failure::NotFound},
        {"empty file", dir.file("empty.mcr"), Failure::EmptyFile},
        {"directory", dir.file("folder"), Failure::NotRegularFile},
        {"fifo", dir.file("fifo"), Failure::NotRegularFile},
        {"character device", "/dev/zero", Failure::NotRegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A FIFO with no writer would block a plain open forever: run the
        // read where a hang shows up as a timeout instead of a stuck suite.
        auto pending = std::async(std::launch::async, [&] { return readImage(c.path); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto image = pending.get();
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.failure(), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.mcr")));
}

TEST(CardImage, FileShorterThanItsLengthIsAShortRead) {
    // Kernel attribute files report a page as their length but hold a line:
    // exactly a file that ends before the length asked first.
    const std::filesystem::path attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat info {};
    if (::stat(attribute.c_str(), &info) != 0 || info.st_size <= 64) {
        GTEST_SKIP() << "no sysfs attribute file to read here";
    }
    const auto image = readImage(attribute);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.failure(), Failure::ShortRead);
}

TEST(SaveFile, ReadsAndWritesOnlyAtTheOffsetsAskedAndKeepsTheLength) {
    TempDir dir;
    const auto path = dir.file("card.mcr");
    test::writeFile(path, {1, 2, 3, 4, 5, 6});
    auto file = openForSave(path);
    ASSERT_TRUE(file.ok());
    CardImage middle(2);
    ASSERT_TRUE(file->readAt(2, middle).ok());
    EXPECT_EQ(middle, (CardImage{3, 4}));
    ASSERT_TRUE(file->writeAt(4, CardImage{9}).ok());
    ASSERT_TRUE(file->sync().ok());
    EXPECT_EQ(test::readFile(path), (CardImage{1, 2, 3, 4, 9, 6}));

    // A read past the end is short, not padded.
    CardImage tail(3);
    const Status beyond = file->readAt(4, tail);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.failure(), Failure::ShortRead);
}

TEST(SaveFile, NeverCreatesOrFollowsIntoNonFiles) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        const char* name;
        std::filesystem::path path;
        Failure expected;
    };
    const Case cases[] = {
        {"empty path", {}, Failure::EmptyPath},
        {"missing file", dir.file("missing.mcr"), Failure::NotFound},
        {"directory", dir.file("folder"), Failure::NotRegularFile},
        // A plain open would wait for a peer; this one is refused at once.
        {"fifo", dir.file("fifo"), Failure::NotRegularFile},
        {"character device", "/dev/zero", Failure::NotRegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pending = std::async(std::launch::async, [&] { return openForSave(c.path).ok(); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_FALSE(pending.get());
        const auto opened = openForSave(c.path);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.failure(), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.mcr")));
}

// A card its user may read and not write. Root writes through file
// permissions, so under root (the test command and CI run as root) the open
// is tried in a child process that has become an ordinary user (uid 65534,
// nobody), owning the file as the user would.
TEST(SaveFile, ReadOnlyFileIsNotOpened) {
    TempDir dir;
    const auto path = dir.file("locked.mcr");
    test::writeFile(path, {1, 2});
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    if (::geteuid() != 0) {
        const auto opened = openForSave(path);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.failure(), Failure::AccessDenied);
    } else {
        constexpr uid_t kNobody = 65534;
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0 || ::geteuid() != kNobody) {
                ::_exit(3);
            }
            const auto opened = openForSave(path);
            ::_exit(opened.ok() ? 1 : opened.failure() == Failure::AccessDenied ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: opened for writing; 2: refused for another reason; 3: could not become nobody";
    }
    EXPECT_EQ(test::readFile(path), (CardImage{1, 2}));
}

TEST(SaveFile, LockHeldByAnotherProcessIsWaitedForWithinTheBound) {
    TempDir dir;
    const auto path = dir.file("card.mcr");
    test::writeFile(path, {1, 2});

    // Held throughout: the open gives up after the bound, having called the
    // wait hook all along.
    {
        test::AnotherProcessLocks other(path);
        int calls = 0;
        const auto began = std::chrono::steady_clock::now();
        const auto opened =
            openForSave(path, std::chrono::milliseconds(400), [&calls] {
                ++calls;
                return true;
            });
        const auto waited = std::chrono::steady_clock::now() - began;
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.failure(), Failure::Busy);
        EXPECT_GE(waited, std::chrono::milliseconds(400));
        EXPECT_LT(waited, std::chrono::milliseconds(400 + 1500));
        EXPECT_GE(calls, 5);
    }
    // Let go during the wait: the open goes on and holds the lock itself.
    {
        auto other = std::make_unique<test::AnotherProcessLocks>(path);
        int calls = 0;
        const auto opened = openForSave(path, std::chrono::seconds(20), [&] {
            if (++calls == 3) {
                other.reset();
            }
            return true;
        });
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(calls, 3);
        // While this save holds the file, the next one finds it busy.
        const auto second = openForSave(path, std::chrono::milliseconds(0));
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.failure(), Failure::Busy);
    }
    // Stopped by the caller (the program is ending): Busy at the hook's
    // second call, long before the bound, and the lock stays the other's.
    {
        test::AnotherProcessLocks other(path);
        int calls = 0;
        const auto began = std::chrono::steady_clock::now();
        const auto opened = openForSave(path, std::chrono::seconds(20), [&calls] {
            return ++calls < 2;
        });
        const auto waited = std::chrono::steady_clock::now() - began;
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.failure(), Failure::Busy);
        EXPECT_EQ(calls, 2);
        EXPECT_LT(waited, std::chrono::seconds(2));
    }
}

TEST(SaveFile, EveryKindOfLockAnotherProgramHoldsIsWaitedFor) {
    // On Linux flock and fcntl locks know nothing of each other: a program
    // that locks its card with fcntl or lockf must find it held as well.
    TempDir dir;
    const auto path = dir.file("card.mcr");
    test::writeFile(path, {1, 2});
    const std::vector<std::pair<const char*, test::LockKind>> kinds = {
        {"flock", test::LockKind::Flock},
        {"fcntl, as lockf takes it", test::LockKind::Posix},
        {"fcntl on an open file description", test::LockKind::OpenFileDescription},
    };
    for (const auto& [name, kind] : kinds) {
        SCOPED_TRACE(name);
        {
            test::AnotherProcessLocks other(path, kind);
            const auto opened = openForSave(path, std::chrono::milliseconds(300));
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.failure(), Failure::Busy);
        }
        // Let go: the save takes the file, and holds it against each kind.
        const auto opened = openForSave(path, std::chrono::milliseconds(300));
        ASSERT_TRUE(opened.ok());
        const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(other, F_OFD_GETLK, &whole), 0);
        EXPECT_EQ(whole.l_type, F_WRLCK) << "no record lock held against fcntl and lockf";
        ::close(other);
    }
    EXPECT_EQ(test::readFile(path), (CardImage{1, 2}));
}

TEST(SaveFile, FileReplacedWhileWaitingIsTakenAtThePath) {
    TempDir dir;
    const auto path = dir.file("card.mcr");
    test::writeFile(path, {1, 2});
    test::AnotherProcessLocks other(path);
    int calls = 0;
    const auto opened = openForSave(path, std::chrono::seconds(20), [&] {
        if (++calls == 2) {
            test::replaceFile(path, {7, 8});  // the old file stays locked
        }
        return true;
    });
    ASSERT_TRUE(opened.ok());
    CardImage bytes(2);
    ASSERT_TRUE(opened->readAt(0, bytes).ok());
    EXPECT_EQ(bytes, (CardImage{7, 8}));
}

}  // namespace
}  // namespace rokan
