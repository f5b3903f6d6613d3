// Scans, loads and saves at the edges the system sets: a file size limit, an
// address-space limit, a file replaced by another program, two saves of the
// same file at once, records near the end of an image and past 2 GiB. Limits
// are set in a child process that runs the real core and editor, never in
// the test process itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/card_image.h"
#include "core/save_scanner.h"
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
    int input = -1;  // the probe's standard input, when asked for
};

// Starts the probe with args; limits are prlimit options ("--fsize=9000"),
// which prlimit sets on itself before it becomes the probe, as it does
// around the real program.
Running startProbe(const std::vector<std::string>& args,
                   const std::vector<std::string>& limits = {}, bool withInput = false,
                   const std::string& extraEnv = {}) {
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
    int in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (withInput && pipe2(in, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (withInput) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    }
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    std::string extra = extraEnv;
    if (!extra.empty()) {
        env.push_back(extra.data());
    }
    env.push_back(nullptr);
    Running running;
    if (posix_spawnp(&running.pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        running.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    running.output = out[0];
    if (withInput) {
        close(in[0]);
        running.input = in[1];
    }
    return running;
}

// Reads one line of the probe's output, without waiting for its end.
std::string readLine(const Running& running) {
    std::string line;
    char c = 0;
    while (read(running.output, &c, 1) == 1) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

Outcome finish(Running running) {
    Outcome outcome;
    if (running.input >= 0) {
        close(running.input);
    }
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

// Memory that runs out while a save is opened or written: from the nth
// allocation on every one fails, for n from 0 until the step goes through.
// Each shortage ends in the step's failure for want of memory (its message
// says so) with the file as it was; nothing crashes.
TEST(SystemLimits, OpenAndSaveShortOfMemoryFailAndLeaveTheFile) {
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(16384);
    test::plantRecord(card, 8192);
    CardImage saved = card;
    saved[8192 + 544] = 77;  // the save count
    struct Step {
        const char* name;
        std::vector<std::string> args;
        const CardImage& after;
    };
    const Step steps[] = {
        {"open", {"load", path.string(), "8192"}, card},
        {"save", {"save", path.string(), "8192", "77"}, saved},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        int shortOfMemory = 0;
        for (int allowed = 0;; ++allowed) {
            ASSERT_LT(allowed, 1000) << "the step never went through";
            test::writeFile(path, card);
            const Outcome outcome = finish(startProbe(
                step.args, {}, false, "ROKAN_PROBE_ALLOCATIONS=" + std::to_string(allowed)));
            ASSERT_TRUE(outcome.exited) << allowed << " allocations: ended by signal " << outcome.signal;
            if (outcome.output == "ok\n") {
                EXPECT_EQ(outcome.code, 0);
                EXPECT_EQ(test::readFile(path), step.after);
                std::printf("[ figures  ] %s: short of memory after 0 to %d allocations\n", step.name,
                            allowed - 1);
                break;
            }
            EXPECT_EQ(outcome.output, "failed OutOfMemory\n") << allowed << " allocations";
            EXPECT_EQ(outcome.code, 1);
            EXPECT_EQ(test::readFile(path), card) << allowed << " allocations";
            ++shortOfMemory;
        }
        EXPECT_GT(shortOfMemory, 0);
    }
}

// One byte of the file at offset, read alone.
int byteOfFile(const std::filesystem::path& path, std::uint64_t offset) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint8_t byte = 0;
    const bool read = fd >= 0 && pread(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
    if (fd >= 0) {
        close(fd);
    }
    return read ? byte : -1;
}

TEST(SystemLimits, LargeFileScansOpensAndSavesInASmallAddressSpace) {
    // Files far larger than the address space the process may take, each
    // holding one save: a 3 GiB disc image picked by mistake with the save
    // half-way in, under 512 MiB; a 96 MiB one under 64 MiB. The scan reads
    // in pieces and the editor only the record, so both go through.
    test::TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t size;
        std::uint64_t start;
        std::uint64_t space;
    };
    const Case cases[] = {
        {"3 GiB, save at 1.5 GiB, 512 MiB of address space", 3ULL << 30, 1610612736, 512 * kMiB},
        {"96 MiB, save at 8192, 64 MiB of address space", 96 * kMiB, 8192, 64 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file("disc.bin");
        test::writeSparseCard(path, c.size, {c.start});
        const std::vector<std::string> space = {"--as=" + std::to_string(c.space)};
        const std::string start = std::to_string(c.start);
        struct Step {
            const char* name;
            std::vector<std::string> args;
            std::string output;
        };
        const Step steps[] = {
            {"scan", {"scan", path.string()}, "completed\n" + start + "\n"},
            {"open", {"load", path.string(), start}, "ok\n"},
            {"save", {"save", path.string(), start, "77"}, "ok\n"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const Outcome outcome = runProbe(step.args, space);
            EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(outcome.output, step.output);
        }
        EXPECT_EQ(byteOfFile(path, c.start + 544), 77);
        EXPECT_EQ(std::filesystem::file_size(path), c.size);
        std::filesystem::remove(path);
    }
}

TEST(SystemLimits, ScanThatRunsOutOfMemoryListsWhatItFoundAndIsIncomplete) {
    // 16 MiB of records packed 12 bytes apart ("SC", two bytes, the title
    // signature, again and again): each one is listed, 1.4 million entries,
    // more than 64 MiB of address space can hold. The scan ends with the
    // entries it could keep, from the file's start on, marked incomplete.
    test::TempDir dir;
    const auto path = dir.file("packed.bin");
    CardImage packed(16 * kMiB, 0);
    const std::uint8_t pattern[12] = {0x53, 0x43, 0,    0,    0x82, 0x61,
                                      0x82, 0x68, 0x82, 0x6E, 0x82, 0x51};
    for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] = pattern[i % 12];
    }
    test::writeFile(path, packed);
    const Outcome outcome =
        runProbe({"scan", path.string()}, {"--as=" + std::to_string(64 * kMiB)});
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.code, 0);
    ASSERT_EQ(outcome.output.rfind("incomplete\n0\n12\n24\n", 0), 0u)
        << outcome.output.substr(0, 80);
    const auto listed = std::count(outcome.output.begin(), outcome.output.end(), '\n') - 1;
    std::printf("[ figures  ] 1.4 million packed records, 64 MiB of address space: %ld listed\n",
                static_cast<long>(listed));
    EXPECT_GT(listed, 1000);
    EXPECT_LT(listed, 1397958);  // (16 MiB - 1730) / 12 + 1: all of them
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
        EXPECT_EQ(saved.failure(), Failure::RecordChanged);
        EXPECT_EQ(test::readFile(path), c.replacement);
    }
}

TEST(StaleRecord, AnotherSaveAtTheSameStartIsNotWrittenOver) {
    // The file is replaced by rename with a card whose save at 8192 is
    // another one of the game: every check of block and title passes, but
    // writing Leon's items, box and count into it would make a hybrid save.
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage leon = test::zeroImage(kCardSize);
    test::plantRecord(leon, 8192);
    test::writeFile(path, leon);

    test::RecordFields claireFields;
    claireFields.character = 0x4E;
    claireFields.saveCount = 99;
    claireFields.held[0] = {20, 60};
    claireFields.box[5] = {38, 1};
    CardImage claire = test::randomImage(kCardSize, 3);
    test::plantRecord(claire, 8192, claireFields);

    EditorState state;
    ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
    state.saveCountText = "6";
    test::replaceFile(path, claire);
    const Status saved = state.commit();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.failure(), Failure::RecordChanged);
    EXPECT_EQ(test::readFile(path), claire);
}

TEST(StaleRecord, CardShortenedByAnotherProgramDuringTheSaveIsNotLengthened) {
    // Another program (a `truncate` child process) cuts the card to 1000
    // bytes right after one of the save's two writes (save count at 8736,
    // box slot 3's quantity at 9681). Nothing is written past the cut, the
    // card keeps the length the other program gave it, and the save says
    // the card changed instead of that it went through.
    for (const int cutAfterWrite : {1, 2}) {
        SCOPED_TRACE("cut after write " + std::to_string(cutAfterWrite));
        test::TempDir dir;
        const auto path = dir.file("card.mcr");
        CardImage card = test::zeroImage(kCardSize);
        test::RecordFields fields;
        fields.box[3] = {2, 60};
        test::plantRecord(card, 8192, fields);
        test::writeFile(path, card);
        EditorState state;
        ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
        state.saveCountText = "6";
        state.box[3].quantityText = "42";

        test::SaveCallsReplaced seam;
        int writes = 0;
        const std::string cut = "truncate -s 1000 '" + path.string() + "'";
        seam.calls().pwrite = [&](int fd, const void* bytes, std::size_t size,
                                  std::uint64_t at) -> long {
            const long put = ::pwrite(fd, bytes, size, static_cast<off_t>(at));
            if (++writes == cutAfterWrite) {
                EXPECT_EQ(std::system(cut.c_str()), 0);
            }
            return put;
        };
        const Status saved = state.commit();
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.failure(), Failure::RecordChanged);
        EXPECT_EQ(std::filesystem::file_size(path), 1000u);
        EXPECT_EQ(test::readFile(path), CardImage(card.begin(), card.begin() + 1000));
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

TEST(ConcurrentSaves, SameRecordOpenedTwiceTakesOnlyTheFirstSave) {
    // Two copies of the editor hold the same record open, each with its own
    // edit, and both press 保存 at once. The first save lands; the second
    // finds the record changed under it and writes nothing, so no confirmed
    // save is ever undone. On a file system that refuses flock the record
    // lock (F_OFD_SETLK) keeps the two apart; with no lock at all (both
    // refused) only the figure is printed.
    struct Mode {
        const char* name;
        std::string env;
        int rounds;
        bool locked;
    };
    const Mode modes[] = {
        {"flock", "", 40, true},
        {"record lock, flock refused", "ROKAN_PROBE_LOCKS=record", 200, true},
        {"no lock at all", "ROKAN_PROBE_LOCKS=none", 200, false},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        test::TempDir dir;
        const auto path = dir.file("card.mcr");
        CardImage card = test::zeroImage(kCardSize);
        test::plantRecord(card, 8192);
        test::writeFile(path, card);

        int bothLanded = 0;
        int noneLanded = 0;
        int roundsLosing = 0;
        for (int round = 0; round < mode.rounds; ++round) {
            const int countA = 10 + round % 100;
            const int countB = 120 + round % 100;
            Running a = startProbe({"save-on-cue", path.string(), "8192", std::to_string(countA)},
                                   {}, true, mode.env);
            Running b = startProbe({"save-on-cue", path.string(), "8192", std::to_string(countB)},
                                   {}, true, mode.env);
            ASSERT_EQ(readLine(a), "loaded\n");
            ASSERT_EQ(readLine(b), "loaded\n");
            ASSERT_EQ(write(a.input, "\n", 1), 1);
            ASSERT_EQ(write(b.input, "\n", 1), 1);
            const std::string outA = finish(a).output;
            const std::string outB = finish(b).output;
            const bool landedA = outA == "ok\n";
            const bool landedB = outB == "ok\n";
            EXPECT_TRUE(landedA || outA == "failed RecordChanged\n") << outA;
            EXPECT_TRUE(landedB || outB == "failed RecordChanged\n") << outB;
            bothLanded += landedA && landedB;
            noneLanded += !landedA && !landedB;
            const int inFile = test::readFile(path)[8192 + 544];
            roundsLosing += (landedA && inFile != countA) || (landedB && inFile != countB);
        }
        std::printf("[ figures  ] the same save opened twice and saved at once, %s: a confirmed "
                    "save lost in %d of %d rounds\n",
                    mode.name, roundsLosing, mode.rounds);
        if (mode.locked) {
            EXPECT_EQ(bothLanded, 0);
            EXPECT_EQ(noneLanded, 0);
            EXPECT_EQ(roundsLosing, 0) << "confirmed saves were undone";
        }
    }
}

TEST(BusyFile, SaveGivesUpWithinTheBoundAndWritesNothing) {
    // Another process holds the card's lock (as `flock -x CARD sleep 900`
    // would): the save waits a few seconds, keeps calling the caller back
    // meanwhile, then gives up with the file as it was.
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::randomImage(kCardSize, 5);
    test::plantRecord(card, 8192);
    test::writeFile(path, card);
    EditorState state;
    ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
    state.saveCountText = "6";

    test::AnotherProcessLocks other(path);
    int calls = 0;
    const auto began = std::chrono::steady_clock::now();
    const Status saved = state.commit([&calls] {
        ++calls;
        return true;
    });
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.failure(), Failure::Busy);
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LE(waited, std::chrono::seconds(10));
    // The README promises a wait of at most 3 seconds for another program.
    EXPECT_GE(waited, std::chrono::seconds(3));
    EXPECT_LT(waited, std::chrono::seconds(3 + 2));
    EXPECT_GE(calls, 10) << "the caller was not called back while the save waited";
    EXPECT_EQ(test::readFile(path), card);

    // Once the other process lets go, the same save goes through.
    other.release();
    ASSERT_TRUE(state.commit().ok());
    EXPECT_EQ(test::readFile(path)[8192 + 544], 6);
}

TEST(BusyFile, LockCallInterruptedAgainAndAgainEndsWithinTheBound) {
    // A file system (FUSE) whose lock call is interrupted (EINTR) every time:
    // each interruption counts as one try, and the tries end at the bound.
    // For six seconds the seam answers EINTR, then "held by another".
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(kCardSize);
    test::plantRecord(card, 8192);
    test::writeFile(path, card);
    EditorState state;
    ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
    state.saveCountText = "6";

    test::SaveCallsReplaced seam;
    std::atomic<long> calls{0};
    const auto began = std::chrono::steady_clock::now();
    seam.calls().lock = [&calls, began](int) {
        ++calls;
        errno = std::chrono::steady_clock::now() - began < std::chrono::seconds(6) ? EINTR
                                                                                  : EWOULDBLOCK;
        return -1;
    };
    const Status saved = state.commit();
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.failure(), Failure::Busy);
    EXPECT_EQ(saveFailureMessage(saved.failure()),
              "ファイルが他のプログラムで使用中のため保存を中止します");
    EXPECT_LT(waited, std::chrono::seconds(3 + 1));
    EXPECT_LT(calls.load(), 1000) << "the interrupted call was tried again without a pause";
    EXPECT_EQ(test::readFile(path), card);
}

// Another process that writes one byte of the file in place every
// millisecond, each time a new value (1 to 250 in turn), and says in shared
// memory which value it is about to write and which it wrote last.
class InPlaceWriter {
public:
    InPlaceWriter(const std::filesystem::path& path, std::uint64_t offset) {
        void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            throw std::runtime_error("mmap");
        }
        shared_ = new (shared) Shared;
        const std::string name = path.string();
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(name.c_str(), O_WRONLY);
            std::uint8_t value = 0;
            while (fd >= 0 && !shared_->stop.load()) {
                value = static_cast<std::uint8_t>(value % 250 + 1);
                shared_->attempt.store(value);
                if (pwrite(fd, &value, 1, static_cast<off_t>(offset)) != 1) {
                    _exit(1);
                }
                shared_->done.store(value);
                const timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
            }
            _exit(0);
        }
    }
    ~InPlaceWriter() {
        shared_->stop.store(true);
        kill(pid_, SIGCONT);
        int status = 0;
        waitpid(pid_, &status, 0);
        munmap(shared_, sizeof(Shared));
    }
    // Stops the writer where it stands; true when value is one the writer
    // may have left in the file last.
    bool leftLast(const std::function<std::uint8_t()>& readValue) {
        kill(pid_, SIGSTOP);
        int status = 0;
        waitpid(pid_, &status, WUNTRACED);
        const std::uint8_t value = readValue();
        const bool ok = value == shared_->attempt.load() || value == shared_->done.load();
        kill(pid_, SIGCONT);
        return ok;
    }

private:
    struct Shared {
        std::atomic<std::uint8_t> attempt{0};
        std::atomic<std::uint8_t> done{0};
        std::atomic<bool> stop{false};
    };
    Shared* shared_ = nullptr;
    pid_t pid_ = -1;
};

std::uint8_t byteAt(const std::filesystem::path& path, std::uint64_t offset) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint8_t value = 0;
    EXPECT_EQ(pread(fd, &value, 1, static_cast<off_t>(offset)), 1);
    close(fd);
    return value;
}

TEST(RaceWithOtherWriters, InPlaceWriterKeepsTheByteTheUserDidNotChange) {
    // An emulator writes box slot 63's quantity (r + 1729, the last byte a
    // save could write) a thousand times a second while the user saves a
    // new save count, over and over. A save that wrote every field would
    // put back the value it loaded after the writer's newer one.
    constexpr int kConfirmed = 300;
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(kCardSize);
    test::plantRecord(card, 8192);
    test::writeFile(path, card);
    InPlaceWriter writer(path, 8192 + 1729);

    int confirmed = 0;
    int refused = 0;
    int rolledBack = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int round = 0; confirmed < kConfirmed && std::chrono::steady_clock::now() < giveUp;
         ++round) {
        EditorState state;
        ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
        const int count = round % 200 + 1;
        state.saveCountText = std::to_string(count);
        const Status saved = state.commit();
        if (!saved) {
            ASSERT_EQ(saved.failure(), Failure::RecordChanged);
            ++refused;
            continue;
        }
        ++confirmed;
        rolledBack += !writer.leftLast([&path] { return byteAt(path, 8192 + 1729); });
        EXPECT_EQ(byteAt(path, 8192 + 544), count);
    }
    std::printf("[ figures  ] in-place writer at r+1729, 1 kHz: %d of %d confirmed saves rolled "
                "its byte back (%d saves refused as changed)\n",
                rolledBack, confirmed, refused);
    EXPECT_GE(confirmed, kConfirmed);
    EXPECT_EQ(rolledBack, 0);
}

std::int64_t nanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Another process that saves the card a thousand times a second the way
// many programs do: reads it whole, writes a copy and renames the copy over
// it. It takes no lock. Each rename is logged in shared memory: the file it
// read from, the file it put at the path, and when.
class RenameWriter {
public:
    struct Rename {
        std::uint64_t readFrom;  // inode
        std::uint64_t putInPlace;
        // Steady clock, nanoseconds: the rename happened between the two.
        std::int64_t notBefore;
        std::int64_t notAfter;
    };
    static constexpr std::size_t kLogSize = 1 << 18;
    static constexpr std::int64_t kPending = INT64_MAX;

    RenameWriter(const std::filesystem::path& path, std::size_t size) {
        void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            throw std::runtime_error("mmap");
        }
        shared_ = new (shared) Shared;
        const std::string name = path.string();
        const std::string temp = name + ".tmp";
        std::vector<std::uint8_t> buffer(size);
        pid_ = fork();
        if (pid_ == 0) {
            while (!shared_->stop.load() && shared_->count.load() < kLogSize) {
                const int in = open(name.c_str(), O_RDONLY);
                struct stat from {};
                if (in < 0 || fstat(in, &from) != 0 ||
                    pread(in, buffer.data(), size, 0) != static_cast<ssize_t>(size)) {
                    _exit(1);
                }
                close(in);
                const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                struct stat to {};
                if (out < 0 || write(out, buffer.data(), size) != static_cast<ssize_t>(size) ||
                    fstat(out, &to) != 0 || close(out) != 0) {
                    _exit(1);
                }
                // Logged before the rename, finished after: a writer stopped
                // in between leaves an entry that may have happened.
                const std::size_t k = shared_->count.load();
                shared_->log[k] = {from.st_ino, to.st_ino, nanosecondsNow(), kPending};
                shared_->count.fetch_add(1);
                if (rename(temp.c_str(), name.c_str()) != 0) {
                    _exit(1);
                }
                shared_->log[k].notAfter = nanosecondsNow();
                const timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
            }
            _exit(0);
        }
    }
    ~RenameWriter() {
        shared_->stop.store(true);
        kill(pid_, SIGCONT);
        int status = 0;
        waitpid(pid_, &status, 0);
        munmap(shared_, sizeof(Shared));
    }
    void pause() {
        kill(pid_, SIGSTOP);
        int status = 0;
        waitpid(pid_, &status, WUNTRACED);
    }
    void resume() { kill(pid_, SIGCONT); }
    // Whether the file inode, put at the path before the time before (inode
    // numbers are used again once a file is gone), was certainly renamed
    // away from the path before then.
    bool replacedBefore(std::uint64_t inode, std::int64_t before) const {
        const std::size_t count = shared_->count.load();
        for (std::size_t k = count; k-- > 0;) {
            if (shared_->log[k].notBefore < before && shared_->log[k].putInPlace == inode) {
                return k + 1 < count && shared_->log[k + 1].notAfter < before;
            }
        }
        // The first file at the path: replaced by the first rename.
        return count > 0 && shared_->log[0].readFrom == inode && shared_->log[0].notAfter < before;
    }

private:
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> count{0};
        Rename log[kLogSize];
    };
    Shared* shared_ = nullptr;
    pid_t pid_ = -1;
};

TEST(RaceWithOtherWriters, SaveIntoACardRenamedAwayIsNeverReportedDone) {
    // Each round the user saves a new save count and a new quantity in box
    // slot 63 while the other program renames copies over the card. The seam
    // notes which file the save wrote into and when its sync ended; the
    // save checks the path after that, so a rename logged before the sync
    // ended must have made it report the card changed.
    constexpr int kRounds = 300;
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(kCardSize);
    test::plantRecord(card, 8192);
    test::writeFile(path, card);
    RenameWriter writer(path, kCardSize);

    test::SaveCallsReplaced seam;
    std::uint64_t wroteInto = 0;
    std::int64_t syncEnded = 0;
    seam.calls().pwrite = [&wroteInto](int fd, const void* bytes, std::size_t size,
                                       std::uint64_t at) -> long {
        struct stat info {};
        fstat(fd, &info);
        wroteInto = info.st_ino;
        return pwrite(fd, bytes, size, static_cast<off_t>(at));
    };
    seam.calls().fsync = [&syncEnded](int fd) {
        const int synced = fsync(fd);
        syncEnded = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
        return synced;
    };

    int done = 0;
    int doneIntoReplaced = 0;
    int doneThenOverwritten = 0;
    int refused = 0;
    int partial = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int value = round % 200 + 1;
        EditorState state;
        ASSERT_TRUE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
        state.saveCountText = std::to_string(value);
        state.selectSlot(63);
        state.setQuantityEditorText(std::to_string(value));
        wroteInto = 0;
        const Status saved = state.commit();
        writer.pause();
        const CardImage now = test::readFile(path);
        const bool countIn = now[8192 + 544] == value;
        const bool slotIn = now[8192 + 1729] == value;
        partial += countIn != slotIn;
        if (saved) {
            ++done;
            if (writer.replacedBefore(wroteInto, syncEnded)) {
                ++doneIntoReplaced;
            } else if (!countIn || !slotIn) {
                ++doneThenOverwritten;  // an older copy renamed in after the check
            }
        } else {
            EXPECT_TRUE(saved.failure() == Failure::Replaced ||
                        saved.failure() == Failure::RecordChanged)
                << static_cast<int>(saved.failure());
            ++refused;
        }
        writer.resume();
    }
    std::printf("[ figures  ] rename writer, 1 kHz, %d rounds: %d saves done, %d of them into a "
                "card already renamed away, %d overwritten afterwards by an older copy; %d "
                "refused as changed; %d final files hold part of an edit\n",
                kRounds, done, doneIntoReplaced, doneThenOverwritten, refused, partial);
    EXPECT_EQ(doneIntoReplaced, 0);
}

// The bytes this process has passed to read and write calls so far.
struct IoCounts {
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};
IoCounts ioCounts() {
    std::ifstream io("/proc/self/io");
    IoCounts counts;
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            counts.read = value;
        } else if (key == "wchar:") {
            counts.written = value;
        }
    }
    return counts;
}

TEST(SaveScope, SaveReadsAndWritesOnlyTheRecord) {
    // A 256 MiB image and a sparse 48 MiB card: a save passes at most a few
    // KiB to read and write calls, and the sparse card takes no new disk
    // blocks beyond the page its record already lies in.
    test::TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t size;
        std::uint64_t start;
    };
    const Case cases[] = {
        {"256 MiB image, record near its end", 256 * kMiB, 256 * kMiB - 8192},
        {"48 MiB sparse card, record at 8192", 48 * kMiB, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file("image.bin");
        test::writeSparseCard(path, c.size, {c.start});
        EditorState state;
        ASSERT_TRUE(state.load(path, std::to_string(c.start), "レオン/05/シナリオ１ｓｔ").ok());
        state.saveCountText = "6";
        state.selectSlot(63);
        state.chooseBoxItem(20);
        state.setQuantityEditorText("60");

        const std::uint64_t blocksBefore = test::diskBlocks(path);
        const IoCounts before = ioCounts();
        ASSERT_TRUE(state.commit().ok());
        const IoCounts after = ioCounts();
        EXPECT_LE(after.written - before.written, 4096u);
        EXPECT_LE(after.read - before.read, 4096u);
        EXPECT_LE(test::diskBlocks(path), blocksBefore + 4096 / 512);
        EXPECT_EQ(std::filesystem::file_size(path), c.size);

        std::ifstream saved(path, std::ios::binary);
        CardImage record(1730);
        saved.seekg(static_cast<std::streamoff>(c.start));
        saved.read(reinterpret_cast<char*>(record.data()), 1730);
        EXPECT_EQ(record[544], 6);
        EXPECT_EQ(record[1728], 20);
        EXPECT_EQ(record[1729], 60);
        std::filesystem::remove(path);
    }
}

TEST(SaveScope, OneByteEditOfASparseCardTakesAtMostThatBytesBlock) {
    // The record straddles two 4 KiB blocks: its first 600 bytes (the title
    // and the save count) lie in a written block, the held rows and the box
    // (all zero) in a hole. Saving a new count takes no new block; a new
    // quantity in box slot 63 takes the one block it lies in.
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    constexpr std::uint64_t kStart = 3 * 4096 - 1000;
    CardImage record = test::zeroImage(1730);
    test::plantRecord(record, 0);
    struct Case {
        const char* name;
        std::function<void(EditorState&)> edit;
        std::uint64_t addedAtMost;  // 512-byte units
    };
    const Case cases[] = {
        {"save count, in the written block", [](EditorState& s) { s.saveCountText = "6"; }, 0},
        {"box slot 63 quantity, in the hole",
         [](EditorState& s) {
             s.selectSlot(63);
             s.setQuantityEditorText("60");
         },
         4096 / 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, {});
        std::filesystem::resize_file(path, kCardSize);
        {
            std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(kStart));
            out.write(reinterpret_cast<const char*>(record.data()), 600);
        }
        const std::uint64_t before = test::diskBlocks(path);
        EditorState state;
        ASSERT_TRUE(state.load(path, std::to_string(kStart), "レオン/05/シナリオ１ｓｔ").ok());
        c.edit(state);
        ASSERT_TRUE(state.commit().ok());
        const std::uint64_t after = test::diskBlocks(path);
        std::printf("[ figures  ] sparse card, %s: %llu -> %llu blocks of 512 bytes\n", c.name,
                    static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
        EXPECT_LE(after, before + c.addedAtMost);
    }
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// How far the resident memory of a child process rose, while it did work,
// above where it stood after prepare: the peak the system recorded, minus
// the start. The child reports in MiB through its exit code (255 when
// prepare or work fails).
int peakGrowthMiB(const std::function<bool()>& prepare, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!prepare()) {
            ::_exit(255);
        }
        const std::size_t before = residentBytes();
        if (!work()) {
            ::_exit(255);
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
        const std::size_t growth = peak > before ? (peak - before) >> 20 : 0;
        ::_exit(static_cast<int>(std::min<std::size_t>(growth, 254)));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A large file picked by mistake costs the scan a piece of it at a time,
// the load and the save only the record. The file is sparse, so it costs no
// disk; its one save lies near its end, where a scan that stopped early
// would miss it.
TEST(LargeImages, ScanLoadAndSaveTakeMemoryForAPieceNotForTheFile) {
    constexpr std::size_t kFileBytes = 64u << 20;
    constexpr int kFileMiB = 64;
    const std::size_t r = kFileBytes - 4096;
    test::TempDir dir;
    const auto path = dir.file("disc.bin");
    test::writeSparseCard(path, kFileBytes, {r});

    const int scanGrowth = peakGrowthMiB([] { return true; },
                                         [&] {
                                             const ScanResult scan = scanImage(path);
                                             return scan.completed && scan.entries.size() == 1 &&
                                                    scan.entries[0].startText == std::to_string(r);
                                         });
    ASSERT_NE(scanGrowth, 255) << "the scan did not find the save at the end of the file";
    EXPECT_LT(scanGrowth, kFileMiB / 8);

    EditorState state;
    const int loadGrowth = peakGrowthMiB(
        [] { return true; },
        [&] { return state.load(path, std::to_string(r), "レオン/05/シナリオ１ｓｔ").ok(); });
    ASSERT_NE(loadGrowth, 255) << "the load failed";
    EXPECT_LT(loadGrowth, 4);

    // Loaded here, so the measured process starts with the editor open.
    ASSERT_TRUE(state.load(path, std::to_string(r), "レオン/05/シナリオ１ｓｔ").ok());
    state.saveCountText = "6";
    const int saveGrowth = peakGrowthMiB([] { return true; }, [&] { return state.commit().ok(); });
    ASSERT_NE(saveGrowth, 255) << "the save failed";
    EXPECT_LT(saveGrowth, 4);
    EXPECT_EQ(std::filesystem::file_size(path), kFileBytes);
    std::printf("[ figures  ] %d MiB file, peak resident growth: scan %d MiB, load %d MiB, "
                "save %d MiB\n",
                kFileMiB, scanGrowth, loadGrowth, saveGrowth);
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
