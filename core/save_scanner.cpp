#include "core/save_scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/card_image.h"
#include "core/number_text.h"
#include "core/save_layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rokan {
namespace {

constexpr std::uint8_t kS = layout::kMagic[0];
constexpr std::uint8_t kC = layout::kMagic[1];

bool bytesMatch(std::span<const std::uint8_t> image, std::size_t at,
                std::span<const std::uint8_t> expected) {
    const auto found = image.subspan(at, expected.size());
    return std::equal(found.begin(), found.end(), expected.begin());
}

std::string characterName(std::uint8_t code) {
    switch (code) {
        case layout::kCharacterClaire:
            return "クレア";
        case layout::kCharacterHunk:
            return "ハンク";
        case layout::kCharacterTofu:
            return "とうふ姿";
        default:
            return "レオン";
    }
}

bool isFourthSurvivorCast(std::uint8_t character) {
    return character == layout::kCharacterHunk || character == layout::kCharacterTofu;
}

std::string scenarioName(std::uint8_t scenario, std::uint8_t character) {
    if (scenario == layout::kScenarioFirst) {
        return "シナリオ１ｓｔ";
    }
    if (scenario == layout::kScenarioSecond) {
        return "シナリオ２ｎｄ";
    }
    return isFourthSurvivorCast(character) ? "第４の生存者" : "";
}

std::string countText(std::uint8_t count) {
    std::string text(count < 10 ? "0" : "");
    text += decimalText(count);
    return text;
}

#if defined(__SSE2__)
// Tests 32 candidate positions at a time: a lane is set where "S" stands and
// the next byte is "C".
std::size_t findMagicSse2(std::span<const std::uint8_t> image, std::size_t from) {
    const std::uint8_t* p = image.data();
    const std::size_t n = image.size();
    const __m128i s = _mm_set1_epi8(static_cast<char>(kS));
    const __m128i c = _mm_set1_epi8(static_cast<char>(kC));
    std::size_t i = from;
    while (i < n && n - i >= 33) {  // written so a huge from cannot wrap
        const auto load = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        };
        const __m128i lo =
            _mm_and_si128(_mm_cmpeq_epi8(load(i), s), _mm_cmpeq_epi8(load(i + 1), c));
        const __m128i hi =
            _mm_and_si128(_mm_cmpeq_epi8(load(i + 16), s), _mm_cmpeq_epi8(load(i + 17), c));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(lo)) |
                              (static_cast<unsigned>(_mm_movemask_epi8(hi)) << 16);
        if (mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        i += 32;
    }
    return detail::findMagicPortable(image, i);
}
#endif

}  // namespace

namespace detail {

std::size_t findMagicPortable(std::span<const std::uint8_t> image, std::size_t from) {
    const std::size_t n = image.size();
    const std::uint8_t* p = image.data();
    std::size_t i = from;
    // The "S" needs a byte after it, so the search stops one short of the end.
    while (i < n && n - i > 1) {
        const void* hit = std::memchr(p + i, kS, n - 1 - i);
        if (hit == nullptr) {
            return n;
        }
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
        if (p[i + 1] == kC) {
            return i;
        }
        ++i;
    }
    return n;
}

std::size_t findMagic(std::span<const std::uint8_t> image, std::size_t from) {
#if defined(__SSE2__)
    return findMagicSse2(image, from);
#else
    return findMagicPortable(image, from);
#endif
}

}  // namespace detail

bool recordStandsAt(std::span<const std::uint8_t> image, std::size_t start) {
    if (start > layout::kLargestStart || start >= image.size() ||
        image.size() - start < layout::kEditorSpan) {
        return false;
    }
    return bytesMatch(image, start + layout::kMagicOffset, layout::kMagic) &&
           bytesMatch(image, start + layout::kTitleSignatureOffset, layout::kTitleSignature);
}

std::string recordLabel(std::span<const std::uint8_t> image, std::size_t start) {
    const std::uint8_t character = image[start + layout::kCharacterOffset];
    const std::uint8_t mark = image[start + layout::kMarkOffset];
    const bool unmarked = mark == layout::kMarkNoneA || mark == layout::kMarkNoneB;
    return characterName(character) + (unmarked ? "" : "裏") + "/" +
           countText(image[start + layout::kSaveCountOffset]) + "/" +
           scenarioName(image[start + layout::kScenarioOffset], character);
}

namespace {

bool signatureAt(std::span<const std::uint8_t> window, std::size_t at) {
    return bytesMatch(window, at + layout::kMagicOffset, layout::kMagic) &&
           bytesMatch(window, at + layout::kTitleSignatureOffset, layout::kTitleSignature);
}

// Lists the records that start at from to last (inclusive) of window, a
// stretch of the image that begins at file offset base and holds each of
// those records whole (window.size() >= last + kEditorSpan). A match skips
// no bytes: records may overlap.
void scanWindow(std::span<const std::uint8_t> window, std::uint64_t base, std::size_t from,
                std::size_t last, std::vector<ScanEntry>& entries) {
    // The search stops where the last start's "C" stands.
    const auto candidates = window.first(last + 2);
    for (std::size_t i = detail::findMagic(candidates, from); i <= last;
         i = detail::findMagic(candidates, i + 1)) {
        if (signatureAt(window, i)) {
            entries.push_back({decimalText(base + i), recordLabel(window, i)});
        }
    }
}

}  // namespace

ScanResult scanBytes(std::span<const std::uint8_t> image) {
    ScanResult result;
    // Some images carry a header before the first block, and a single save
    // may sit anywhere: the signature alone decides, so no container format
    // needs to be known. Records the editor could not open are not listed.
    if (image.size() >= layout::kEditorSpan) {
        const std::size_t lastStart =
            std::min(image.size() - layout::kEditorSpan, layout::kLargestStart);
        try {
            scanWindow(image, 0, 0, lastStart, result.entries);
        } catch (const std::bad_alloc&) {
            return result;  // what was found so far, not completed
        }
    }
    result.completed = true;
    return result;
}

ScanResult scanPieces(std::uint64_t length, const PieceReader& read, std::size_t pieceSize,
                      const ScanWatcher& watch) {
    ScanResult result;
    constexpr std::uint64_t kSpan = layout::kEditorSpan;
    // A record starting past the start text's range is never listed, so
    // the file is read only as far as the last listable record reaches.
    const bool anyRecord = length >= kSpan;
    const std::uint64_t lastStart =
        anyRecord ? std::min<std::uint64_t>(length - kSpan, layout::kLargestStart) : 0;
    const std::uint64_t end = anyRecord ? lastStart + kSpan : length;
    // Each piece keeps the last kSpan - 1 bytes of the one before, where a
    // record may begin that the earlier piece did not hold whole.
    const std::size_t keep = layout::kEditorSpan - 1;
    const std::size_t capacity = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(pieceSize, layout::kEditorSpan), end));
    // What the scan will read is known before the first read, which may be
    // slow.
    if (watch && !watch(0, end)) {
        result.stopped = true;
        return result;
    }
    try {
        std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[capacity]);
        std::uint64_t base = 0;  // file offset of piece[0]
        std::size_t held = 0;    // bytes of piece that are read
        std::uint64_t next = 0;  // the first start not yet tested
        for (;;) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(capacity - held, end - (base + held)));
            if (!read(base + held, std::span<std::uint8_t>(piece.get() + held, want))) {
                return result;  // what was found before, not completed
            }
            held += want;
            if (anyRecord) {
                // Every start up to here has its whole record in the piece.
                const std::uint64_t lastHere = base + held - kSpan;
                scanWindow(std::span<const std::uint8_t>(piece.get(), held), base,
                           static_cast<std::size_t>(next - base),
                           static_cast<std::size_t>(lastHere - base), result.entries);
                next = lastHere + 1;
            }
            const bool atEnd = base + held == end;
            const bool goOn = !watch || watch(base + held, end);
            if (atEnd) {
                break;
            }
            if (!goOn) {
                result.stopped = true;
                return result;
            }
            std::memmove(piece.get(), piece.get() + held - keep, keep);
            base += held - keep;
            held = keep;
        }
    } catch (const std::bad_alloc&) {
        return result;  // what was found so far, not completed
    }
    result.completed = true;
    return result;
}

ScanResult scanImage(const std::filesystem::path& path, const ScanWatcher& watch) {
    const Result<ImageFile> file = ImageFile::open(path);
    if (!file) {
        return {};
    }
    return scanPieces(
        file->length(),
        [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
            return file->readAt(offset, out);
        },
        kScanPieceSize, watch);
}

}  // namespace rokan
