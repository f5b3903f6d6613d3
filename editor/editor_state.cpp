// Loading a record into the editor, the item box edit rules, and saving back.
#include "editor/editor_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "core/card_image.h"
#include "core/number_text.h"
#include "core/save_scanner.h"
#include "editor/catalogue.h"

namespace rokan {
namespace {

// The path as UTF-8, as the window caption shows it.
std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The record start of startText, if a record still stands there in the
// file and the whole editable record lies inside it; the record's bytes go
// to record. The start text comes from a scan made earlier; another program
// may have replaced or changed the file since, and bytes that no longer
// carry a save are neither shown nor written. Only the record is read, so
// opening a save in a large file costs no more than in a card. Computed in
// 64 bits: a start near 2^31 - 1 plus the record's span cannot wrap.
Result<std::size_t> readRecord(const std::filesystem::path& path, std::string_view startText,
                               RecordBytes& record) {
    const Result<std::int32_t> start = toInt32(startText);
    if (!start) {
        return start.failure();
    }
    const Result<ImageFile> file = ImageFile::open(path);
    if (!file) {
        return file.failure();
    }
    const std::int64_t first = *start;
    if (first < 0 || static_cast<std::uint64_t>(first) + layout::kEditorSpan > file->length()) {
        return Failure::RecordOutOfImage;
    }
    if (Status read = file->readAt(static_cast<std::uint64_t>(first), record); !read) {
        return read.failure();
    }
    if (!recordStandsAt(record, 0)) {
        return Failure::NoRecordAtStart;
    }
    return static_cast<std::size_t>(first);
}

// A code that the item chooser can show, from a slot's code text.
Result<std::size_t> chooserPosition(std::string_view codeText) {
    const Result<std::int16_t> code = toInt16(codeText);
    if (!code) {
        return code.failure();
    }
    if (*code < 0 || static_cast<std::size_t>(*code) >= itemCount) {
        return Failure::InvalidData;
    }
    return static_cast<std::size_t>(*code);
}

}  // namespace

Status EditorState::load(const std::filesystem::path& imagePath, std::string_view startTextIn,
                         std::string_view label) {
    try {
        return loadRecord(imagePath, startTextIn, label);
    } catch (const std::bad_alloc&) {
        return Failure::OutOfMemory;
    }
}

Status EditorState::loadRecord(const std::filesystem::path& imagePath, std::string_view startTextIn,
                               std::string_view label) {
    // Built aside and taken over only when the whole record is valid.
    EditorState next;
    next.path = imagePath;
    next.startText = std::string(startTextIn);
    next.caption = std::string(label) + " - " + pathText(imagePath);

    // A start text that is no number fails before the file is read.
    RecordBytes bytes{};
    const Result<std::size_t> start = readRecord(imagePath, next.startText, bytes);
    if (!start) {
        return start.failure();
    }
    next.start = static_cast<std::int32_t>(*start);
    const std::uint8_t* const record = bytes.data();

    for (std::size_t k = 0; k < layout::kBoxSlotCount; ++k) {
        BoxSlot& slot = next.box[k];
        const std::uint8_t code = record[layout::boxItemOffset(k)];
        slot.codeText = decimalText(code);
        slot.quantityText = decimalText(record[layout::boxQuantityOffset(k)]);
        slot.nameText = std::string(itemName(code));
    }
    for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
        next.held[k].item = record[layout::heldItemOffset(k)];
        next.held[k].quantityText = decimalText(record[layout::heldQuantityOffset(k)]);
        if (next.held[k].item >= itemCount) {
            return Failure::InvalidData;
        }
    }

    next.selected = 0;
    const Result<std::size_t> firstCode = chooserPosition(next.box[0].codeText);
    if (!firstCode) {
        return Failure::InvalidData;
    }
    next.boxChooser = *firstCode;
    next.quantityEditorText = next.box[0].quantityText;
    next.saveCountText = decimalText(record[layout::kSaveCountOffset]);

    next.costume = record[layout::kCostumeOffset];
    if (next.costume >= costumeCount) {
        return Failure::InvalidData;
    }
    next.top.item = record[layout::kTopItemOffset];
    if (next.top.item >= itemCount) {
        return Failure::InvalidData;
    }
    next.top.quantityText = decimalText(record[layout::kTopQuantityOffset]);
    next.loaded_ = bytes;

    *this = std::move(next);
    return Done{};
}

Status EditorState::loadListed(const std::filesystem::path& imagePath, std::string_view startTextIn,
                               std::string_view label) {
    EditorState next;
    if (Status loaded = next.load(imagePath, startTextIn, label); !loaded) {
        return loaded;
    }
    if (recordLabel(next.loaded_, 0) != label) {
        return Failure::RecordChanged;
    }
    *this = std::move(next);
    return Done{};
}

void EditorState::selectSlot(std::size_t k) {
    if (k >= box.size()) {
        return;
    }
    selected = k;
    // A code the chooser cannot show leaves the chooser and the quantity
    // editor as they were.
    const Result<std::size_t> code = chooserPosition(box[k].codeText);
    if (!code) {
        return;
    }
    boxChooser = *code;
    quantityEditorText = box[k].quantityText;
}

void EditorState::chooseBoxItem(std::size_t code) {
    if (code >= itemCount) {
        return;
    }
    boxChooser = code;
    box[selected].nameText = std::string(itemName(code));
    box[selected].codeText = decimalText(code);
}

void EditorState::setQuantityEditorText(std::string_view text) {
    quantityEditorText = std::string(text);
    std::string& slotText = box[selected].quantityText;
    slotText = quantityEditorText;
    const Result<double> number = toNumber(text);
    if (!number && number.failure() == Failure::OutOfRange) {
        // A number beyond any double ("1e400", a thousand nines) is past
        // the range too.
        slotText = std::string(startsWithMinus(text) ? "0" : "255");
        return;
    }
    if (!number) {
        return;  // kept as typed; the save refuses it
    }
    // Whole strings moved in: GCC 12 warns (-Wrestrict, falsely) about the
    // in-place copy a short literal's assignment inlines to.
    if (*number < 0) {
        slotText = std::string("0");
    } else if (*number > 255) {
        slotText = std::string("255");
    }
}

std::string_view saveFailureMessage(Failure failure) {
    switch (failure) {
        case Failure::NotANumber:
        case Failure::OutOfRange:
            return kInvalidValueMessage;
        case Failure::Busy:
            return kFileBusyMessage;
        case Failure::EmptyPath:
        case Failure::NotFound:
            return kFileGoneMessage;
        case Failure::NotRegularFile:
            return kNotAFileMessage;
        case Failure::AccessDenied:
            return kNotWritableMessage;
        case Failure::OpenFailed:
            return kCannotOpenMessage;
        case Failure::WriteFailed:
            return kWriteFailedMessage;
        case Failure::PartlyWritten:
            return kPartlyWrittenMessage;
        case Failure::OutOfMemory:
            return kOutOfMemoryMessage;
        case Failure::RecordChanged:
        case Failure::Replaced:
        case Failure::ShortRead:
        case Failure::EmptyFile:
        case Failure::RecordOutOfImage:
        case Failure::NoRecordAtStart:
        case Failure::InvalidData:
            break;
    }
    // The file no longer holds the record the window shows.
    return kRecordChangedMessage;
}

Status EditorState::commit(const WaitHook& whileWaiting) const {
    try {
        return writeBack(whileWaiting);
    } catch (const std::bad_alloc&) {
        return Failure::OutOfMemory;
    }
}

Status EditorState::writeBack(const WaitHook& whileWaiting) const {
    // Every text is converted before the file is touched; the first that
    // fails stops the save with nothing written.
    RecordBytes record = loaded_;
    const auto patch = [&record](std::size_t offset, std::string_view text) -> Status {
        const Result<std::uint8_t> value = toByte(text);
        if (!value) {
            return value.failure();
        }
        record[offset] = *value;
        return Done{};
    };
    const auto lowByte = [](std::size_t value) { return static_cast<std::uint8_t>(value & 0xFF); };
    for (std::size_t k = 0; k < layout::kBoxSlotCount; ++k) {
        if (Status s = patch(layout::boxItemOffset(k), box[k].codeText); !s) {
            return s;
        }
        if (Status s = patch(layout::boxQuantityOffset(k), box[k].quantityText); !s) {
            return s;
        }
    }
    for (std::size_t k = 0; k < layout::kHeldRowCount; ++k) {
        record[layout::heldItemOffset(k)] = lowByte(held[k].item);
        if (Status s = patch(layout::heldQuantityOffset(k), held[k].quantityText); !s) {
            return s;
        }
    }
    if (Status s = patch(layout::kSaveCountOffset, saveCountText); !s) {
        return s;
    }
    record[layout::kCostumeOffset] = lowByte(costume);
    record[layout::kTopItemOffset] = lowByte(top.item);
    if (Status s = patch(layout::kTopQuantityOffset, top.quantityText); !s) {
        return s;
    }

    // Only the bytes whose value the user changed go down, each run of
    // neighbouring changed bytes in one write: a byte the user left alone is
    // never written, so another program's change to it, made after the
    // comparison below, stays; and a hole of a sparse card stays a hole.
    struct Run {
        std::size_t offset;
        std::size_t size;
    };
    std::vector<Run> changed;
    for (const layout::Field& field : layout::kEditableFields) {
        for (std::size_t at = field.offset; at < field.offset + field.size; ++at) {
            if (record[at] == loaded_[at]) {
                continue;
            }
            if (!changed.empty() && changed.back().offset + changed.back().size == at) {
                ++changed.back().size;
            } else {
                changed.push_back({at, 1});
            }
        }
    }
    if (changed.empty()) {
        return Done{};  // nothing to save: the file is not even opened
    }

    // The start was checked at load; a record that no longer fits the file
    // reads short and counts as changed.
    const Result<std::int32_t> start = toInt32(startText);
    if (!start || *start < 0) {
        return Failure::RecordOutOfImage;
    }
    const auto first = static_cast<std::uint64_t>(*start);
    Result<SaveFile> file = openForSave(path, kLockWaitBound, whileWaiting);
    if (!file) {
        return file.failure();
    }
    RecordBytes now{};
    if (Status read = file->readAt(first, now); !read) {
        return read.failure() == Failure::ShortRead ? Failure::RecordChanged : read.failure();
    }
    // Anything another program wrote into the record since the load (the
    // game saving again, another copy of this editor, a different card put
    // in the file's place) is newer than what the window shows: keep it.
    if (now != loaded_) {
        return Failure::RecordChanged;
    }

    // The changed runs, new and as read, one write call each.
    std::vector<SaveFile::Piece> edit;
    std::vector<SaveFile::Piece> asRead;
    for (const Run& run : changed) {
        edit.push_back({first + run.offset,
                        std::span<const std::uint8_t>(record).subspan(run.offset, run.size)});
        asRead.push_back({first + run.offset,
                          std::span<const std::uint8_t>(now).subspan(run.offset, run.size)});
    }
    std::size_t whole = 0;
    std::size_t partly = 0;
    Status written = file->writePieces(edit, &whole, &partly);
    if (written) {
        written = file->sync();
    }
    if (!written) {
        // A write or sync that the system refused (disk full, file size
        // limit, an I/O error) may have left some of the new bytes in the
        // file. Putting back the bytes as read, where new ones went down,
        // restores them as far as the medium still takes them; when it does
        // not, the user must know that part of the edit may be in the file.
        asRead.resize(std::min(asRead.size(), whole + 1));
        if (whole < asRead.size()) {
            asRead[whole].bytes = asRead[whole].bytes.first(partly);
        }
        Status restored = file->writePieces(asRead);
        // A file another program shortened past those bytes holds none of
        // them any more: nothing of the edit is left there to put back.
        if (!restored && restored.failure() == Failure::RecordChanged) {
            restored = Done{};
        }
        if (restored) {
            restored = file->sync();
        }
        return restored ? written : Status(Failure::PartlyWritten);
    }
    // The path must still name the file written: a card renamed into its
    // place meanwhile (another program saving through a new file) holds
    // none of this save, whatever went into the old one.
    return file->stillAt(path);
}

}  // namespace rokan
