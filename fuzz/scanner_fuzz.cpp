// The scanner over arbitrary bytes: it must find exactly the places a plain
// byte-by-byte search finds, in file order, and never read past the end.
// The candidate search is held to the same plain search on its own, through
// both its vector path and its portable path, from starting points spread
// over the image and a little past its end; and the scan in pieces to the
// scan of the whole image.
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
    if (size - at < kEditorSpan) {  // listed only when the editor can open it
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

// The first "SC" at or after from with the "C" inside the image, or size.
std::size_t plainFindMagic(const std::uint8_t* data, std::size_t size, std::size_t from) {
    using rokan::layout::kMagic;
    for (std::size_t i = from; i + 1 < size; ++i) {
        if (data[i] == kMagic[0] && data[i + 1] == kMagic[1]) {
            return i;
        }
    }
    return size;
}

// Starting points for the candidate search: both ends, the places just
// before and after the end, and a few taken from the input itself, so the
// fuzzer steers them as it steers the bytes.
std::vector<std::size_t> searchStarts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::size_t> starts = {0, 1, size, size + 1, size + 40};
    if (size >= 1) starts.push_back(size - 1);
    if (size >= 2) starts.push_back(size - 2);
    if (size >= 33) starts.push_back(size - 33);
    for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
        const std::size_t raw = data[i] | static_cast<std::size_t>(data[i + 1]) << 8;
        starts.push_back(raw % (size + 2));
    }
    return starts;
}

void checkFindMagic(const std::vector<std::uint8_t>& image) {
    const std::span<const std::uint8_t> bytes(image);
    for (const std::size_t from : searchStarts(image.data(), image.size())) {
        const std::size_t expected = plainFindMagic(image.data(), image.size(), from);
        if (rokan::detail::findMagic(bytes, from) != expected ||
            rokan::detail::findMagicPortable(bytes, from) != expected) {
            std::abort();
        }
        // Following the chain from a hit must walk the same hits.
        if (expected < image.size() &&
            rokan::detail::findMagic(bytes, expected + 1) !=
                plainFindMagic(image.data(), image.size(), expected + 1)) {
            std::abort();
        }
    }
}

// Read in pieces of a size the input chooses, from a record's span up to
// a few of them, the scan must list the same entries with the same labels,
// and read every byte it asks for inside the image.
void checkPieces(const std::vector<std::uint8_t>& image, const rokan::ScanResult& whole) {
    const std::size_t choice =
        image.size() >= 2 ? image[image.size() - 1] | image[image.size() - 2] << 8 : 0;
    const std::size_t pieceSize = rokan::layout::kEditorSpan + choice % 4096;
    const rokan::PieceReader read = [&image](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > image.size() || image.size() - offset < out.size()) {
            std::abort();
        }
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return rokan::Status(rokan::Done{});
    };
    const rokan::ScanResult pieces = rokan::scanPieces(image.size(), read, pieceSize);
    if (!pieces.completed || pieces.stopped || pieces.entries.size() != whole.entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < pieces.entries.size(); ++i) {
        if (pieces.entries[i].startText != whole.entries[i].startText ||
            pieces.entries[i].label != whole.entries[i].label) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer hands over exactly size bytes on the heap; a copy keeps the
    // check independent of where they came from.
    const std::vector<std::uint8_t> image(data, data + size);
    checkFindMagic(image);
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
    checkPieces(image, result);
    return 0;
}
