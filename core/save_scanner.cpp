#include "core/save_scanner.h"

#include <algorithm>
#include <cstring>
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
    return (count < 10 ? "0" : "") + decimalText(count);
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

ScanResult scanBytes(std::span<const std::uint8_t> image) {
    ScanResult result;
    // Some images carry a header before the first block, and a single save
    // may sit anywhere: the signature alone decides, so no container format
    // needs to be known. Records the editor could not open are not listed.
    if (image.size() >= layout::kEditorSpan) {
        const std::size_t lastStart =
            std::min(image.size() - layout::kEditorSpan, layout::kLargestStart);
        try {
            for (std::size_t i = detail::findMagic(image, 0); i <= lastStart;
                 i = detail::findMagic(image, i + 1)) {
                if (recordStandsAt(image, i)) {
                    result.entries.push_back({decimalText(i), recordLabel(image, i)});
                }
            }
        } catch (const std::bad_alloc&) {
            return result;  // what was found so far, not completed
        }
    }
    result.completed = true;
    return result;
}

ScanResult scanImage(const std::filesystem::path& path) {
    const auto image = readImage(path);
    if (!image) {
        return {};
    }
    return scanBytes(*image);
}

}  // namespace rokan
