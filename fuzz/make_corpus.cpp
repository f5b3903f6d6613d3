// Writes the starting inputs of the fuzz targets: make_corpus <folder>
// creates <folder>/scanner, <folder>/editor and <folder>/number_text. The
// images come from the test suite's record builder. The output is the same
// on every run, so regenerating shows up in git only when this file changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/save_layout.h"
#include "tests/fixture.h"

namespace {

using rokan::CardImage;
using rokan::test::RecordFields;
namespace layout = rokan::layout;
namespace fs = std::filesystem;

// Creates the folder if needed and truncates the file, so a rerun replaces each input; a stream
// that failed to open or write is caught by the single check after the write, and the program then
// exits with status 1.
void save(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

// A record whose every checked byte is in range, with some variety in it.
RecordFields validFields(std::uint8_t seed) {
    // Keeps every byte the editor's load checks in range: item codes are taken mod 100 and the
    // costume mod 16. For seed 1, the save count is 4, the costume 1, held row k holds item (1 +
    // 7k) % 100 with quantity 25k, and box slot k holds item (1 + 3k) % 100 with quantity 4k, so
    // slot 63 gets 252.
    RecordFields fields;
    fields.saveCount = static_cast<std::uint8_t>(seed + 3);
    fields.costume = static_cast<std::uint8_t>(seed % 16);
    for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
        fields.held[k] = {static_cast<std::uint8_t>((seed + 7 * k) % 100),
                          static_cast<std::uint8_t>(k * 25)};
    }
    fields.top = {static_cast<std::uint8_t>(seed % 100), 1};
    for (std::size_t k = 0; k < layout::kBoxSlotCount; ++k) {
        fields.box[k] = {static_cast<std::uint8_t>((seed + 3 * k) % 100),
                         static_cast<std::uint8_t>(k * 4)};
    }
    return fields;
}

// ---- scanner: plain images ------------------------------------------------

void scannerCorpus(const fs::path& dir) {
    {
        // A record is listed when it fits up to box slot 63's quantity.
        CardImage image = rokan::test::zeroImage(layout::kEditorSpan);
        rokan::test::plantRecord(image, 0);
        save(dir, "exact-fit", image);
        // Dropping the last byte leaves the record one byte short of kEditorSpan, so it no longer
        // fits.
        image.pop_back();
        save(dir, "one-byte-short", image);
    }
    {
        CardImage image = rokan::test::zeroImage(2400);
        RecordFields claire;
        claire.character = layout::kCharacterClaire;
        claire.scenario = layout::kScenarioSecond;
        rokan::test::plantRecord(image, 0, claire);
        RecordFields hunk;
        hunk.character = layout::kCharacterHunk;
        hunk.mark = 0x01;
        hunk.scenario = 0x00;
        hunk.saveCount = 42;
        rokan::test::plantRecord(image, 600, hunk);
        save(dir, "two-records", image);
    }
    {
        CardImage image = rokan::test::randomImage(4096, 7);
        rokan::test::plantRecord(image, 33);
        RecordFields tofu;
        tofu.character = layout::kCharacterTofu;
        tofu.mark = layout::kMarkNoneB;
        rokan::test::plantRecord(image, 1000, tofu);
        // This record ends exactly at the image's last byte.
        rokan::test::plantRecord(image, 4096 - layout::kEditorSpan);
        save(dir, "random-three-records", image);
    }
    {
        // "SC" pairs on and across the 16- and 32-byte steps of the vector
        // search, none with a title behind it.
        CardImage image = rokan::test::zeroImage(700);
        // At 698 the pair covers the last two bytes, but the line after the loop overwrites byte
        // 699 with the first magic byte, leaving two first bytes there and no pair.
        for (std::size_t at : {15, 31, 32, 47, 63, 64, 95, 127, 128, 698}) {
            image[at] = layout::kMagic[0];
            image[at + 1] = layout::kMagic[1];
        }
        image[699] = layout::kMagic[0];
        save(dir, "magic-on-boundaries", image);
    }
    {
        // Records overlapping each other, one inside the other's title.
        CardImage image = rokan::test::zeroImage(1100);
        rokan::test::plantRecord(image, 100);
        // Planting two bytes after the first record overwrites part of it with the second.
        rokan::test::plantRecord(image, 102);
        save(dir, "overlapping", image);
    }
    save(dir, "random-no-record", rokan::test::randomImage(3000, 11));
    save(dir, "one-byte", {layout::kMagic[0]});
}

// ---- editor: header, image, actions ---------------------------------------

enum Op : std::uint8_t {
    // The fuzz target takes an opcode mod 12 and treats 10 as a save too, so kCommit is the one
    // save opcode needed here.
    kSelect = 0,
    kChoose = 1,
    kQuantity = 2,
    kHeldItem = 3,
    kHeldQuantity = 4,
    kTopItem = 5,
    kTopQuantity = 6,
    kCostume = 7,
    kSaveCount = 8,
    kCommit = 9,
    kReload = 11,
};

struct EditorInput {
    // 0x01 puts the checked bytes into range and folds the start into the image.
    std::uint8_t flags = 0x01;
    std::int32_t start = 0;
    CardImage image;
    std::vector<std::uint8_t> actions;

    // The text length is stored as one byte, so every text passed here is short. Each call returns
    // the input so actions can be chained.
    EditorInput& act(Op op, std::uint8_t arg, std::string_view text = {}) {
        actions.push_back(op);
        actions.push_back(arg);
        actions.push_back(static_cast<std::uint8_t>(text.size()));
        actions.insert(actions.end(), text.begin(), text.end());
        return *this;
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out{flags};
        const auto raw = static_cast<std::uint32_t>(start);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
        // For an image of kEditorSpan bytes, this writes kEditorSpan - 1, which the target reads
        // back as 1 + (kEditorSpan - 1) % 8192.
        const std::size_t length = image.size() - 1;  // the target reads 1 + length
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.insert(out.end(), image.begin(), image.end());
        out.insert(out.end(), actions.begin(), actions.end());
        return out;
    }
};

EditorInput withRecord(std::size_t imageSize, std::size_t start, std::uint8_t seed,
                       bool randomRest = false) {
    EditorInput input;
    input.image =
        randomRest ? rokan::test::randomImage(imageSize, seed) : rokan::test::zeroImage(imageSize);
    rokan::test::plantRecord(input.image, start, validFields(seed));
    input.start = static_cast<std::int32_t>(start);
    return input;
}

void editorCorpus(const fs::path& dir) {
    const std::size_t span = layout::kEditorSpan;
    // There are no actions, so only the target's closing save runs, and it must change nothing.
    save(dir, "round-trip", withRecord(span, 0, 1).bytes());
    save(dir, "box-edits",
         withRecord(2048, 100, 2, true)
             .act(kSelect, 3)
             .act(kChoose, 42)
             .act(kQuantity, 0, "12")
             .act(kCommit, 0)
             .act(kSelect, 63)
             .act(kQuantity, 0, "2.5")
             .act(kCommit, 0)
             .bytes());
    save(dir, "quantity-corrections",
         withRecord(span + 10, 10, 3)
             .act(kSelect, 1)
             .act(kQuantity, 0, "300")
             .act(kSelect, 2)
             .act(kQuantity, 0, "-1")
             .act(kSelect, 4)
             .act(kQuantity, 0, "255.5")
             .act(kCommit, 0)
             .bytes());
    // After the load, slot 0 is selected, so "abc" becomes its quantity; that text does not
    // convert, so the save must write nothing.
    save(dir, "refused-save",
         withRecord(span, 0, 4).act(kQuantity, 0, "abc").act(kCommit, 0).bytes());
    // The text "\xFF\x01" reads little-endian as 511, and the save stores its low byte, 255. The
    // costume text gives 300, stored as 44. The top item has no text and falls back to its arg,
    // 99. If the save goes through, the reload meets held item 255, which is 100 or more, so the
    // load must fail.
    save(dir, "direct-fields",
         withRecord(span + 300, 200, 5, true)
             .act(kHeldItem, 2, std::string("\xFF\x01", 2))
             .act(kHeldQuantity, 9, " 7 ")
             .act(kTopItem, 99)
             .act(kTopQuantity, 0, "1e2")
             .act(kCostume, 0, std::string("\x2C\x01", 2))
             .act(kSaveCount, 0, "+254.5")
             .act(kCommit, 0)
             .act(kReload, 0)
             .bytes());
    // 256 does not fit a byte, so the save must refuse.
    save(dir, "bad-save-count",
         withRecord(span, 0, 6).act(kSaveCount, 0, "256").act(kCommit, 0).bytes());
    {
        EditorInput input = withRecord(span, 0, 7);
        // Slot 5 is selected, but code 150 leaves the chooser and the quantity editor as they
        // were. The quantity editor's "9" still goes to slot 5, and choosing item 0 sets slot 5's
        // code to 0.
        input.image[layout::boxItemOffset(5)] = 150;  // no chooser position
        input.act(kSelect, 5).act(kQuantity, 0, "9").act(kChoose, 0).act(kCommit, 0);
        save(dir, "unnamed-box-code", input.bytes());
    }
    // Slot 200 and item 150 are outside their ranges and change nothing; the empty text reaches
    // slot 0's quantity.
    save(dir, "ignored-actions",
         withRecord(span, 0, 8)
             .act(kSelect, 200)
             .act(kChoose, 150)
             .act(kQuantity, 0, "")
             .act(kCommit, 0)
             .bytes());
    for (std::uint8_t form = 1; form < 4; ++form) {
        EditorInput input = withRecord(span + 5, 5, static_cast<std::uint8_t>(9 + form));
        // The form goes into flag bits 3-4, so form 2 gives flags 0x11 and the start is spelled
        // "5.0".
        input.flags = static_cast<std::uint8_t>(0x01 | form << 3);
        input.act(kSelect, form).act(kQuantity, 0, "5e1").act(kCommit, 0);
        save(dir, "start-spelling-" + std::to_string(form), input.bytes());
    }
    {
        EditorInput input = withRecord(span, 0, 13);
        // With bits 1 and 2 both set, the start skips folding. -1, the largest int32 and 1 in an
        // image of exactly kEditorSpan bytes all place the record outside the image, so each load
        // must fail.
        input.flags = 0x07;  // start as given
        input.start = -1;
        save(dir, "negative-start", input.bytes());
        input.start = 2147483647;
        save(dir, "largest-start", input.bytes());
        input.start = 1;
        save(dir, "start-one-past", input.bytes());
    }
    {
        // An image one byte shorter than kEditorSpan holds no record that fits, so the load must
        // fail.
        EditorInput input = withRecord(span - 1, 0, 14);
        save(dir, "image-too-short", input.bytes());
    }
    {
        EditorInput input = withRecord(span, 0, 15);
        // With flags 0, the start is still folded into the image.
        input.flags = 0x00;  // no clamping: the held item below fails the load
        input.image[layout::heldItemOffset(4)] = 150;
        save(dir, "invalid-held-item", input.bytes());
        // The held item goes back into range so that only the costume of 16 fails this load.
        input.image[layout::heldItemOffset(4)] = 1;
        input.image[layout::kCostumeOffset] = 16;
        save(dir, "invalid-costume", input.bytes());
    }
}

// ---- number texts ---------------------------------------------------------

void numberTextCorpus(const fs::path& dir) {
    // Each text becomes text-N in the order of this list, so inserting an entry renames every
    // later file.
    const char* const texts[] = {
        "255",
        "-3",
        " 7 ",
        "1E+2",
        "15e-1",
        ".5",
        "5.",
        "-0",
        "2.5",
        "255.5",
        "-0.5",
        "32767.5",
        "1e400",
        "1e-400",
        "4.9e-324",
        "-2147483648.5",
        "abc",
        "0x10",
        "1e",
        "1.7976931348623157e308",
        "123456789012345678901234567890e-25",
    };
    int n = 0;
    for (const char* text : texts) {
        const std::string_view t(text);
        save(dir, "text-" + std::to_string(n++), std::vector<std::uint8_t>(t.begin(), t.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Any other number of arguments prints usage and exits with status 2, before anything is
    // written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    scannerCorpus(root / "scanner");
    editorCorpus(root / "editor");
    numberTextCorpus(root / "number_text");
    return 0;
}
