#include <gtest/gtest.h>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/save_scanner.h"
#include "tests/fixture.h"

namespace rokan {
namespace {

using test::RecordFields;

constexpr std::size_t kCardSize = 128 * 1024;

std::vector<std::string> labels(const ScanResult& result) {
    std::vector<std::string> out;
    for (const auto& e : result.entries) {
        out.push_back(e.label);
    }
    return out;
}

// One record planted at 8192 in an empty card, bytes given as they lie in
// the file; the label the scanner must make of them.
struct LabelRow {
    const char* name;
    std::uint8_t character, mark, scenario, count;
    const char* label;
};

void expectLabels(std::span<const LabelRow> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = test::zeroImage(kCardSize);
        RecordFields fields;
        fields.character = row.character;
        fields.mark = row.mark;
        fields.scenario = row.scenario;
        fields.saveCount = row.count;
        test::plantRecord(image, 8192, fields);
        const auto result = scanBytes(image);
        EXPECT_TRUE(result.completed);
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.entries[0].label, row.label);
        EXPECT_EQ(result.entries[0].startText, "8192");
    }
}

TEST(Scanner, NameComesFromTheCharacterByte) {
    const LabelRow rows[] = {
        {"0x4E Claire", 0x4E, 0x70, 0x94, 5, "クレア/05/シナリオ１ｓｔ"},
        {"0x6E Hunk", 0x6E, 0x70, 0x94, 5, "ハンク/05/シナリオ１ｓｔ"},
        {"0xC6 Tofu", 0xC6, 0x70, 0x94, 5, "とうふ姿/05/シナリオ１ｓｔ"},
        {"0x00 Leon", 0x00, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0x4F Leon", 0x4F, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0x6F Leon", 0x6F, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0xC7 Leon", 0xC7, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0x8C Leon", 0x8C, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0xFF Leon", 0xFF, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
    };
    expectLabels(rows);
}

TEST(Scanner, MarkComesFromTheMarkByte) {
    const LabelRow rows[] = {
        {"0x70 no mark", 0x8C, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0x40 no mark", 0x8C, 0x40, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0x00 mark", 0x8C, 0x00, 0x94, 5, "レオン裏/05/シナリオ１ｓｔ"},
        {"0x71 mark", 0x8C, 0x71, 0x94, 5, "レオン裏/05/シナリオ１ｓｔ"},
        {"0x41 mark", 0x8C, 0x41, 0x94, 5, "レオン裏/05/シナリオ１ｓｔ"},
        {"0xFF mark", 0x8C, 0xFF, 0x94, 5, "レオン裏/05/シナリオ１ｓｔ"},
        {"Claire marked", 0x4E, 0x00, 0x84, 12, "クレア裏/12/シナリオ２ｎｄ"},
        {"Tofu marked", 0xC6, 0x71, 0x00, 10, "とうふ姿裏/10/第４の生存者"},
    };
    expectLabels(rows);
}

TEST(Scanner, ScenarioComesFromTheScenarioByteAndTheCharacter) {
    const LabelRow rows[] = {
        {"0x94 Leon", 0x8C, 0x70, 0x94, 5, "レオン/05/シナリオ１ｓｔ"},
        {"0x84 Leon", 0x8C, 0x70, 0x84, 5, "レオン/05/シナリオ２ｎｄ"},
        {"0x00 Leon", 0x8C, 0x70, 0x00, 5, "レオン/05/"},
        {"0x95 Leon", 0x8C, 0x70, 0x95, 5, "レオン/05/"},
        {"0x85 Claire", 0x4E, 0x70, 0x85, 5, "クレア/05/"},
        {"0x00 Hunk", 0x6E, 0x70, 0x00, 5, "ハンク/05/第４の生存者"},
        {"0x95 Tofu", 0xC6, 0x70, 0x95, 5, "とうふ姿/05/第４の生存者"},
        // A 1st or 2nd scenario wins over the fourth survivor.
        {"0x94 Hunk", 0x6E, 0x70, 0x94, 5, "ハンク/05/シナリオ１ｓｔ"},
        {"0x84 Hunk", 0x6E, 0x70, 0x84, 5, "ハンク/05/シナリオ２ｎｄ"},
        {"0x94 Tofu", 0xC6, 0x70, 0x94, 5, "とうふ姿/05/シナリオ１ｓｔ"},
        {"0x84 Tofu", 0xC6, 0x70, 0x84, 5, "とうふ姿/05/シナリオ２ｎｄ"},
    };
    expectLabels(rows);
}

TEST(Scanner, CountComesFromTheSaveCountByte) {
    const LabelRow rows[] = {
        {"0", 0x8C, 0x70, 0x94, 0, "レオン/00/シナリオ１ｓｔ"},
        {"7", 0x8C, 0x70, 0x94, 7, "レオン/07/シナリオ１ｓｔ"},
        {"9", 0x8C, 0x70, 0x94, 9, "レオン/09/シナリオ１ｓｔ"},
        {"10", 0x8C, 0x70, 0x94, 10, "レオン/10/シナリオ１ｓｔ"},
        {"99", 0x8C, 0x70, 0x94, 99, "レオン/99/シナリオ１ｓｔ"},
        {"100", 0x8C, 0x70, 0x00, 100, "レオン/100/"},
        {"255", 0x8C, 0x70, 0x94, 255, "レオン/255/シナリオ１ｓｔ"},
    };
    expectLabels(rows);
}

TEST(Scanner, RecordsComeBackInFileOrder) {
    auto image = test::randomImage(kCardSize, 1);
    RecordFields claire;
    claire.character = 0x4E;
    test::plantRecord(image, test::cardBlockStart(5), claire);
    test::plantRecord(image, test::cardBlockStart(2));
    const auto result = scanBytes(image);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].startText, "16384");
    EXPECT_EQ(result.entries[1].startText, "40960");
    EXPECT_EQ(labels(result),
              (std::vector<std::string>{"レオン/05/シナリオ１ｓｔ", "クレア/05/シナリオ１ｓｔ"}));
}

// Headers of the image formats users bring; the scanner knows none of them.
CardImage dexDriveHeader() {
    CardImage header(3904, 0);
    const std::string magic = "123-456-STD";
    std::copy(magic.begin(), magic.end(), header.begin());
    return header;
}

CardImage vgsHeader() {
    CardImage header(64, 0);
    const std::string magic = "VgsM";
    std::copy(magic.begin(), magic.end(), header.begin());
    header[4] = 1;
    return header;
}

CardImage singleSaveHeader() {
    CardImage header(54, 0);
    const std::string name = "BISLPS-00222BIO2";
    std::copy(name.begin(), name.end(), header.begin());
    return header;
}

TEST(Scanner, FindsRecordsInsideContainersAtTheRightStart) {
    struct Case {
        const char* name;
        std::function<CardImage()> header;
        std::size_t bodySize;  // card, or one save of 8 KiB blocks
        std::size_t recordInBody;
    };
    const Case cases[] = {
        {"raw card", [] { return CardImage{}; }, kCardSize, test::cardBlockStart(1)},
        {"DexDrive", dexDriveHeader, kCardSize, test::cardBlockStart(3)},
        {"VgsM", vgsHeader, kCardSize, test::cardBlockStart(15)},
        {"single save", singleSaveHeader, 3 * 8192, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = c.header();
        const std::size_t headerSize = image.size();
        auto body = test::zeroImage(c.bodySize);
        test::plantRecord(body, c.recordInBody);
        image.insert(image.end(), body.begin(), body.end());
        const auto result = scanBytes(image);
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.entries[0].startText, std::to_string(headerSize + c.recordInBody));
        EXPECT_EQ(result.entries[0].label, "レオン/05/シナリオ１ｓｔ");
    }
}

TEST(Scanner, ListsTheBlockOfADeletedSave) {
    auto image = test::zeroImage(kCardSize);
    // Directory frame of slot 1 marked deleted; its block is still on the card.
    const std::size_t frame = 128;
    image[frame] = 0xA1;
    test::plantRecord(image, test::cardBlockStart(1));
    const auto result = scanBytes(image);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].startText, "8192");
}

TEST(Scanner, EveryMagicAndSignatureByteIsCompared) {
    // A record at 8192, then one byte of its start changed. "SC" and the
    // eight title bytes 0x82 0x61 0x82 0x68 0x82 0x6E 0x82 0x51 decide; the
    // two bytes between them and the title after them do not.
    struct Row {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        bool listed;
    };
    const Row rows[] = {
        {"no S", 0, 0x73, false},         {"no C", 1, 0x63, false},
        {"byte 2 free", 2, 0xFF, true},   {"byte 3 free", 3, 0xFF, true},
        {"title 4", 4, 0x83, false},      {"title 5", 5, 0x60, false},
        {"title 6", 6, 0x83, false},      {"title 7", 7, 0x69, false},
        {"title 8", 8, 0x81, false},      {"title 9", 9, 0x6F, false},
        {"title 10", 10, 0x83, false},    {"title 11", 11, 0x52, false},
        {"byte 12 free", 12, 0xFF, true}, {"byte 24 free", 24, 0xFF, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = test::zeroImage(kCardSize);
        test::plantRecord(image, 8192);
        image[8192 + row.at] = row.value;
        const auto result = scanBytes(image);
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.entries.size(), row.listed ? 1u : 0u);
    }
}

TEST(Scanner, RecordMustFitUpToBoxSlot63) {
    // Listed only when the editor can open it: the image ends right after
    // r + 1729. Nothing reads past the end either (the sanitizer run would
    // catch it: the image is sized exactly, with no slack behind it).
    struct Row {
        const char* name;
        std::size_t start;
        std::size_t size;
        bool listed;
    };
    const Row rows[] = {
        {"ends right after r + 1729", 1270, 3000, true},
        {"ends right after r + 1728", 1271, 3000, false},
        {"whole image is one record", 0, 1730, true},
        {"one byte short of a record", 0, 1729, false},
        {"label would fit, record not", 0, 545, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = test::zeroImage(row.size);
        test::plantRecord(image, row.start);
        const std::vector<std::uint8_t> exact(image.begin(), image.end());
        const auto result = scanBytes(exact);
        EXPECT_TRUE(result.completed);
        ASSERT_EQ(result.entries.size(), row.listed ? 1u : 0u);
        if (row.listed) {
            EXPECT_EQ(result.entries[0].startText, std::to_string(row.start));
        }
    }
    // Tiny images: "SC" and part of a title at the very end.
    for (std::size_t size = 0; size < 16; ++size) {
        auto image = test::zeroImage(size);
        test::plantRecord(image, size >= 2 ? size - 2 : 0);
        EXPECT_TRUE(scanBytes(image).entries.empty());
    }
}

TEST(Scanner, OverlappingCandidatesAreEachTested) {
    // Two records closer together than a label's 545 bytes: a match skips
    // no bytes. The second is planted after the first and may overwrite a
    // byte of it.
    struct Row {
        const char* name;
        std::size_t second;  // the first starts at 100
        std::vector<std::string> labels;
    };
    const Row rows[] = {
        {"second inside the first's title",
         112,
         {"クレア裏/12/シナリオ２ｎｄ", "ハンク/03/第４の生存者"}},
        {"300 apart", 400, {"クレア裏/12/シナリオ２ｎｄ", "ハンク/03/第４の生存者"}},
        // The second's "S" (0x53 = 83) is the first's save count byte.
        {"second on the first's save count",
         644,
         {"クレア裏/83/シナリオ２ｎｄ", "ハンク/03/第４の生存者"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = test::zeroImage(4000);
        image[99] = 'S';  // "SSC": a false "S" right before a real one hides nothing
        RecordFields claire;
        claire.character = 0x4E;
        claire.mark = 0x00;
        claire.scenario = 0x84;
        claire.saveCount = 12;
        test::plantRecord(image, 100, claire);
        RecordFields hunk;
        hunk.character = 0x6E;
        hunk.scenario = 0x00;
        hunk.saveCount = 3;
        test::plantRecord(image, row.second, hunk);
        const auto result = scanBytes(image);
        ASSERT_EQ(result.entries.size(), 2u);
        EXPECT_EQ(result.entries[0].startText, "100");
        EXPECT_EQ(result.entries[1].startText, std::to_string(row.second));
        EXPECT_EQ(labels(result), row.labels);
    }
}

#if defined(__unix__)
TEST(Scanner, StartBeyondTheStartTextsRangeIsNotListed) {
    // The editor reads the start back as a signed 32-bit number, so a record
    // at 2147483648 could not be opened. The image is a mapping of 2 GiB
    // plus a record, never filled: untouched pages read as zeros and take
    // no memory.
    if (sizeof(std::size_t) < 8) {
        GTEST_SKIP() << "needs a 64-bit address space";
    }
    struct Row {
        const char* name;
        std::size_t start;
        bool listed;
    };
    const Row rows[] = {
        {"start 2147483647", 2147483647, true},
        {"start 2147483648", 2147483648, false},
    };
    const std::size_t size = std::size_t{2147483648} + 1730;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        void* const mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) {
            GTEST_SKIP() << "cannot map 2 GiB of address space";
        }
        const std::span<std::uint8_t> image(static_cast<std::uint8_t*>(mapped), size);
        test::plantRecord(image, row.start);
        const auto result = scanBytes(image);
        munmap(mapped, size);
        EXPECT_TRUE(result.completed);
        ASSERT_EQ(result.entries.size(), row.listed ? 1u : 0u);
        if (row.listed) {
            EXPECT_EQ(result.entries[0].startText, "2147483647");
            EXPECT_EQ(result.entries[0].label, "レオン/05/シナリオ１ｓｔ");
        }
    }
}
#endif

TEST(Scanner, ScanImageReadsTheFile) {
    test::TempDir dir;
    auto image = test::zeroImage(kCardSize);
    test::plantRecord(image, test::cardBlockStart(4));
    test::writeFile(dir.file("card.mcr"), image);
    test::writeFile(dir.file("none.mcr"), test::zeroImage(kCardSize));

    const auto found = scanImage(dir.file("card.mcr"));
    EXPECT_TRUE(found.completed);
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_EQ(found.entries[0].startText, "32768");

    const auto none = scanImage(dir.file("none.mcr"));
    EXPECT_TRUE(none.completed);  // the caller shows the not-found message
    EXPECT_TRUE(none.entries.empty());

    for (const auto& unreadable : {std::filesystem::path{}, dir.file("missing.mcr"), dir.path()}) {
        const auto result = scanImage(unreadable);
        EXPECT_FALSE(result.completed) << unreadable;
        EXPECT_TRUE(result.entries.empty());
    }
}

// The scan of a file goes piece by piece; small pieces put the pieces'
// edges where a record lies. Piece k holds bytes from k * (piece - 1729) on.
std::vector<std::string> startTexts(const ScanResult& result) {
    std::vector<std::string> out;
    for (const auto& e : result.entries) {
        out.push_back(e.startText);
    }
    return out;
}

PieceReader readerOf(std::span<const std::uint8_t> image) {
    return [image](std::uint64_t offset, std::span<std::uint8_t> out) -> Status {
        if (offset > image.size() || image.size() - offset < out.size()) {
            ADD_FAILURE() << "read past the end: " << offset << " + " << out.size();
            return Failure::ShortRead;
        }
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return Done{};
    };
}

TEST(ScannerPieces, FindExactlyWhatTheWholeImageScanFinds) {
    struct Row {
        const char* name;
        std::function<CardImage()> image;
        std::vector<std::string> starts;  // listed, in order
    };
    const auto planted = [](std::size_t size, std::vector<std::size_t> starts) {
        return [size, starts] {
            auto image = test::zeroImage(size);
            for (const std::size_t start : starts) {
                test::plantRecord(image, start);
            }
            return image;
        };
    };
    const Row rows[] = {
        // With pieces of 4096 bytes the first holds 0-4095, the second
        // begins at 2367: a record at 2366 is the last the first piece
        // holds whole, one at 2367 the first it does not.
        {"last whole record in the first 4 KiB", planted(12000, {2366}), {"2366"}},
        {"record across 4096", planted(12000, {2367}), {"2367"}},
        {"\"S\" the last byte of 4 KiB", planted(12000, {4095}), {"4095"}},
        {"signature across 4096", planted(12000, {4090}), {"4090"}},
        {"record across 8192", planted(20000, {7000, 8191}), {"7000", "8191"}},
        // Records 12 bytes apart, each planted over the fields of the one
        // before it but not over its signature.
        {"records on both sides of a 4 KiB edge",
         planted(12000, {2354, 2366, 2378, 4083, 4095, 4107}),
         {"2354", "2366", "2378", "4083", "4095", "4107"}},
        {"at the last possible start", planted(10000, {10000 - 1730}), {"8270"}},
        {"one byte short", planted(10000, {10000 - 1729}), {}},
        {"whole image one record", planted(1730, {0}), {"0"}},
        {"image one byte short of a record", planted(1729, {0}), {}},
        {"first and last possible start", planted(300000, {0, 300000 - 1730}), {"0", "298270"}},
        {"in a DexDrive header's card",
         [] {
             auto image = dexDriveHeader();
             auto body = test::zeroImage(kCardSize);
             test::plantRecord(body, test::cardBlockStart(1));
             image.insert(image.end(), body.begin(), body.end());
             return image;
         },
         {"12096"}},
        {"random bytes, a record every few hundred bytes",
         [] {
             auto image = test::randomImage(60000, 11);
             for (std::size_t start = 5; start + 1730 <= image.size(); start += 613) {
                 test::plantRecord(image, start);
             }
             return image;
         },
         [] {
             std::vector<std::string> starts;
             for (std::size_t start = 5; start + 1730 <= 60000; start += 613) {
                 starts.push_back(std::to_string(start));
             }
             return starts;
         }()},
    };
    // Piece sizes below a record's span count as the span: each piece then
    // adds one byte.
    const std::size_t pieceSizes[] = {1, 1730, 1731, 4096, 65536, kScanPieceSize};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CardImage image = row.image();
        const ScanResult whole = scanBytes(image);
        ASSERT_TRUE(whole.completed);
        EXPECT_EQ(startTexts(whole), row.starts);
        for (const std::size_t pieceSize : pieceSizes) {
            SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
            const ScanResult pieces = scanPieces(image.size(), readerOf(image), pieceSize);
            EXPECT_TRUE(pieces.completed);
            EXPECT_FALSE(pieces.stopped);
            EXPECT_EQ(startTexts(pieces), row.starts);
            EXPECT_EQ(labels(pieces), labels(whole));
        }
    }
}

#if defined(__unix__)
TEST(ScannerPieces, FileIsReadOnlyAsFarAsAListableRecordReaches) {
    // A 3 GiB image of zeros with records on both sides of 2^31: only those
    // the start text can carry are listed, by the whole-image scan and the
    // scan in pieces alike, and the pieces stop at the last byte such a
    // record can reach (2147483647 + 1729). The image is a mapping never
    // filled: untouched pages read as zeros and take no memory.
    if (sizeof(std::size_t) < 8) {
        GTEST_SKIP() << "needs a 64-bit address space";
    }
    const std::size_t size = std::size_t{3} << 30;
    void* const mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) {
        GTEST_SKIP() << "cannot map 3 GiB of address space";
    }
    const std::span<std::uint8_t> image(static_cast<std::uint8_t*>(mapped), size);
    // 12 bytes apart, each planted over the fields of the one before.
    for (const std::size_t start : {1610612736ULL, 2147483635ULL, 2147483647ULL, 2147483659ULL}) {
        test::plantRecord(image, start);
    }
    const std::vector<std::string> listed = {"1610612736", "2147483635", "2147483647"};
    EXPECT_EQ(startTexts(scanBytes(image)), listed);

    std::uint64_t furthest = 0;
    const PieceReader whole = readerOf(image);
    const PieceReader noted = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        furthest = std::max(furthest, offset + out.size());
        return whole(offset, out);
    };
    std::uint64_t total = 0;
    const ScanResult pieces =
        scanPieces(size, noted, 64 << 20, [&total](std::uint64_t, std::uint64_t of) {
            total = of;
            return true;
        });
    munmap(mapped, size);
    EXPECT_TRUE(pieces.completed);
    EXPECT_EQ(startTexts(pieces), listed);
    EXPECT_EQ(furthest, 2147483647ULL + 1730);
    EXPECT_EQ(total, 2147483647ULL + 1730);
}
#endif

TEST(ScannerPieces, StopAndReadFailureKeepWhatWasFound) {
    // Records at 1000, 5000 and 9000 of a 12000-byte image read in pieces
    // of 4096 bytes: pieces begin at 0, 2367, 4734, 7101 and 9468; the
    // first piece lists 1000, the third 5000, the fourth 9000.
    auto image = test::zeroImage(12000);
    for (const std::size_t start : {1000, 5000, 9000}) {
        test::plantRecord(image, start);
    }
    struct Row {
        const char* name;
        int stopAtCall;              // the watcher says stop at this call; 0 never
        std::uint64_t failReadFrom;  // a read at or past this offset fails
        bool completed;
        bool stopped;
        std::vector<std::string> starts;
        std::vector<std::uint64_t> done;  // what the watcher was told, call by call
        int reads;                        // reads asked for
    };
    // The first call comes before any read, with the total already known.
    const Row rows[] = {
        {"runs to the end", 0, UINT64_MAX, true, false, {"1000", "5000", "9000"},
         {0, 4096, 6463, 8830, 11197, 12000}, 5},
        {"stopped before the first read", 1, UINT64_MAX, false, true, {}, {0}, 0},
        {"stopped after the first piece", 2, UINT64_MAX, false, true, {"1000"}, {0, 4096}, 1},
        {"stopped after the third piece", 4, UINT64_MAX, false, true, {"1000", "5000"},
         {0, 4096, 6463, 8830}, 3},
        {"stop asked with the last piece read", 6, UINT64_MAX, true, false,
         {"1000", "5000", "9000"}, {0, 4096, 6463, 8830, 11197, 12000}, 5},
        {"read fails in the fourth piece", 0, 8830, false, false, {"1000", "5000"},
         {0, 4096, 6463, 8830}, 4},
        {"first read fails", 0, 0, false, false, {}, {0}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint64_t> done;
        int calls = 0;
        int reads = 0;
        const PieceReader reader = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
            ++reads;
            if (offset + out.size() > row.failReadFrom) {
                return Status(Failure::ShortRead);
            }
            return readerOf(image)(offset, out);
        };
        const ScanResult result =
            scanPieces(image.size(), reader, 4096, [&](std::uint64_t now, std::uint64_t total) {
                EXPECT_EQ(total, 12000u);
                done.push_back(now);
                return ++calls != row.stopAtCall;
            });
        EXPECT_EQ(result.completed, row.completed);
        EXPECT_EQ(result.stopped, row.stopped);
        EXPECT_EQ(startTexts(result), row.starts);
        EXPECT_EQ(done, row.done);
        EXPECT_EQ(reads, row.reads);
    }
}

TEST(Scanner, VectorSearchAgreesWithThePlainOne) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = rng() % 200;
        CardImage image(size);
        // Few symbols so "S", "C" and "SC" turn up often, at every alignment.
        for (auto& b : image) {
            const auto r = rng() % 4;
            b = r == 0 ? 'S' : r == 1 ? 'C' : static_cast<std::uint8_t>(rng());
        }
        for (std::size_t from = 0; from <= size + 1; ++from) {
            ASSERT_EQ(detail::findMagic(image, from), detail::findMagicPortable(image, from))
                << "round " << round << " from " << from;
        }
    }
}

TEST(Scanner, SearchFromFarPastTheEndFindsNothing) {
    const CardImage image(100, 'S');
    for (std::size_t from : {std::size_t{101}, SIZE_MAX - 40, SIZE_MAX - 1, SIZE_MAX}) {
        EXPECT_EQ(detail::findMagic(image, from), image.size()) << from;
        EXPECT_EQ(detail::findMagicPortable(image, from), image.size()) << from;
    }
}

}  // namespace
}  // namespace rokan
