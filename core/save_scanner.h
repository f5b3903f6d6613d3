// Finds every save record of the game in an image by its signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace rokan {

struct ScanEntry {
    std::string startText;  // record start as decimal digits
    std::string label;      // name + mark + "/" + count + "/" + scenario, UTF-8
};

struct ScanResult {
    std::vector<ScanEntry> entries;  // in ascending order of record start
    bool completed = false;          // false when the image could not be read
};

// Reads the image at path and scans it. An unreadable image gives no
// entries and completed == false.
ScanResult scanImage(const std::filesystem::path& path);

// Scans bytes already in memory; always completes.
ScanResult scanBytes(std::span<const std::uint8_t> image);

// Whether a record the editor can open stands at start: "SC" and the title
// signature are there, the whole record up to box slot 63's quantity lies
// inside the image, and start fits the start text's range. The scanner lists
// exactly these; the editor checks again before it reads or writes, since
// the file may have changed since the scan.
bool recordStandsAt(std::span<const std::uint8_t> image, std::size_t start);

// The label of the record starting at start; the record must fit
// (start + layout::kScannerSpan <= image.size()).
std::string recordLabel(std::span<const std::uint8_t> image, std::size_t start);

namespace detail {
// Index of the first "SC" pair at or after from whose "C" lies inside the
// image, or image.size() when there is none. The vector path and the plain
// path must agree; both are exposed so tests can hold them to it.
std::size_t findMagic(std::span<const std::uint8_t> image, std::size_t from);
std::size_t findMagicPortable(std::span<const std::uint8_t> image, std::size_t from);
}  // namespace detail

}  // namespace rokan
