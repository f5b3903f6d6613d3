// Scanner and image-read speed, each against a plain baseline run in the
// same process on the same data. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/ratio_reporter.h"
#include "core/card_image.h"
#include "core/save_layout.h"
#include "core/save_scanner.h"
#include "editor/editor_state.h"

namespace {

using rokan::CardImage;
namespace layout = rokan::layout;

constexpr std::size_t kCard = 128 * 1024;
constexpr std::size_t kLarge = 256 * 1024 * 1024;
constexpr std::size_t kSaveLarge = std::size_t{700} * 1024 * 1024;  // a CD image picked as a card
constexpr std::uint8_t kAbsent = 0xFF;  // never occurs in the buffers below

void plant(CardImage& image, std::size_t start) {
    std::copy(layout::kMagic.begin(), layout::kMagic.end(), image.begin() + start);
    std::copy(layout::kTitleSignature.begin(), layout::kTitleSignature.end(),
              image.begin() + start + layout::kTitleSignatureOffset);
}

// Random bytes without kAbsent, with a few records planted.
const CardImage& buffer(std::size_t size) {
    static std::map<std::size_t, CardImage> cache;
    auto& image = cache[size];
    if (image.empty()) {
        image.resize(size);
        std::mt19937_64 rng(size);
        for (std::size_t i = 0; i < size; i += 8) {
            const auto word = rng();
            for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
                const auto b = static_cast<std::uint8_t>(word >> (8 * j));
                image[i + j] = b == kAbsent ? 0 : b;
            }
        }
        for (std::size_t k = 1; k <= 4; ++k) {
            plant(image, size / 5 * k + 3);
        }
    }
    return image;
}

void BM_Memchr(benchmark::State& state) {
    const auto& image = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(image.data(), kAbsent, image.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void BM_Scan(benchmark::State& state) {
    const auto& image = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = rokan::scanBytes(image);
        if (result.entries.size() != 4) {
            state.SkipWithError("planted records not found");
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

// The candidate search alone through the portable path, for comparison.
void BM_ScanPortableSearch(benchmark::State& state) {
    const auto& image = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t hits = 0;
        for (std::size_t i = rokan::detail::findMagicPortable(image, 0); i < image.size();
             i = rokan::detail::findMagicPortable(image, i + 1)) {
            ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

const std::filesystem::path& largeFile() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("rokan-bench-" + std::to_string(::getpid()) + ".bin");
        const auto& image = buffer(kLarge);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        return p;
    }();
    return path;
}

void BM_ReadImage(benchmark::State& state) {
    const auto& path = largeFile();
    for (auto _ : state) {
        auto image = rokan::readImage(path);
        if (!image.ok()) {
            state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLarge));
}

// Baseline: one open, its length, one uninitialised buffer, one read loop.
void BM_PlainRead(benchmark::State& state) {
    const auto& path = largeFile();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat info {};
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size]);
        std::size_t done = 0;
        while (done < size) {
            const auto got = ::read(fd, data.get() + done, size - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLarge));
}

// A card file of size bytes, all holes but one record at start (8192: a raw
// card's first save block).
std::filesystem::path sparseCard(std::size_t size, std::size_t start = 8192) {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("rokan-bench-save-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".mcr");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    CardImage record(layout::kEditorSpan, 0);
    plant(record, 0);
    const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                      ::pwrite(fd, record.data(), record.size(), static_cast<off_t>(start)) ==
                          static_cast<ssize_t>(record.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return made ? path : std::filesystem::path();
}

// One save through the editor: the whole road from the saved state to the
// bytes on the medium. A save writes only what changed, so the save count
// goes from 5 to 6 and back again: two states per file, one loaded with
// each count, take turns, and every round finds the record as its state
// loaded it. The time of a save is mostly the sync to the disk, which
// drifts with whatever else the machine writes: the two sizes take turns,
// save for save, and each keeps the median of its times.
struct SaveMedians {
    double card = 0;
    double large = 0;
};
SaveMedians saveMedians;

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

void BM_SaveCardThenLarge(benchmark::State& state) {
    const std::size_t sizes[2] = {kCard, kSaveLarge};
    std::filesystem::path paths[2];
    rokan::EditorState editors[2][2];  // [file][count loaded: 5, 6]
    for (int i = 0; i < 2; ++i) {
        paths[i] = sparseCard(sizes[i]);
        rokan::EditorState first;
        bool ready = !paths[i].empty() && first.load(paths[i], "8192", "bench");
        // Whole strings moved in: a short literal assigned in place makes
        // GCC 12 warn falsely (-Wrestrict).
        first.saveCountText = std::string("5");
        ready = ready && first.commit() && editors[i][0].load(paths[i], "8192", "bench");
        editors[i][0].saveCountText = std::string("6");
        ready = ready && editors[i][0].commit() && editors[i][1].load(paths[i], "8192", "bench");
        editors[i][1].saveCountText = std::string("5");
        ready = ready && editors[i][1].commit();
        if (!ready) {
            state.SkipWithError("card not made, loaded or saved");
        }
    }
    int turn = 0;
    std::vector<double> times[2];
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const auto began = std::chrono::steady_clock::now();
            if (!editors[i][turn].commit()) {
                state.SkipWithError("save failed");
                break;
            }
            times[i].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                    .count());
        }
        turn = 1 - turn;
    }
    saveMedians = {median(times[0]), median(times[1])};
    state.counters["card_ms"] = saveMedians.card;
    state.counters["large_ms"] = saveMedians.large;
    std::error_code ignored;
    for (const auto& path : paths) {
        std::filesystem::remove(path, ignored);
    }
}

// A 1 GiB file: the 256 MiB buffer four times over, so 16 records.
constexpr std::size_t kGiB = std::size_t{1} << 30;
constexpr std::size_t kGibRecord = kLarge / 5 + 3;
const std::filesystem::path& gibFile() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("rokan-bench-gib-" + std::to_string(::getpid()) + ".bin");
        const auto& image = buffer(kLarge);
        std::ofstream out(p, std::ios::binary);
        for (std::size_t k = 0; k < kGiB / kLarge; ++k) {
            out.write(reinterpret_cast<const char*>(image.data()),
                      static_cast<std::streamsize>(image.size()));
        }
        // The first record with all its fields zero, so the editor opens it.
        CardImage record(layout::kEditorSpan, 0);
        plant(record, 0);
        out.seekp(static_cast<std::streamoff>(kGibRecord));
        out.write(reinterpret_cast<const char*>(record.data()),
                  static_cast<std::streamsize>(record.size()));
        return p;
    }();
    return path;
}

// Starts args[0] with args, its output going to the file descriptor out
// (or /dev/null), and waits for it; whether it ran and exited with 0.
bool runChild(std::vector<std::string> args, int out = -1) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The peak resident size (VmHWM) of this process so far, in KiB.
long ownPeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Runs this program again as a probe with args; the peak resident size it
// reported, in KiB, or -1 when it failed. (The system's own account of a
// child's peak, from wait4, starts from the parent's size: the child is
// the parent's copy until it starts the program anew.)
long probePeakKiB(const std::vector<std::string>& args) {
    const auto log = std::filesystem::temp_directory_path() /
                     ("rokan-bench-probe-" + std::to_string(::getpid()) + ".txt");
    const int out = ::open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ran = out >= 0 && runChild(args, out);
    if (out >= 0) {
        ::close(out);
    }
    std::ifstream in(log);
    long peak = -1;
    in >> peak;
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return ran ? peak : -1;
}

double secondsOf(const std::function<bool()>& work) {
    const auto began = std::chrono::steady_clock::now();
    if (!work()) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The scan of a 1 GiB file in the page cache against `cat` reading it, in
// turns, each keeping the median of its times.
struct ScanFileMedians {
    double scan = 0;
    double cat = 0;
};
ScanFileMedians scanFileMedians;

void BM_ScanFileThenCat(benchmark::State& state) {
    const std::string path = gibFile().string();
    // Into the page cache first.
    if (!runChild({"/bin/cat", path})) {
        state.SkipWithError("cat failed");
        return;
    }
    std::vector<double> scans;
    std::vector<double> cats;
    for (auto _ : state) {
        const double scan = secondsOf([&] {
            const auto result = rokan::scanImage(path);
            return result.completed && result.entries.size() == 16;
        });
        const double cat = secondsOf([&] { return runChild({"/bin/cat", path}); });
        if (scan < 0 || cat < 0) {
            state.SkipWithError("scan or cat failed");
            break;
        }
        scans.push_back(scan);
        cats.push_back(cat);
    }
    scanFileMedians = {median(scans), median(cats)};
    state.counters["scan_ms"] = scanFileMedians.scan * 1000;
    state.counters["cat_ms"] = scanFileMedians.cat * 1000;
}

// Peak resident sizes of a scan and of an opening in a process of their
// own (this program started again as a probe), each against the same on a
// 128 KiB card.
void reportPeaks(const char* self) {
    const auto card = sparseCard(kCard);
    const auto sparse3 = sparseCard(std::size_t{3} << 30, std::size_t{3} << 29);
    // 16 MiB of records 12 bytes apart: 1.4 million entries.
    const auto packed = std::filesystem::temp_directory_path() /
                        ("rokan-bench-packed-" + std::to_string(::getpid()) + ".bin");
    {
        CardImage one(12, 0);
        plant(one, 0);
        CardImage bytes(16 << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = one[i % one.size()];
        }
        std::ofstream out(packed, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const std::string gib = gibFile().string();
    const std::string gibStart = std::to_string(kGibRecord);
    const long cardScan = probePeakKiB({self, "--probe-scan", card.string()});
    const long cardOpen = probePeakKiB({self, "--probe-open", card.string(), "8192"});
    struct Row {
        const char* what;
        long peak;
        long base;
    };
    const Row rows[] = {
        {"scan 1 GiB file", probePeakKiB({self, "--probe-scan", gib}), cardScan},
        {"open a save in 1 GiB file", probePeakKiB({self, "--probe-open", gib, gibStart}),
         cardOpen},
        {"scan 3 GiB sparse file", probePeakKiB({self, "--probe-scan", sparse3.string()}),
         cardScan},
        {"open its save at 1.5 GiB",
         probePeakKiB(
             {self, "--probe-open", sparse3.string(), std::to_string(std::size_t{3} << 29)}),
         cardOpen},
    };
    std::printf(
        "\nPeak resident size in a process of its own, against the same on a 128 KiB card:\n");
    std::printf("%-40s %8.2f MiB / %.2f MiB\n", "scan / open of the 128 KiB card",
                cardScan / 1024.0, cardOpen / 1024.0);
    for (const Row& row : rows) {
        if (row.peak < 0 || row.base < 0) {
            std::printf("%-40s failed\n", row.what);
            continue;
        }
        const double above = (row.peak - row.base) / 1024.0;
        std::printf("%-40s %+8.2f MiB  (goal at most 64 MiB above: %s)\n", row.what, above,
                    above <= 64 ? "met" : "MISSED");
    }
    // Entries cost memory of their own; before the scan read in pieces,
    // this file cost about 190 MiB.
    const long packedScan = probePeakKiB({self, "--probe-scan", packed.string()});
    if (packedScan >= 0 && cardScan >= 0) {
        const double mib = (packedScan - cardScan) / 1024.0;
        std::printf("%-40s %+8.1f MiB  (goal at most 190 MiB above: %s)\n",
                    "scan 16 MiB, 1.4 million entries", mib, mib <= 190 ? "met" : "MISSED");
    } else {
        std::printf("%-40s failed\n", "scan 16 MiB, 1.4 million entries");
    }
    std::error_code ignored;
    for (const auto& path : {card, sparse3, packed}) {
        std::filesystem::remove(path, ignored);
    }
}

// This program started again to scan or open one file and leave; prints
// its peak resident size in KiB.
int probe(std::string_view command, const char* path, const char* start) {
    bool done = false;
    if (command == "--probe-scan") {
        done = rokan::scanImage(path).completed;
    } else {
        rokan::EditorState state;
        done = state.load(path, start, "bench").ok();
    }
    std::printf("%ld\n", ownPeakKiB());
    return done ? 0 : 1;
}

BENCHMARK(BM_Memchr)->Arg(kCard)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scan)->Arg(kCard)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanPortableSearch)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadImage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveCardThenLarge)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_ScanFileThenCat)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]).starts_with("--probe-")) {
        return probe(argv[1], argv[2], argc >= 4 ? argv[3] : "0");
    }
    benchmark::Initialize(&argc, argv);
    rokan::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRatios against the baseline of the same run:\n");
    reporter.ratio("scan 128 KiB card / memchr", "BM_Scan/131072", "BM_Memchr/131072", 0);
    reporter.ratio("scan 256 MiB / memchr", "BM_Scan/268435456", "BM_Memchr/268435456", 2.0);
    reporter.ratio("portable search 256 MiB / memchr", "BM_ScanPortableSearch/268435456",
                   "BM_Memchr/268435456", 0);
    reporter.ratio("readImage 256 MiB / plain read loop", "BM_ReadImage/min_time:2.000",
                   "BM_PlainRead/min_time:2.000", 1.2);
    if (saveMedians.card > 0) {
        const double r = saveMedians.large / saveMedians.card;
        std::printf("%-40s %6.2fx  (goal 1.2x: %s; medians %.3f ms vs %.3f ms)\n",
                    "save in 700 MiB image / in 128 KiB card", r, r <= 1.2 ? "met" : "MISSED",
                    saveMedians.large, saveMedians.card);
    }
    if (scanFileMedians.cat > 0) {
        const double r = scanFileMedians.scan / scanFileMedians.cat;
        std::printf("%-40s %6.2fx  (goal 3.0x: %s; medians %.0f ms vs %.0f ms)\n",
                    "scan 1 GiB file / cat of it", r, r <= 3.0 ? "met" : "MISSED",
                    scanFileMedians.scan * 1000, scanFileMedians.cat * 1000);
    }
    reportPeaks("/proc/self/exe");
    std::error_code ignored;
    std::filesystem::remove(largeFile(), ignored);
    std::filesystem::remove(gibFile(), ignored);
    return 0;
}
