// The editor against the file it edits. An input describes an image file, a
// record start and a run of window actions; the target loads the record,
// replays the actions, and after every save compares the file with what it
// was: same length, nothing outside the editable bytes touched, the editable
// bytes equal to the converted texts, and nothing at all touched by a save
// or a load that failed.
//
// Input layout (little-endian):
//   flags      1 byte   bit 0: put the held/top items, box slot 0's code and
//                              the costume into their valid ranges, so the
//                              load mostly succeeds
//                       bits 1-2: both set: the start is used as given
//                              (negative, past the end, anything); otherwise
//                              it is folded into the image
//                       bits 3-4: how the start is spelled ("7", " +7\t",
//                              "7.0", "7e0")
//   start      4 bytes  int32
//   length     2 bytes  image length, folded into 1-8192
//   image      length bytes (zeros where the input runs out)
//   actions    repeated: opcode, arg, text length, text bytes (the first 64
//              are carried out)
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/card_image.h"
#include "core/number_text.h"
#include "core/save_layout.h"
#include "editor/catalogue.h"
#include "editor/editor_state.h"

namespace {

using rokan::CardImage;
using rokan::EditorState;
namespace layout = rokan::layout;

constexpr std::size_t kMaxImage = 8192;
constexpr int kMaxActions = 64;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "editor_fuzz: %s\n", what);
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string_view text(std::size_t length) {
        const std::size_t n = std::min(length, size_ - std::min(at_, size_));
        const std::string_view out(reinterpret_cast<const char*>(data_) + at_, n);
        at_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One file per fuzzing process, in memory where the system offers it,
// removed when the process ends normally. Never destroyed, so the removal at
// exit can still read it.
const std::filesystem::path& scratchPath() {
    static const std::filesystem::path* const path = [] {
        std::error_code error;
        std::filesystem::path dir = "/dev/shm";
        if (!std::filesystem::is_directory(dir, error)) {
            dir = std::filesystem::temp_directory_path();
        }
        return new std::filesystem::path(
            dir / ("rokan-editor-fuzz-" + std::to_string(::getpid()) + ".img"));
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }) == 0;
    (void)removedAtExit;
    return *path;
}

void writeWhole(const std::filesystem::path& path, const CardImage& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot create the scratch file");
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) fail("cannot write the scratch file");
}

CardImage readWhole(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("cannot open the scratch file");
    CardImage bytes;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    std::fclose(f);
    return bytes;
}

std::size_t littleEndian(std::string_view text, std::size_t fallback) {
    if (text.empty()) return fallback;
    std::size_t value = 0;
    for (std::size_t i = 0; i < text.size() && i < sizeof value; ++i) {
        value |= static_cast<std::size_t>(static_cast<std::uint8_t>(text[i])) << (8 * i);
    }
    return value;
}

std::string spellStart(std::int32_t start, unsigned form) {
    const std::string digits = std::to_string(start);
    switch (form) {
        case 1: return " " + (start >= 0 ? "+" + digits : digits) + "\t";
        case 2: return digits + ".0";
        case 3: return digits + "e0";
        default: return digits;
    }
}

bool recordFits(std::int64_t start, std::size_t imageSize) {
    return start >= 0 && static_cast<std::uint64_t>(start) + layout::kEditorSpan <= imageSize;
}

// "SC" and the title signature at r: the editor opens and saves nothing else.
void plantSignature(std::uint8_t* r) {
    std::copy(layout::kMagic.begin(), layout::kMagic.end(), r + layout::kMagicOffset);
    std::copy(layout::kTitleSignature.begin(), layout::kTitleSignature.end(),
              r + layout::kTitleSignatureOffset);
}

bool signatureStands(const std::uint8_t* r) {
    return std::equal(layout::kMagic.begin(), layout::kMagic.end(), r + layout::kMagicOffset) &&
           std::equal(layout::kTitleSignature.begin(), layout::kTitleSignature.end(),
                      r + layout::kTitleSignatureOffset);
}

// Every byte of a record a save may write, as an offset from its start, with
// the value it must then hold; nullopt where the text does not convert, which
// must make the whole save fail.
std::vector<std::pair<std::size_t, std::optional<std::uint8_t>>> expectedBytes(
    const EditorState& state) {
    std::vector<std::pair<std::size_t, std::optional<std::uint8_t>>> out;
    const auto text = [&out](std::size_t offset, std::string_view t) {
        const auto value = rokan::toByte(t);
        out.emplace_back(offset, value ? std::optional<std::uint8_t>(*value) : std::nullopt);
    };
    const auto low = [&out](std::size_t offset, std::size_t value) {
        out.emplace_back(offset, static_cast<std::uint8_t>(value & 0xFF));
    };
    for (std::size_t k = 0; k < layout::kBoxSlotCount; ++k) {
        text(layout::boxItemOffset(k), state.box[k].codeText);
        text(layout::boxQuantityOffset(k), state.box[k].quantityText);
    }
    for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
        low(layout::heldItemOffset(k), state.held[k].item);
        text(layout::heldQuantityOffset(k), state.held[k].quantityText);
    }
    low(layout::kTopItemOffset, state.top.item);
    text(layout::kTopQuantityOffset, state.top.quantityText);
    low(layout::kCostumeOffset, state.costume);
    text(layout::kSaveCountOffset, state.saveCountText);
    return out;
}

bool sameState(const EditorState& a, const EditorState& b) {
    for (std::size_t k = 0; k < layout::kBoxSlotCount; ++k) {
        if (a.box[k].codeText != b.box[k].codeText ||
            a.box[k].quantityText != b.box[k].quantityText ||
            a.box[k].nameText != b.box[k].nameText) {
            return false;
        }
    }
    for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
        if (a.held[k].item != b.held[k].item || a.held[k].quantityText != b.held[k].quantityText) {
            return false;
        }
    }
    return a.path == b.path && a.startText == b.startText && a.start == b.start &&
           a.caption == b.caption && a.top.item == b.top.item &&
           a.top.quantityText == b.top.quantityText && a.costume == b.costume &&
           a.saveCountText == b.saveCountText && a.selected == b.selected &&
           a.boxChooser == b.boxChooser && a.quantityEditorText == b.quantityEditorText;
}

// Loads and checks the outcome against the file: success exactly when the
// record fits and its checked bytes are in range, every field then showing
// its byte; on failure the state and the file as they were.
bool loadAndCheck(EditorState& state, const std::string& startText, std::int32_t start) {
    const std::filesystem::path& path = scratchPath();
    const CardImage before = readWhole(path);
    const EditorState previous = state;
    const std::string label = "fuzz";
    const rokan::Status loaded = state.load(path, startText, label);

    bool valid = recordFits(start, before.size());
    const std::uint8_t* r = valid ? before.data() + start : nullptr;
    if (valid) {
        valid = signatureStands(r);
        for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
            valid = valid && r[layout::heldItemOffset(k)] < rokan::itemCount;
        }
        valid = valid && r[layout::kTopItemOffset] < rokan::itemCount &&
                r[layout::boxItemOffset(0)] < rokan::itemCount &&
                r[layout::kCostumeOffset] < rokan::costumeCount;
    }
    if (readWhole(path) != before) fail("load changed the file");
    if (loaded.ok() != valid) fail("load succeeded or failed against the record's bytes");
    if (!loaded) {
        if (!sameState(state, previous)) fail("a failed load changed the state");
        return false;
    }

    const auto dec = [](std::uint8_t b) { return rokan::decimalText(b); };
    for (std::size_t k = 0; k < layout::kBoxSlotCount; ++k) {
        const std::uint8_t code = r[layout::boxItemOffset(k)];
        if (state.box[k].codeText != dec(code) ||
            state.box[k].quantityText != dec(r[layout::boxQuantityOffset(k)]) ||
            state.box[k].nameText != rokan::itemName(code)) {
            fail("a box slot does not show its bytes");
        }
    }
    for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
        if (state.held[k].item != r[layout::heldItemOffset(k)] ||
            state.held[k].quantityText != dec(r[layout::heldQuantityOffset(k)])) {
            fail("a held row does not show its bytes");
        }
    }
    if (state.top.item != r[layout::kTopItemOffset] ||
        state.top.quantityText != dec(r[layout::kTopQuantityOffset]) ||
        state.costume != r[layout::kCostumeOffset] ||
        state.saveCountText != dec(r[layout::kSaveCountOffset])) {
        fail("top row, costume or save count does not show its bytes");
    }
    if (state.path != path || state.startText != startText || state.start != start ||
        state.caption != label + " - " + path.string() || state.selected != 0 ||
        state.boxChooser != r[layout::boxItemOffset(0)] ||
        state.quantityEditorText != state.box[0].quantityText) {
        fail("load left the selection, start or caption wrong");
    }
    return true;
}

void commitAndCheck(const EditorState& state) {
    const std::filesystem::path& path = scratchPath();
    const CardImage before = readWhole(path);
    const auto expected = expectedBytes(state);
    bool allConvert = true;
    for (const auto& [offset, value] : expected) {
        allConvert = allConvert && value.has_value();
    }

    // A save goes through only over the record as the editor loaded it; an
    // earlier save of the same state has changed it.
    const std::size_t r0 = static_cast<std::size_t>(state.start);
    const auto& loaded = state.recordAsLoaded();
    const bool unchanged = r0 + loaded.size() <= before.size() &&
                           std::equal(loaded.begin(), loaded.end(), before.begin() + r0);

    // A save whose every value is the one loaded writes nothing at all, so
    // it goes through whatever the record holds now.
    bool noChange = allConvert;
    for (const auto& [offset, value] : expected) {
        noChange = noChange && *value == loaded[offset];
    }

    const rokan::Status saved = state.commit();
    const CardImage after = readWhole(path);
    if (after.size() != before.size()) fail("the save changed the file's length");
    if (noChange) {
        if (!saved) fail("a save without a change failed");
        if (after != before) fail("a save without a change wrote to the file");
        return;
    }
    if (saved.ok() != (allConvert && unchanged)) {
        fail("the save succeeded or failed against its texts and the record");
    }
    if (!saved) {
        if (after != before) fail("a failed save changed the file");
        if (allConvert && saved.failure() != rokan::Failure::RecordChanged) {
            fail("a save over a changed record failed for another reason");
        }
        return;
    }
    // The file as it must be: as before, with each editable byte replaced.
    CardImage wanted = before;
    const std::size_t r = static_cast<std::size_t>(state.start);
    for (const auto& [offset, value] : expected) {
        wanted[r + offset] = *value;
    }
    if (after != wanted) {
        for (const auto& [offset, value] : expected) {
            if (after[r + offset] != *value) fail("an editable byte does not hold its text's value");
        }
        fail("the save changed a byte it may not");
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t maxSize);

// Most of an input is image bytes that few actions ever look at; mutated
// as a whole, the actions behind them would rarely change. Half of the
// mutations therefore go to the actions alone.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    constexpr std::size_t kHeader = 7;
    if (size >= kHeader && (seed & 1) != 0) {
        const std::size_t length = 1 + (data[5] | static_cast<std::size_t>(data[6]) << 8) % kMaxImage;
        const std::size_t actions = kHeader + length;
        if (actions <= size && actions < maxSize) {
            return actions + LLVMFuzzerMutate(data + actions, size - actions, maxSize - actions);
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const unsigned flags = in.byte();
    std::uint32_t rawStart = 0;
    for (int i = 0; i < 4; ++i) {
        rawStart |= static_cast<std::uint32_t>(in.byte()) << (8 * i);
    }
    std::size_t length = in.byte();
    length |= static_cast<std::size_t>(in.byte()) << 8;
    length = 1 + length % kMaxImage;

    CardImage image(length, 0);
    const std::string_view given = in.text(length);
    std::copy(given.begin(), given.end(), image.begin());

    std::int32_t start = 0;
    if ((flags & 0x06) == 0x06) {
        start = static_cast<std::int32_t>(rawStart);
    } else {
        const std::size_t room =
            length >= layout::kEditorSpan ? length - layout::kEditorSpan + 1 : length;
        start = static_cast<std::int32_t>(rawStart % room);
    }
    if ((flags & 0x01) != 0 && recordFits(start, length)) {
        std::uint8_t* r = image.data() + start;
        plantSignature(r);
        for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
            r[layout::heldItemOffset(k)] %= rokan::itemCount;
        }
        r[layout::kTopItemOffset] %= rokan::itemCount;
        r[layout::boxItemOffset(0)] %= rokan::itemCount;
        r[layout::kCostumeOffset] %= rokan::costumeCount;
    }
    const std::string startText = spellStart(start, (flags >> 3) & 0x03);
    writeWhole(scratchPath(), image);

    EditorState state;
    if (!loadAndCheck(state, startText, start)) {
        return 0;
    }
    // A bounded number of actions keeps every run short; the fuzzer gets
    // further by trying many short runs than a few long ones.
    for (int actions = 0; actions < kMaxActions && !in.done(); ++actions) {
        const std::uint8_t op = in.byte();
        const std::uint8_t arg = in.byte();
        const std::string_view text = in.text(in.byte());
        switch (op % 12) {
            case 0: {
                // A slot whose code the chooser can show brings its code and
                // quantity into the chooser and the quantity editor; any
                // other slot leaves those two as they were.
                if (arg >= layout::kBoxSlotCount) {
                    const EditorState before = state;
                    state.selectSlot(arg);
                    if (!sameState(state, before)) fail("selecting a missing slot changed the state");
                    break;
                }
                struct {
                    std::size_t boxChooser;
                    std::string quantityEditorText;
                } before{state.boxChooser, state.quantityEditorText};
                state.selectSlot(arg);
                const auto code = rokan::toInt16(state.box[arg].codeText);
                const bool shown = code && *code >= 0 && *code < std::int16_t{rokan::itemCount};
                if (state.selected != arg ||
                    state.boxChooser != (shown ? static_cast<std::size_t>(*code) : before.boxChooser) ||
                    state.quantityEditorText !=
                        (shown ? state.box[arg].quantityText : before.quantityEditorText)) {
                    fail("selecting a slot did not follow the chooser rule");
                }
                break;
            }
            case 1:
                state.chooseBoxItem(arg);
                if (arg < rokan::itemCount &&
                    (state.boxChooser != arg ||
                     state.box[state.selected].codeText != rokan::decimalText(arg))) {
                    fail("choosing an item did not reach the selected slot");
                }
                break;
            case 2: {
                state.setQuantityEditorText(text);
                // A quantity the editor takes as a number is one the save
                // can store.
                const std::string& stored = state.box[state.selected].quantityText;
                if (rokan::toNumber(stored).ok() && !rokan::toByte(stored).ok()) {
                    fail("the box kept a number the save cannot store");
                }
                break;
            }
            case 3: state.held[arg % layout::kHeldRowCount].item = littleEndian(text, arg); break;
            case 4: state.held[arg % layout::kHeldRowCount].quantityText = text; break;
            case 5: state.top.item = littleEndian(text, arg); break;
            case 6: state.top.quantityText = text; break;
            case 7: state.costume = littleEndian(text, arg); break;
            case 8: state.saveCountText = text; break;
            case 9:
            case 10: commitAndCheck(state); break;
            case 11: loadAndCheck(state, startText, start); break;
        }
    }
    commitAndCheck(state);
    return 0;
}
