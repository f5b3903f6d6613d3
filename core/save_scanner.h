// Finds every save record of the game in an image by its signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace rokan {

struct ScanEntry {
    std::string startText;  // record start as decimal digits
    std::string label;      // name + mark + "/" + count + "/" + scenario, UTF-8
};

struct ScanResult {
    std::vector<ScanEntry> entries;  // in ascending order of record start
    // false when the image could not be read, or not to its end; entries
    // then holds what was found before that.
    bool completed = false;
    bool stopped = false;  // the watcher asked the scan to stop
};

// Called once before the scan reads anything (done 0) and after each piece
// it has read: how many bytes of the file it has read by then, of the total
// it reads. Returning false stops the scan:
// it ends with what it found so far, not completed, stopped. Runs on the
// thread that scans.
using ScanWatcher = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// How many bytes a scan of a file holds at a time. Consecutive pieces
// overlap by a record's span less one byte, so a record across a piece's
// edge is seen whole in the next one.
inline constexpr std::size_t kScanPieceSize = 256 * 1024;

// Reads the image at path piece by piece and scans it. An image that cannot
// be opened gives no entries and completed == false; one that cannot be read
// to its end gives the entries before the failure, likewise not completed.
// Records beyond the start text's range are never listed, so the file is
// read only as far as a listable record can reach.
ScanResult scanImage(const std::filesystem::path& path, const ScanWatcher& watch = {});

// Reads at offset into out; fails when the bytes cannot be had.
using PieceReader = std::function<Status(std::uint64_t offset, std::span<std::uint8_t> out)>;

// The scan of an image of the given length, read through read in pieces of
// pieceSize bytes (at least a record's span). Lists exactly what scanBytes
// lists on the same bytes.
ScanResult scanPieces(std::uint64_t length, const PieceReader& read, std::size_t pieceSize,
                      const ScanWatcher& watch = {});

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
