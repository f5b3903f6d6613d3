// One scan, load or save through the real core and editor, in a process of
// its own, so that tests can run it under system limits (file size, address
// space) and several at once, as the program meets them.
//
//   rokan-card-probe scan <path>
//       prints "completed" or "incomplete", then one start per line
//   rokan-card-probe load <path> <start>
//   rokan-card-probe save <path> <start> <save count> [<slot> <code> <quantity>]
//       print "ok" or "failed <reason>"
//   rokan-card-probe save-on-cue <path> <start> <save count> ...
//       as save, but prints "loaded" after the load and saves only once a
//       line arrives on its standard input, so that two probes can hold the
//       same record open in the editor at once
// Exits 0 on success, 1 on a reported failure, 2 on a wrong command line.
//
// ROKAN_PROBE_ALLOCATIONS=n lets the load (load) or the save (save) make n
// allocations through operator new; every one after them fails, as when
// memory has run out.
//
// ROKAN_PROBE_LOCKS=record makes flock fail as on a file system that keeps
// no flock locks (EOPNOTSUPP), so the save takes the record lock;
// ROKAN_PROBE_LOCKS=none refuses that one too, so the save takes no lock.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "core/card_image.h"
#include "core/save_scanner.h"
#include "editor/editor_state.h"

namespace {

// Allocations left before memory runs out; negative: no end.
std::atomic<long> allocationsLeft{-1};

// From here on, the number of allocations ROKAN_PROBE_ALLOCATIONS allows.
void rationAllocations() {
    if (const char* allowed = std::getenv("ROKAN_PROBE_ALLOCATIONS")) {
        allocationsLeft = std::strtol(allowed, nullptr, 10);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    long left = allocationsLeft.load();
    while (left >= 0) {
        if (left == 0) {
            throw std::bad_alloc();
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1)) {
            break;
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

const char* reasonName(rokan::Failure failure) {
    using rokan::Failure;
    switch (failure) {
        case Failure::EmptyPath: return "EmptyPath";
        case Failure::NotFound: return "NotFound";
        case Failure::NotRegularFile: return "NotRegularFile";
        case Failure::OpenFailed: return "OpenFailed";
        case Failure::AccessDenied: return "AccessDenied";
        case Failure::PartlyWritten: return "PartlyWritten";
        case Failure::Replaced: return "Replaced";
        case Failure::EmptyFile: return "EmptyFile";
        case Failure::ShortRead: return "ShortRead";
        case Failure::WriteFailed: return "WriteFailed";
        case Failure::NotANumber: return "NotANumber";
        case Failure::OutOfRange: return "OutOfRange";
        case Failure::RecordOutOfImage: return "RecordOutOfImage";
        case Failure::NoRecordAtStart: return "NoRecordAtStart";
        case Failure::OutOfMemory: return "OutOfMemory";
        case Failure::InvalidData: return "InvalidData";
        case Failure::Busy: return "Busy";
        case Failure::RecordChanged: return "RecordChanged";
    }
    return "?";
}

int report(const rokan::Status& status) {
    if (status) {
        std::puts("ok");
        return 0;
    }
    std::printf("failed %s\n", reasonName(status.failure()));
    return 1;
}

int usage() {
    std::fputs("usage: rokan-card-probe scan <path> | load <path> <start> |"
               " save|save-on-cue <path> <start> <count> [<slot> <code> <quantity>]\n",
               stderr);
    return 2;
}

}  // namespace

void refuseLocks() {
    const char* locks = std::getenv("ROKAN_PROBE_LOCKS");
    if (locks == nullptr) {
        return;
    }
    const auto unsupported = [](int) {
        errno = EOPNOTSUPP;
        return -1;
    };
    const std::string_view mode = locks;
    if (mode == "record" || mode == "none") {
        rokan::saveCalls().lock = unsupported;
    }
    if (mode == "none") {
        rokan::saveCalls().recordLock = unsupported;
    }
}

int main(int argc, char** argv) {
    refuseLocks();
    if (argc < 3) {
        return usage();
    }
    const std::string_view command = argv[1];
    const std::filesystem::path path = argv[2];
    if (command == "scan" && argc == 3) {
        const rokan::ScanResult result = rokan::scanImage(path);
        std::puts(result.completed ? "completed" : "incomplete");
        for (const rokan::ScanEntry& entry : result.entries) {
            std::puts(entry.startText.c_str());
        }
        return 0;
    }
    if (argc < 4) {
        return usage();
    }
    rokan::EditorState state;
    if (command == "load" && argc == 4) {
        rationAllocations();
        const rokan::Status loaded = state.load(path, argv[3], "probe");
        allocationsLeft = -1;
        return report(loaded);
    }
    const bool onCue = command == "save-on-cue";
    if ((command == "save" || onCue) && (argc == 5 || argc == 8)) {
        if (const rokan::Status loaded = state.load(path, argv[3], "probe"); !loaded) {
            return report(loaded);
        }
        if (onCue) {
            std::puts("loaded");
            std::fflush(stdout);
            char line[16];
            if (std::fgets(line, sizeof line, stdin) == nullptr) {
                return 2;
            }
        }
        state.saveCountText = argv[4];
        if (argc == 8) {
            state.selectSlot(std::strtoul(argv[5], nullptr, 10));
            state.chooseBoxItem(std::strtoul(argv[6], nullptr, 10));
            state.setQuantityEditorText(argv[7]);
        }
        rationAllocations();
        const rokan::Status saved = state.commit();
        allocationsLeft = -1;
        return report(saved);
    }
    return usage();
}
