// Scans, loads and saves at the edges the system sets: a file size limit, an
// address-space limit, a file replaced by another program, two saves of the
// same file at once, records near the end of an image and past 2 GiB. Limits
// are set in a child process that runs the real core and editor, never in
// the test process itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/card_image.h"
#include "editor/editor_state.h"
#include "tests/fixture.h"

namespace rokan {
namespace {

constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::size_t kMiB = 1024 * 1024;

struct Outcome {
    bool exited = false;  // ended by itself, not by a signal
    int code = -1;
    int signal = 0;
    std::string output;
};

// A probe started and not yet waited for.
struct Running {
    pid_t pid = -1;
    int output = -1;
};

// Starts the probe with args; limits are prlimit options ("--fsize=9000"),
// which prlimit sets on itself before it becomes the probe, as it does
// around the real program.
Running startProbe(const std::vector<std::string>& args,
                   const std::vector<std::string>& limits = {}) {
    std::vector<std::string> all;
    if (!limits.empty()) {
        all.push_back("prlimit");
        all.insert(all.end(), limits.begin(), limits.end());
        all.push_back("--");
    }
    all.push_back(ROKAN_CARD_PROBE);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    Running running;
    if (posix_spawnp(&running.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        running.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    running.output = out[0];
    return running;
}

Outcome finish(Running running) {
    Outcome outcome;
    char buffer[4096];
    ssize_t got;
    while ((got = read(running.output, buffer, sizeof buffer)) > 0) {
        outcome.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(running.output);
    int status = 0;
    if (running.pid > 0 && waitpid(running.pid, &status, 0) == running.pid) {
        outcome.exited = WIFEXITED(status);
        outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return outcome;
}

Outcome runProbe(const std::vector<std::string>& args,
                 const std::vector<std::string>& limits = {}) {
    return finish(startProbe(args, limits));
}

CardImage readWhole(const std::filesystem::path& path) {
    Result<CardImage> image = readImage(path);
    EXPECT_TRUE(image.ok());
    return image ? std::move(*image) : CardImage{};
}

TEST(SystemLimits, SaveBeyondTheFileSizeLimitFailsAndLeavesTheFile) {
    // The record at 8192 of a 16 KiB image: its save count (8192 + 544) lies
    // below the limit of 9000 bytes, box slot 63 (8192 + 1728) above it, so
    // the write stops part-way through the record.
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(16384);
    test::plantRecord(card, 8192);
    test::writeFile(path, card);

    const Outcome outcome =
        runProbe({"save", path.string(), "8192", "77", "63", "20", "60"}, {"--fsize=9000"});
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.output, "failed WriteFailed\n");
    EXPECT_EQ(test::readFile(path), card);
}

TEST(SystemLimits, ImageTooLargeForMemoryIsAFailedRead) {
    // 64 MiB of address space: a 96 MiB image cannot be read at all, a
    // 40 MiB one can be read once but not held twice.
    const std::string space = "--as=" + std::to_string(64 * kMiB);
    test::TempDir dir;
    const auto big = dir.file("disc.bin");
    const auto mid = dir.file("mid.bin");
    test::writeSparseCard(big, 96 * kMiB, {8192});
    test::writeSparseCard(mid, 40 * kMiB, {8192});
    const CardImage bigBefore = readWhole(big);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"scan ends silently with nothing found", {"scan", big.string()}, 0, "incomplete\n"},
        {"load fails", {"load", big.string(), "8192"}, 1, "failed OutOfMemory\n"},
        {"save fails", {"save", big.string(), "8192", "77"}, 1, "failed OutOfMemory\n"},
        {"image read once: scan", {"scan", mid.string()}, 0, "completed\n8192\n"},
        {"image read once: save", {"save", mid.string(), "8192", "77"}, 0, "ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = runProbe(c.args, {space});
        EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.output, c.output);
    }
    EXPECT_EQ(readWhole(big), bigBefore);
    const CardImage saved = readWhole(mid);
    ASSERT_EQ(saved.size(), 40 * kMiB);
    EXPECT_EQ(saved[8192 + 544], 77);
}

TEST(StaleRecord, ReplacedFileWhereTheRecordMovedIsNeitherOpenedNorWritten) {
    // The scan found a record at 8192; then the file was replaced by one
    // whose only record lies at 16384, and whose bytes at 8192 are not a
    // record: random bytes, or a record's bytes without "SC" or with a
    // damaged title.
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage scanned = test::zeroImage(kCardSize);
    test::plantRecord(scanned, 8192);

    struct Case {
        const char* name;
        CardImage replacement;
    };
    std::vector<Case> cases;
    cases.push_back({"record moved, zeros left", test::zeroImage(kCardSize)});
    cases.push_back({"record moved, random bytes left", test::randomImage(kCardSize, 7)});
    CardImage noMagic = test::zeroImage(kCardSize);
    test::plantRecord(noMagic, 8192);
    noMagic[8192 + 1] = 'c';
    cases.push_back({"no block magic", noMagic});
    CardImage otherTitle = test::zeroImage(kCardSize);
    test::plantRecord(otherTitle, 8192);
    otherTitle[8192 + 11] = 0x52;  // "ＢＩＯ３"
    cases.push_back({"other title", otherTitle});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::plantRecord(c.replacement, 16384);
        // Between the scan and the click.
        test::writeFile(path, scanned);
        test::replaceFile(path, c.replacement);
        EditorState state;
        const Status loaded = state.load(path, "8192", "レオン/05/シナリオ１ｓｔ");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.failure(), Failure::NoRecordAtStart);
        EXPECT_EQ(test::readFile(path), c.replacement);

        // Between the load and the save.
        test::writeFile(path, scanned);
        ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
        state.saveCountText = "77";
        test::replaceFile(path, c.replacement);
        const Status saved = state.commit();
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.failure(), Failure::NoRecordAtStart);
        EXPECT_EQ(test::readFile(path), c.replacement);
    }
}

TEST(ConcurrentSaves, EveryConfirmedSaveIsInTheFile) {
    // Two processes save different records of one card at the same moment,
    // round after round, each a new save count. A save that reads the card
    // while the other is between its read and its write puts the other's old
    // bytes back; the lock makes the second wait.
    constexpr int kRounds = 100;
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(kCardSize);
    test::plantRecord(card, 8192);
    test::plantRecord(card, 16384);
    test::writeFile(path, card);

    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string count = std::to_string(round + 100);
        // Both start before either is waited for.
        const Running first = startProbe({"save", path.string(), "8192", count});
        const Running second = startProbe({"save", path.string(), "16384", count});
        ASSERT_EQ(finish(first).output, "ok\n");
        ASSERT_EQ(finish(second).output, "ok\n");
        const CardImage now = test::readFile(path);
        lost += (now[8192 + 544] != round + 100) + (now[16384 + 544] != round + 100);
    }
    EXPECT_EQ(lost, 0) << lost << " of " << 2 * kRounds << " confirmed saves lost";
}

TEST(LargeImages, ListedExactlyWhenTheEditorCanOpenIt) {
    // A sparse image just over 2 GiB: the record at 2^31 - 8192 is listed and
    // opens; the one at 2^31 lies past the start text's range and is neither
    // listed nor opened; a record starting 1729 bytes before the end is
    // listed, 1728 bytes before it is not (its box slot 63 quantity would lie
    // past the end) - checked on a small image.
    test::TempDir dir;
    const auto big = dir.file("big.bin");
    constexpr std::uint64_t kTwoGiB = 2147483648ULL;
    test::writeSparseCard(big, kTwoGiB + 65536, {kTwoGiB - 8192, kTwoGiB});
    const Outcome scan = runProbe({"scan", big.string()});
    EXPECT_EQ(scan.output, "completed\n2147475456\n");
    EXPECT_EQ(runProbe({"load", big.string(), "2147475456"}).output, "ok\n");
    EXPECT_EQ(runProbe({"load", big.string(), "2147483648"}).output, "failed OutOfRange\n");

    const auto small = dir.file("short.bin");
    for (const std::size_t tail : {1729u, 1730u}) {
        SCOPED_TRACE(tail);
        CardImage image = test::zeroImage(4096 + tail);
        test::plantRecord(image, 4096);
        test::writeFile(small, image);
        const bool fits = tail == 1730;
        EXPECT_EQ(runProbe({"scan", small.string()}).output,
                  fits ? "completed\n4096\n" : "completed\n");
        EXPECT_EQ(runProbe({"load", small.string(), "4096"}).output,
                  fits ? "ok\n" : "failed RecordOutOfImage\n");
    }
}

}  // namespace
}  // namespace rokan
