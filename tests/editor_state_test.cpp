/*
 * Tests EditorState end to end against real card image files, each in its own temporary folder.
 * CardFile plants one record in a seeded random image, EditorState loads it, and the tests edit
 * through the same calls the windows use (selectSlot, setQuantityEditorText, chooseBoxItem, or
 * direct field assignment) before commit writes back. Most checks compare the whole file before
 * and after, so a stray write anywhere fails. On Unix, SaveCalls swaps the save's system calls to
 * make each failure happen, and a second process writes into the file between load and save. A
 * seeded random test runs whole edit sessions and predicts every editable byte after each save.
 */
#include <gtest/gtest.h>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#endif

#include <filesystem>
#include <functional>
#include <utility>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editor/catalogue.h"
#include "editor/editor_state.h"
#include "tests/catalogue_names.h"
#include "tests/fixture.h"
#include "tests/record_format.h"

namespace rokan {
namespace {

using test::RecordFields;
namespace format = test::format;

// Default image size: 131072 bytes.
constexpr std::size_t kCardSize = 128 * 1024;
// Record start used unless a test picks another; kStartText is the same number as the text typed
// into the start field.
constexpr std::size_t kStart = test::cardBlockStart(2);
const std::string kStartText = std::to_string(kStart);

// A record whose every editable field differs from its neighbours, so a field
// read from the wrong offset shows.
RecordFields distinctFields() {
    // Held row k gets item 10+k and quantity 100+k; box slot k gets item k+1 and quantity 255-k,
    // so slot 0 holds 1/255 and slot 63 holds 64/192. The save count of 42 matches the label
    // CardFile::load passes.
    RecordFields fields;
    fields.saveCount = 42;
    fields.costume = 7;
    for (std::size_t k = 0; k < fields.held.size(); ++k) {
        fields.held[k] = {static_cast<std::uint8_t>(10 + k), static_cast<std::uint8_t>(100 + k)};
    }
    fields.top = {98, 201};
    for (std::size_t k = 0; k < fields.box.size(); ++k) {
        fields.box[k] = {static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(255 - k)};
    }
    return fields;
}

// A card image file with one record, in a folder of its own.
struct CardFile {
    test::TempDir dir;
    // Default member initialisers run in declaration order, so dir exists before path is built
    // from it.
    std::filesystem::path path = dir.file("card.mcr");
    // The image as first written; tests compare now() against it, or against a patched copy of it.
    CardImage bytes;

    // Writes the image to disk at construction, so the file exists before any test step runs.
    explicit CardFile(CardImage image) : bytes(std::move(image)) { test::writeFile(path, bytes); }
    CardFile(const RecordFields& fields, std::size_t start = kStart, std::size_t size = kCardSize,
             std::uint32_t seed = 1)
        : CardFile([&] {
              // The lambda is invoked at once, so the random image with its planted record is
              // complete before the delegating constructor writes it. The same seed gives the same
              // filler bytes.
              auto image = test::randomImage(size, seed);
              test::plantRecord(image, start, fields);
              return image;
          }()) {}

    EditorState load(const std::string& startText = kStartText) const {
        EditorState state;
        // The label matches the save count of distinctFields; ReadsEveryFieldAtItsOffset shows it
        // becomes the start of the caption, followed by " - " and the path.
        const Status status = state.load(path, startText, "レオン/42/シナリオ１ｓｔ");
        // Streams the failure code as an int, so a failed load names its cause in the test output.
        EXPECT_TRUE(status.ok()) << static_cast<int>(status.failure());
        return state;
    }
    CardImage now() const { return test::readFile(path); }
};

// The save picked from the list opens only while the record at its start
// still gives the label it was listed with: another program may have put
// another save there since the scan.
TEST(EditorLoad, PickedSaveOpensOnlyUnderTheLabelItWasListedWith) {
    struct Case {
        const char* name;
        const char* listedAs;
        bool opens;
    };
    // Each mismatch differs from the record in one part of the label: the count, the character, or
    // the scenario.
    const Case cases[] = {
        {"the save as listed", "レオン/05/シナリオ１ｓｔ", true},
        {"saved again since: another count", "レオン/04/シナリオ１ｓｔ", false},
        {"another character's save", "クレア/05/シナリオ１ｓｔ", false},
        {"another scenario", "レオン/05/シナリオ２ｎｄ", false},
    };
    const CardFile card(RecordFields{});  // Leon, mark A, scenario 1st, count 5
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorState state;
        // The sentinel shows that a refused open leaves the state as it was, not half filled.
        state.saveCountText = "sentinel";
        const Status status = state.loadListed(card.path, kStartText, c.listedAs);
        EXPECT_EQ(status.ok(), c.opens);
        if (c.opens) {
            EXPECT_EQ(state.saveCountText, "5");
            // rfind at position 0 checks that the caption begins with the listed label.
            EXPECT_EQ(state.caption.rfind(c.listedAs, 0), 0u);
        } else {
            if (!status.ok()) {
                EXPECT_EQ(status.failure(), Failure::RecordChanged);
            }
            EXPECT_EQ(state.saveCountText, "sentinel");
        }
    }
}

TEST(EditorLoad, ReadsEveryFieldAtItsOffset) {
    const CardFile card(distinctFields());
    const EditorState state = card.load();

    // On a successful load, start holds the parsed start text.
    EXPECT_EQ(state.start, static_cast<std::int32_t>(kStart));
    EXPECT_EQ(state.caption, "レオン/42/シナリオ１ｓｔ - " + card.path.string());
    for (std::size_t k = 0; k < format::kBoxSlots; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(state.box[k].codeText, std::to_string(k + 1));
        EXPECT_EQ(state.box[k].quantityText, std::to_string(255 - k));
        EXPECT_EQ(state.box[k].nameText, test::kItemNames[k + 1]);
    }
    for (std::size_t k = 0; k < format::kHeldRows; ++k) {
        EXPECT_EQ(state.held[k].item, 10 + k);
        EXPECT_EQ(state.held[k].quantityText, std::to_string(100 + k));
    }
    EXPECT_EQ(state.top.item, 98u);
    EXPECT_EQ(state.top.quantityText, "201");
    EXPECT_EQ(state.costume, 7u);
    EXPECT_EQ(state.saveCountText, "42");
    // After a load slot 0 is selected, so the chooser shows its item code 1 and the editor shows
    // its quantity 255.
    EXPECT_EQ(state.selected, 0u);
    EXPECT_EQ(state.boxChooser, 1u);
    EXPECT_EQ(state.quantityEditorText, "255");
}

TEST(EditorLoad, BoxSlotWithoutNameLoadsAsUnknown) {
    RecordFields fields = distinctFields();
    // Code 150 in box slot 5 loads and gets the unknown name, while code 100 in slot 0 is refused
    // (see FailsOnInvalidBytesAndBadStarts).
    fields.box[5] = {150, 3};
    fields.held[0] = {0, 0};
    const EditorState state = CardFile(fields).load();
    EXPECT_EQ(state.box[5].codeText, "150");
    EXPECT_EQ(state.box[5].nameText, "[unkown item]");
    EXPECT_EQ(state.box[5].quantityText, "3");
    EXPECT_EQ(state.held[0].item, 0u);
    EXPECT_EQ(itemName(state.held[0].item), "なし");
}

TEST(EditorLoad, FailsOnInvalidBytesAndBadStarts) {
    struct Case {
        const char* what;
        std::function<void(RecordFields&)> edit;
        std::string startText;
        std::size_t size;
        Failure failure;
    };
    const auto none = [](RecordFields&) {};
    // The last start at which a whole record still fits; one more byte puts it past the end of the
    // image.
    const std::size_t endStart = kCardSize - format::kRecordSpan;
    const Case cases[] = {
        {"held row 3 item 100", [](RecordFields& s) { s.held[3].item = 100; }, kStartText,
         kCardSize, Failure::InvalidData},
        {"held row 9 item 255", [](RecordFields& s) { s.held[9].item = 255; }, kStartText,
         kCardSize, Failure::InvalidData},
        {"top item 100", [](RecordFields& s) { s.top.item = 100; }, kStartText, kCardSize,
         Failure::InvalidData},
        {"box slot 0 code 100", [](RecordFields& s) { s.box[0].item = 100; }, kStartText, kCardSize,
         Failure::InvalidData},
        {"costume 16", [](RecordFields& s) { s.costume = 16; }, kStartText, kCardSize,
         Failure::InvalidData},
        {"costume 255", [](RecordFields& s) { s.costume = 255; }, kStartText, kCardSize,
         Failure::InvalidData},
        {"start not a number", none, "abc", kCardSize, Failure::NotANumber},
        {"empty start", none, "", kCardSize, Failure::NotANumber},
        {"negative start", none, "-1", kCardSize, Failure::RecordOutOfImage},
        {"record one byte past the end", none, std::to_string(endStart + 1), kCardSize,
         Failure::RecordOutOfImage},
        {"start near 2^31", none, "2147483647", kCardSize, Failure::RecordOutOfImage},
        {"start beyond 32 bits", none, "2147483648", kCardSize, Failure::OutOfRange},
        {"image shorter than a record", none, "0", format::kRecordSpan - 1,
         Failure::RecordOutOfImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFields fields = distinctFields();
        c.edit(fields);
        // Only the short-image case plants its record at 0; every other case uses the full card at
        // kStart, so only the edit or the start text makes the load fail.
        const CardFile card(fields, c.size < kCardSize ? 0 : kStart, c.size);
        EditorState state;
        const Status status = state.load(card.path, c.startText, "x");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.failure(), c.failure);
    }
}

TEST(EditorLoad, FailsOnUnreadableImage) {
    test::TempDir dir;
    EditorState state;
    // A missing file, a directory and an empty path each map to their own failure.
    EXPECT_EQ(state.load(dir.file("missing.mcr"), "0", "x").failure(), Failure::NotFound);
    EXPECT_EQ(state.load(dir.path(), "0", "x").failure(), Failure::NotRegularFile);
    EXPECT_EQ(state.load("", "0", "x").failure(), Failure::EmptyPath);
}

TEST(EditorLoad, RecordEndingAtTheLastByteFits) {
    const std::size_t start = kCardSize - format::kRecordSpan;
    RecordFields fields = distinctFields();
    // Box slot 63's quantity is the last byte of the record, so this value is read from the
    // image's final byte.
    fields.box[63].quantity = 77;
    const CardFile card(fields, start);
    const EditorState state = card.load(std::to_string(start));
    EXPECT_EQ(state.box[63].quantityText, "77");
}

TEST(EditorMessages, TextsAreTheOnesUsersSee) {
    // The windows show these as they stand; a changed word would reach users.
    EXPECT_EQ(kInvalidDataMessage, "不正なデータなので終了します");
    EXPECT_EQ(kInvalidValueMessage, "不正な値があったため処理を中止します");
}

TEST(EditorRules, QuantityTypingCorrectsOnlyTheSlot) {
    struct Case {
        std::string typed;
        std::string slot;
    };
    const Case cases[] = {
        {"-5", "0"},      {"300", "255"}, {"abc", "abc"}, {"", ""},
        {"12.5", "12.5"}, {"255", "255"}, {"0", "0"},     {"255.4", "255"},
        {"-0.4", "0"},    {" 7 ", " 7 "}, {"1e3", "255"}, {"1,5", "1,5"},
        // Beyond any double: still a number past the range.
        {"1e400", "255"}, {"-1e400", "0"}, {" \t-1E999 ", "0"}, {"+1e400", "255"},
        {std::string(10000, '9'), "255"}, {"-" + std::string(10000, '9'), "0"},
        // Too small to tell from zero is zero, in range.
        {"1e-400", "1e-400"}, {"-1e-400", "-1e-400"},
    };
    const CardFile card(distinctFields());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh load for each case, so every typed text starts from slot 4's loaded quantity of
        // 251.
        EditorState state = card.load();
        state.selectSlot(4);
        state.setQuantityEditorText(c.typed);
        EXPECT_EQ(state.box[4].quantityText, c.slot);
        EXPECT_EQ(state.quantityEditorText, c.typed);
        // Slot 3 is the neighbour; its unchanged 252 shows that the correction reaches only the
        // selected slot.
        EXPECT_EQ(state.box[3].quantityText, std::to_string(255 - 3));
    }
}

TEST(EditorRules, SelectingASlotWithoutNameKeepsChooserAndEditor) {
    RecordFields fields = distinctFields();
    fields.box[5] = {150, 3};
    const CardFile card(fields);
    EditorState state = card.load();
    state.selectSlot(2);
    // Slot 2 holds item 3 and quantity 253, so these values show up if selecting slot 5 were to
    // overwrite them.
    ASSERT_EQ(state.boxChooser, 3u);
    ASSERT_EQ(state.quantityEditorText, "253");

    // Slot 5 has no name, so the chooser and editor keep showing slot 2's values while the
    // selection moves.
    state.selectSlot(5);
    EXPECT_EQ(state.selected, 5u);
    EXPECT_EQ(state.boxChooser, 3u);
    EXPECT_EQ(state.quantityEditorText, "253");

    // Choosing an item gives the slot a name again; 87 stays 87 although
    // it reads like 49.
    state.chooseBoxItem(87);
    EXPECT_EQ(state.box[5].codeText, "87");
    EXPECT_EQ(state.box[5].nameText, "写真");
    state.selectSlot(0);
    state.selectSlot(5);
    // Once slot 5 has a named item, selecting it again fills the chooser and editor from the slot:
    // code 87 and the quantity of 3 it already held.
    EXPECT_EQ(state.boxChooser, 87u);
    EXPECT_EQ(state.quantityEditorText, "3");
}

TEST(EditorRules, TypedTextComesBackWhenTheSlotIsSelectedAgain) {
    EditorState state = CardFile(distinctFields()).load();
    state.selectSlot(9);
    state.setQuantityEditorText("abc");
    state.selectSlot(10);
    // Moving to slot 10 shows its own loaded quantity, 245.
    EXPECT_EQ(state.quantityEditorText, std::to_string(255 - 10));
    state.selectSlot(9);
    EXPECT_EQ(state.quantityEditorText, "abc");
    state.selectSlot(64);  // no such row
    EXPECT_EQ(state.selected, 9u);
}

// The offsets the editor may write, relative to the record start.
std::vector<bool> editableMask() {
    // Indexed by offset from the record start and sized to one record, for a mask over the whole
    // record.
    std::vector<bool> mask(format::kRecordSpan, false);
    mask[format::kCostumeAt] = mask[format::kSaveCountAt] = true;
    for (std::size_t k = 0; k < format::kHeldRows; ++k) {
        mask[format::heldItemAt(k)] = mask[format::heldQuantityAt(k)] = true;
    }
    mask[format::kTopItemAt] = mask[format::kTopQuantityAt] = true;
    for (std::size_t k = 0; k < format::kBoxSlots; ++k) {
        mask[format::boxItemAt(k)] = mask[format::boxQuantityAt(k)] = true;
    }
    return mask;
}

TEST(EditorCommit, SavingWithoutChangeKeepsTheFileIdentical) {
    RecordFields fields = distinctFields();
    // Code 150 has no name; the file staying identical shows that an untouched unknown code is
    // written back unchanged.
    fields.box[20] = {150, 9};  // no name, never touched: written back as 150
    const CardFile card(fields);
    const EditorState state = card.load();
    // Commit runs on the loaded state with no edit.
    ASSERT_TRUE(state.commit().ok());
    EXPECT_EQ(card.now(), card.bytes);
}

TEST(EditorCommit, WritesConvertedValuesAtTheirOffsets) {
    const CardFile card(distinctFields());
    EditorState state = card.load();
    state.held[0].quantityText = "12.5";
    state.held[1].quantityText = "13.5";
    state.held[2].item = 99;
    state.top = {47, " 8 "};
    state.costume = 15;
    state.saveCountText = "1e2";
    // Slot 3 gets item 20, and the editor's 300 is clamped to 255 in the slot while typing; slot
    // 63 then gets 60.
    state.selectSlot(3);
    state.chooseBoxItem(20);
    state.setQuantityEditorText("300");
    state.selectSlot(63);
    state.setQuantityEditorText("60");
    ASSERT_TRUE(state.commit().ok());

    // Offsets from the record start and the bytes they must hold now.
    struct Patch {
        std::size_t offset;
        std::uint8_t value;
    };
    // Held rows are 4 bytes apart from 1432, box slots 4 bytes apart from 1476 (slot 3 at 1488,
    // slot 63 at 1728), and each quantity sits one byte after its item.
    const Patch patches[] = {
        {1433, 12},   // held row 0 quantity, 12.5 rounded to even
        {1437, 14},   // held row 1 quantity, 13.5 rounded to even
        {1440, 99},   // held row 2 item
        {1472, 47},   // top row item
        {1473, 8},    // top row quantity
        {522, 15},    // costume
        {544, 100},   // save count
        {1488, 20},   // box slot 3 item
        {1489, 255},  // box slot 3 quantity, corrected while typing
        {1729, 60},   // box slot 63 quantity
    };
    CardImage expected = card.bytes;
    for (const auto& patch : patches) {
        // Only the patched offsets differ from the original; every other byte of the file must
        // stay as it was.
        expected[kStart + patch.offset] = patch.value;
    }
    EXPECT_EQ(card.now(), expected);
}

TEST(EditorCommit, RefusedValuesLeaveTheFileUntouched) {
    struct Case {
        const char* what;
        std::function<void(EditorState&)> edit;
    };
    const Case cases[] = {
        {"empty save count", [](EditorState& s) { s.saveCountText = ""; }},
        {"save count 256", [](EditorState& s) { s.saveCountText = "256"; }},
        {"held quantity -1", [](EditorState& s) { s.held[9].quantityText = "-1"; }},
        {"top quantity abc", [](EditorState& s) { s.top.quantityText = "abc"; }},
        {"box quantity abc",
         [](EditorState& s) {
             // Slot 63 is selected first so the refused text lands in a slot other than the
             // default slot 0, which the next case uses.
             s.selectSlot(63);
             s.setQuantityEditorText("abc");
         }},
        {"box quantity empty", [](EditorState& s) { s.setQuantityEditorText(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CardFile card(distinctFields());
        EditorState state = card.load();
        // A valid edit before the refused one. (Built, then moved in: a
        // literal assigned here draws GCC 12's false -Wrestrict when optimised.)
        state.held[0].quantityText = std::string("1");
        c.edit(state);
        const Status status = state.commit();
        ASSERT_FALSE(status.ok());
        EXPECT_TRUE(status.failure() == Failure::NotANumber ||
                    status.failure() == Failure::OutOfRange);
        // The valid held-row edit is not written either: one refused value stops the whole save.
        EXPECT_EQ(card.now(), card.bytes);
    }
}

#if defined(__unix__)

TEST(EditorCommit, AnotherProgramsWriteSinceTheLoadIsKept) {
    // Between the load and the save another process writes one byte in
    // place. Outside the record the save goes on around it; inside the
    // record (an editable field or not) the record is no longer what the
    // window shows, so nothing is written.
    struct Case {
        const char* what;
        std::size_t at;  // file offset
        bool refused;
    };
    const Case cases[] = {
        {"first byte of the file", 0, false},
        {"byte before the record", kStart - 1, false},
        {"byte right after the record", kStart + 1730, false},
        {"last byte of the file", kCardSize - 1, false},
        {"record's title: character", kStart + 25, true},
        {"an entry's third byte", kStart + 1476 + 4 * 7 + 2, true},
        {"save count", kStart + 544, true},
        {"held row 0 item", kStart + 1432, true},
        {"box slot 63 quantity", kStart + 1729, true},
        {"record's first byte", kStart, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardFile card(distinctFields());
        EditorState state = card.load();
        state.saveCountText = "43";
        CardImage changed = card.bytes;
        // XOR with a nonzero constant always changes the byte.
        changed[c.at] ^= 0x5A;
        // The same byte goes into changed, so changed is the file the other program leaves behind.
        test::writeFromAnotherProcess(card.path, c.at, {changed[c.at]});

        const Status status = state.commit();
        if (c.refused) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.failure(), Failure::RecordChanged);
        } else {
            ASSERT_TRUE(status.ok());
            // On success the expected file is the other program's version plus the new save count
            // at offset 544.
            changed[kStart + 544] = 43;
        }
        EXPECT_EQ(card.now(), changed);
    }
}

#endif

#if defined(__unix__)

// Sets errno and fails, as a refused system call does.
int refused(int error) {
    // Sets errno first and returns -1 so the save's error handling reads the chosen cause.
    errno = error;
    return -1;
}

TEST(EditorCommit, EachFailureSaysItsCause) {
    // Every way a save can fail, made real or put in place of the system
    // call, with the message the user sees and what the file holds after.
    enum class After { Unchanged, PartOfTheEdit, Gone, Other };
    struct Cause {
        const char* name;
        std::function<void(CardFile&, EditorState&, SaveCalls&)> arrange;
        Failure failure;
        std::string_view message;
        After after;
    };
    const auto refuseWritingOpens = [](int error) {
        return [error](CardFile&, EditorState&, SaveCalls& calls) {
            calls.open = [error](const char* path, int flags) {
                // O_ACCMODE masks out the access mode; read-only opens go to the real call and all
                // others fail with the given error, so only opening for writing is refused.
                return (flags & O_ACCMODE) == O_RDONLY ? ::open(path, flags) : refused(error);
            };
        };
    };
    // A second card with another seed, used as the file renamed over the card during the save.
    const CardImage other = test::randomImage(kCardSize, 77);
    const Cause causes[] = {
        {"a value that cannot be converted",
         [](CardFile&, EditorState& state, SaveCalls&) { state.saveCountText = "abc"; },
         Failure::NotANumber, "不正な値があったため処理を中止します", After::Unchanged},
        {"no permission to write", refuseWritingOpens(EACCES), Failure::AccessDenied,
         "ファイルへの書き込みが許可されていないため保存を中止します", After::Unchanged},
        {"a read-only file system", refuseWritingOpens(EROFS), Failure::AccessDenied,
         "ファイルへの書き込みが許可されていないため保存を中止します", After::Unchanged},
        {"the card's folder removed",
         [](CardFile& card, EditorState&, SaveCalls&) {
             std::filesystem::remove_all(card.dir.path());
         },
         Failure::NotFound, "ファイルが見つからないため保存を中止します", After::Gone},
        {"a FIFO put at the path",
         [](CardFile& card, EditorState&, SaveCalls&) {
             std::filesystem::remove(card.path);
             ASSERT_EQ(::mkfifo(card.path.c_str(), 0600), 0);
         },
         Failure::NotRegularFile, "保存先が通常のファイルではないため保存を中止します",
         After::Gone},
        {"an I/O error on the first write",
         [](CardFile&, EditorState&, SaveCalls& calls) {
             calls.pwrite = [](int, const void*, std::size_t, std::uint64_t) -> long {
                 return refused(EIO);
             };
         },
         Failure::WriteFailed, "ファイルへの書き込みに失敗したため保存を中止します",
         After::Unchanged},
        {"the sync refused once: the new bytes are put back",
         [](CardFile&, EditorState&, SaveCalls& calls) {
             // The mutable counter refuses only the first sync; the real sync that follows lets
             // the put-back bytes reach the disk, so the file ends unchanged.
             calls.fsync = [syncs = 0](int fd) mutable {
                 return ++syncs == 1 ? refused(EIO) : ::fsync(fd);
             };
         },
         Failure::WriteFailed, "ファイルへの書き込みに失敗したため保存を中止します",
         After::Unchanged},
        {"the second write refused, and so is putting back the first",
         [](CardFile&, EditorState&, SaveCalls& calls) {
             calls.pwrite = [writes = 0](int fd, const void* bytes, std::size_t size,
                                         std::uint64_t at) mutable -> long {
                 // The first write succeeds; every later one, including the one that would put the
                 // first back, fails with ENOSPC.
                 return ++writes == 1 ? ::pwrite(fd, bytes, size, static_cast<off_t>(at))
                                      : refused(ENOSPC);
             };
         },
         Failure::PartlyWritten,
         "ファイルへの書き込みに失敗したため保存を中止します。"
         "編集の一部がファイルに書き込まれている可能性があります",
         After::PartOfTheEdit},
        {"every sync refused",
         [](CardFile&, EditorState&, SaveCalls& calls) {
             calls.fsync = [](int) { return refused(EIO); };
         },
         Failure::PartlyWritten,
         "ファイルへの書き込みに失敗したため保存を中止します。"
         "編集の一部がファイルに書き込まれている可能性があります",
         After::Unchanged},
        {"the record changed by another program",
         [](CardFile& card, EditorState&, SaveCalls&) {
             test::writeFromAnotherProcess(card.path, kStart + 100, {0x5A});
             // card.bytes takes on the other program's byte so that Unchanged compares against the
             // file as that program left it.
             card.bytes[kStart + 100] = 0x5A;
         },
         Failure::RecordChanged,
         "セーブデータが他のプログラムによって変更されたため保存を中止します",
         After::Unchanged},
        {"another card renamed into place while the save writes",
         [&other](CardFile& card, EditorState&, SaveCalls& calls) {
             // The replacement happens inside the sync, after the save has opened and written, so
             // the save sees the file change under it.
             calls.fsync = [&other, path = card.path](int fd) {
                 test::replaceFile(path, other);
                 return ::fsync(fd);
             };
         },
         Failure::Replaced,
         "セーブデータが他のプログラムによって変更されたため保存を中止します", After::Other},
    };
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.name);
        CardFile card(distinctFields());
        EditorState state = card.load();
        // Two edits far apart, save count at 544 and slot 63 quantity at 1729, give two separate
        // writes, which the second-write and put-back cases depend on.
        state.saveCountText = "77";
        state.selectSlot(63);
        state.setQuantityEditorText("60");
        test::SaveCallsReplaced seam;
        c.arrange(card, state, seam.calls());
        const Status status = state.commit();
        // Restores the real save calls before any check below runs.
        resetSaveCalls();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.failure(), c.failure);
        EXPECT_EQ(saveFailureMessage(status.failure()), c.message);
        CardImage expected = card.bytes;
        switch (c.after) {
            case After::Unchanged:
                EXPECT_EQ(card.now(), card.bytes);
                break;
            case After::PartOfTheEdit:
                // The save count has the lower offset and is written first, so it is the part that
                // stays when the second write and the put-back both fail.
                expected[kStart + 544] = 77;
                EXPECT_EQ(card.now(), expected);
                break;
            case After::Gone:
                EXPECT_FALSE(std::filesystem::is_regular_file(card.path));
                break;
            case After::Other:
                EXPECT_EQ(card.now(), other);
                break;
        }
    }
    // The messages of the outcomes no save above could reach.
    EXPECT_EQ(saveFailureMessage(Failure::Busy),
              "ファイルが他のプログラムで使用中のため保存を中止します");
    EXPECT_EQ(saveFailureMessage(Failure::OutOfRange), "不正な値があったため処理を中止します");
    EXPECT_EQ(saveFailureMessage(Failure::OpenFailed), "ファイルを開けないため保存を中止します");
    EXPECT_EQ(saveFailureMessage(Failure::OutOfMemory), "メモリが足りないため保存を中止します");
}

TEST(EditorCommit, OnlyTheChangedBytesAreWritten) {
    // Every write call the save makes, and none when nothing changed: the
    // file is not even opened then.
    const CardFile card(distinctFields());
    EditorState state = card.load();
    test::SaveCallsReplaced seam;
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;
    // Counts every open; with no edit the save must not open the file at all.
    int opens = 0;
    seam.calls().open = [&opens](const char* path, int flags) {
        ++opens;
        return ::open(path, flags);
    };
    seam.calls().pwrite = [&writes](int fd, const void* bytes, std::size_t size,
                                    std::uint64_t at) -> long {
        writes.emplace_back(at, size);
        return ::pwrite(fd, bytes, size, static_cast<off_t>(at));
    };
    ASSERT_TRUE(state.commit().ok());
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(writes.empty());

    // 42.0 converts to the loaded 42, so the save count needs no write.
    state.saveCountText = "42.0";  // the value loaded, typed another way
    state.held[3].quantityText = "7";
    state.selectSlot(5);
    state.chooseBoxItem(20);  // the item changes, the quantity stays
    state.selectSlot(6);
    state.chooseBoxItem(20);
    state.setQuantityEditorText("1");  // both change: one write of two bytes
    ASSERT_TRUE(state.commit().ok());
    // Held row 3 quantity is 1432+12+1 = 1445 and slot 5 item is 1476+20 = 1496; slot 6's item at
    // 1500 and quantity at 1501 are next to each other, so they go in one write of 2 bytes.
    const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {
        {kStart + 1445, 1}, {kStart + 1496, 1}, {kStart + 1500, 2}};
    EXPECT_EQ(writes, expected);
}

#endif

TEST(EditorCommit, FileThatNoLongerHoldsTheRecordIsLeftAsItIs) {
    const CardFile card(distinctFields());
    EditorState state = card.load();
    state.saveCountText = "1";
    // Cut inside the record: kStart+1000 is short of the 1730-byte record.
    const CardImage truncated(card.bytes.begin(), card.bytes.begin() + kStart + 1000);
    test::writeFile(card.path, truncated);
    const Status status = state.commit();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure(), Failure::RecordChanged);
    // The truncated file is left exactly as found; nothing is appended to complete the record.
    EXPECT_EQ(card.now(), truncated);

    std::filesystem::remove(card.path);
    // Once the path is gone the save fails and does not create a new file there.
    EXPECT_EQ(state.commit().failure(), Failure::NotFound);
    EXPECT_FALSE(std::filesystem::exists(card.path));
}

#if defined(__unix__)

TEST(EditorCommit, WriteThatStopsPartWayLeavesTheFileAsItWas) {
    // The limit falls inside the record: the costume and the save count
    // reach the file, the held rows and the box do not.
    const CardFile card(distinctFields());
    EditorState state = card.load();
    state.saveCountText = "99";
    state.selectSlot(63);
    state.chooseBoxItem(20);
    Status status = Done{};
    {
        // The limit applies only inside this block, so card.now() below reads the file without it.
        const test::FileSizeLimit limit(kStart + 1000);
        // Asserts the limit took effect, so the expected failure really comes from it.
        ASSERT_TRUE(limit.active());
        status = state.commit();
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure(), Failure::WriteFailed);
    EXPECT_EQ(card.now(), card.bytes);
}
#endif

// A typed text and what it must become in the file, if anything.
struct Typed {
    std::string text;
    std::optional<std::uint8_t> direct;  // set straight into a field
    std::optional<std::uint8_t> box;     // typed into the box quantity editor
};

// Returns a text with its expected byte: direct for fields set straight, box for the box editor,
// which clamps while typing; nullopt means the save must refuse it.
Typed randomTyped(std::mt19937& rng) {
    const int n = static_cast<int>(rng() % 256);
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    // Mostly texts that convert, so that many runs reach the file.
    const unsigned roll = rng() % 100;
    // roll 0..1 gives kinds 6..7 (2%), roll 2..7 gives 4 or 5 (6%), and the rest give 8 when
    // roll%5 is 4, else 0..3. For example roll 3 gives 5, roll 14 gives 8, and roll 12 gives 2.
    const unsigned kind = roll < 2        ? 6 + roll
                          : roll < 8      ? 4 + roll % 2
                          : roll % 5 == 4 ? 8
                                          : roll % 5;
    switch (kind) {
        case 0:
            return {std::to_string(n), u8(n), u8(n)};
        case 1: {  // a tie rounds to the even neighbour
            // 255.5 would round to 256 and leave the range, so the tie uses 254 at most: 13.5
            // gives 14 and 254.5 gives 254.
            const int m = n == 255 ? 254 : n;
            const int even = m % 2 == 0 ? m : m + 1;
            return {std::to_string(m) + ".5", u8(even), u8(even)};
        }
        case 2:
            return {" " + std::to_string(n) + " ", u8(n), u8(n)};
        case 3:
            return {std::to_string(n) + ".25", u8(n), u8(n)};
        case 4:
            // Always -1 or lower: refused when set straight, clamped to 0 by the box editor.
            return {"-" + std::to_string(n + 1), std::nullopt, u8(0)};
        case 5:
            // Always 256 or higher: refused when set straight, clamped to 255 by the box editor.
            return {std::to_string(256 + n), std::nullopt, u8(255)};
        case 6:
            return {"", std::nullopt, std::nullopt};
        case 7:
            return {"x" + std::to_string(n), std::nullopt, std::nullopt};
        default:
            return {std::to_string(n) + "e0", u8(n), u8(n)};
    }
}

TEST(EditorCommit, RandomEditSessionsGiveTheWholeFileResultAfterEachSave) {
    const std::vector<bool> mask = editableMask();
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Image sizes run from one record up to 5999 bytes more; start ranges over
        // 0..size-kRecordSpan, so the record always fits.
        const std::size_t size = format::kRecordSpan + rng() % 6000;
        const std::size_t start = rng() % (size - format::kRecordSpan + 1);
        RecordFields fields;
        fields.costume = static_cast<std::uint8_t>(rng() % costumeCount);
        fields.top.item = static_cast<std::uint8_t>(rng() % itemCount);
        for (auto& e : fields.held)
            e.item = static_cast<std::uint8_t>(rng() % itemCount);
        // Box codes take any byte; slot 0 is then given a valid code, because an invalid code
        // there makes the load fail with InvalidData.
        for (auto& e : fields.box)
            e = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        fields.box[0].item = static_cast<std::uint8_t>(rng() % itemCount);
        const CardFile card(fields, start, size, seed);
        // Each session opens the record, edits and saves, three times over,
        // as a user does through the windows. The file before each save is
        // what the save must patch.
        CardImage before = card.bytes;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            EditorState state = card.load(std::to_string(start));

            // What each editable byte must hold afterwards; nullopt: refused.
            std::vector<std::optional<std::uint8_t>> want(format::kRecordSpan);
            bool refused = false;
            for (std::size_t i = 0; i < want.size(); ++i) {
                // Editable offsets start from the file's current bytes, so a field left unedited
                // must keep its value.
                if (mask[i])
                    want[i] = before[start + i];
            }
            const auto expect = [&](std::size_t offset, std::optional<std::uint8_t> value) {
                // Each later edit of an offset overwrites the earlier expectation, so a refused
                // text followed by a valid one no longer makes the save refuse.
                want[offset] = value;
            };
            for (int step = 0, steps = static_cast<int>(rng() % 40); step < steps; ++step) {
                const std::size_t k = rng() % format::kBoxSlots;
                const std::size_t h = rng() % format::kHeldRows;
                switch (rng() % 7) {
                    case 0: {
                        state.selectSlot(k);
                        const Typed t = randomTyped(rng);
                        state.setQuantityEditorText(t.text);
                        // The box quantity uses the clamped value, because typing corrects the
                        // slot at once.
                        expect(format::boxQuantityAt(k), t.box);
                        break;
                    }
                    case 1: {
                        const std::size_t code = rng() % itemCount;
                        state.selectSlot(k);
                        state.chooseBoxItem(code);
                        expect(format::boxItemAt(k), static_cast<std::uint8_t>(code));
                        break;
                    }
                    case 2: {
                        const std::size_t code = rng() % itemCount;
                        state.held[h].item = code;
                        expect(format::heldItemAt(h), static_cast<std::uint8_t>(code));
                        break;
                    }
                    case 3: {
                        const Typed t = randomTyped(rng);
                        state.held[h].quantityText = t.text;
                        expect(format::heldQuantityAt(h), t.direct);
                        break;
                    }
                    case 4: {
                        const Typed t = randomTyped(rng);
                        state.top.quantityText = t.text;
                        expect(format::kTopQuantityAt, t.direct);
                        break;
                    }
                    case 5: {
                        const Typed t = randomTyped(rng);
                        state.saveCountText = t.text;
                        expect(format::kSaveCountAt, t.direct);
                        break;
                    }
                    default: {
                        state.costume = rng() % costumeCount;
                        state.top.item = rng() % itemCount;
                        expect(format::kCostumeAt, static_cast<std::uint8_t>(state.costume));
                        expect(format::kTopItemAt, static_cast<std::uint8_t>(state.top.item));
                        break;
                    }
                }
            }
            for (std::size_t i = 0; i < want.size(); ++i) {
                // Any editable offset left without a value means the whole save must be refused
                // and the file left as it was.
                if (mask[i] && !want[i])
                    refused = true;
            }

#if defined(__unix__)
            // Now and then another program writes outside the record meanwhile;
            // the save must keep that byte as it finds it.
            if (rng() % 3 == 0 && size > format::kRecordSpan) {
                std::size_t at = rng() % (size - format::kRecordSpan);
                // Maps a draw over the bytes outside the record onto file offsets that skip the
                // record: offsets before start stay, and the rest move past the record.
                at = at < start ? at : at + format::kRecordSpan;
                // Adding 1 to 255 always changes the byte mod 256, so the other program's write is
                // always visible.
                before[at] = static_cast<std::uint8_t>(before[at] + 1 + rng() % 255);
                test::writeFromAnotherProcess(card.path, at, {before[at]});
            }
#endif

            const Status status = state.commit();
            const CardImage after = card.now();
            ASSERT_EQ(after.size(), before.size());
            if (refused) {
                EXPECT_FALSE(status.ok());
                // continue skips to the next round with before unchanged, since nothing was
                // written.
                EXPECT_EQ(after, before);
                continue;
            }
            ASSERT_TRUE(status.ok());
            for (std::size_t i = 0; i < after.size(); ++i) {
                const bool inRecord = i >= start && i < start + format::kRecordSpan;
                if (inRecord && mask[i - start]) {
                    // Editable record bytes must hold the predicted value; all other bytes, inside
                    // the record or not, must match before.
                    ASSERT_EQ(after[i], *want[i - start]) << "record offset " << i - start;
                } else {
                    ASSERT_EQ(after[i], before[i]) << "file offset " << i;
                }
            }
            // The next round loads and patches the file this round saved.
            before = after;
        }
    }
}

}  // namespace
}  // namespace rokan
