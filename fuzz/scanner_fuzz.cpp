// The scanner over arbitrary bytes: it must find exactly the places a plain
// byte-by-byte search finds, in file order, and never read past the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/save_layout.h"
#include "core/save_scanner.h"

namespace {

bool isRecordAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
    using namespace rokan::layout;
    if (size - at < kScannerSpan) {
        return false;
    }
    for (std::size_t i = 0; i < kMagic.size(); ++i) {
        if (data[at + kMagicOffset + i] != kMagic[i]) return false;
    }
    for (std::size_t i = 0; i < kTitleSignature.size(); ++i) {
        if (data[at + kTitleSignatureOffset + i] != kTitleSignature[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer hands over exactly size bytes on the heap; a copy keeps the
    // check independent of where they came from.
    const std::vector<std::uint8_t> image(data, data + size);
    const rokan::ScanResult result = rokan::scanBytes(image);
    if (!result.completed) {
        std::abort();
    }
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < size; ++at) {
        if (isRecordAt(image.data(), size, at)) {
            expected.push_back(std::to_string(at));
        }
    }
    if (expected.size() != result.entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (result.entries[i].startText != expected[i] || result.entries[i].label.empty()) {
            std::abort();
        }
    }
    return 0;
}
