#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    const auto folder = dir.path() / std::filesystem::u8path("メモリーカード");
    std::filesystem::create_directory(folder);
    const auto file = folder / std::filesystem::u8path("バイオ２.mcr");
    const CardImage bytes = {1, 2, 3};
    test::writeFile(file, bytes);
    const auto image = readImage(file);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(*image, bytes);
    EXPECT_TRUE(writeImage(file, CardImage{4, 5, 6}).ok());
    EXPECT_EQ(test::readFile(file), (CardImage{4, 5, 6}));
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

TEST(CardImage, WriteKeepsLengthAndBytesBeyondTheImage) {
    TempDir dir;
    const auto path = dir.file("card.mcr");
    test::writeFile(path, {1, 2, 3, 4});
    auto image = readImage(path);
    ASSERT_TRUE(image.ok());
    // Another program appends while the image is held.
    test::writeFile(path, {1, 2, 3, 4, 5, 6});
    (*image)[0] = 9;
    ASSERT_TRUE(writeImage(path, *image).ok());
    EXPECT_EQ(test::readFile(path), (CardImage{9, 2, 3, 4, 5, 6}));
}

TEST(CardImage, WriteNeverCreatesOrFollowsIntoNonFiles) {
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
        {"directory", dir.file("folder"), Failure::OpenFailed},
        // No reader: a plain open would wait; this one is refused at once.
        {"fifo", dir.file("fifo"), Failure::OpenFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pending =
            std::async(std::launch::async, [&] { return writeImage(c.path, CardImage{1}); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto status = pending.get();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.failure(), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.mcr")));
}

TEST(CardImage, WriteToReadOnlyFileFailsAndLeavesIt) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes through file permissions";
    }
    TempDir dir;
    const auto path = dir.file("locked.mcr");
    test::writeFile(path, {1, 2});
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const auto status = writeImage(path, CardImage{7, 7});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure(), Failure::OpenFailed);
    EXPECT_EQ(test::readFile(path), (CardImage{1, 2}));
}

}  // namespace
}  // namespace rokan
