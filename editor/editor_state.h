// The state behind one open editor window and its edit rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/card_image.h"
#include "core/result.h"
#include "core/save_layout.h"

namespace rokan {

// What the user sees when a record cannot be opened (then the program ends)
// and when a save is refused.
inline constexpr std::string_view kInvalidDataMessage = "不正なデータなので終了します";
inline constexpr std::string_view kInvalidValueMessage = "不正な値があったため処理を中止します";
// When a save finds its record changed since the editor loaded it, and when
// another program held the card past the lock wait.
inline constexpr std::string_view kRecordChangedMessage =
    "セーブデータが他のプログラムによって変更されたため保存を中止します";
inline constexpr std::string_view kFileBusyMessage =
    "ファイルが他のプログラムで使用中のため保存を中止します";
// When the card cannot be opened for writing, or the system refuses the
// write; each names its cause.
inline constexpr std::string_view kFileGoneMessage = "ファイルが見つからないため保存を中止します";
inline constexpr std::string_view kNotAFileMessage =
    "保存先が通常のファイルではないため保存を中止します";
inline constexpr std::string_view kNotWritableMessage =
    "ファイルへの書き込みが許可されていないため保存を中止します";
inline constexpr std::string_view kCannotOpenMessage = "ファイルを開けないため保存を中止します";
inline constexpr std::string_view kWriteFailedMessage =
    "ファイルへの書き込みに失敗したため保存を中止します";
inline constexpr std::string_view kPartlyWrittenMessage =
    "ファイルへの書き込みに失敗したため保存を中止します。"
    "編集の一部がファイルに書き込まれている可能性があります";
inline constexpr std::string_view kOutOfMemoryMessage = "メモリが足りないため保存を中止します";

// The message a failed save shows.
std::string_view saveFailureMessage(Failure failure);

// A record from its start up to the last byte the editor touches.
using RecordBytes = std::array<std::uint8_t, layout::kEditorSpan>;

struct BoxSlot {
    std::string codeText;      // the slot's item code as decimal text, 0 to 255
    std::string quantityText;  // as typed, corrected to 0/255 when out of range
    std::string nameText;      // catalogue name, or UnknownItemText
};

struct HeldRow {
    std::size_t item = 0;      // chooser position = item code, 0 to 99
    std::string quantityText;  // as typed
};

// Fields carry the names the windows and the write-back use. Fields without
// an edit rule (held, top, costume, saveCountText) are written directly by
// the window; the box goes through the operations below.
class EditorState {
public:
    std::filesystem::path path;
    std::string startText;  // as handed over by the main window
    std::int32_t start = 0;
    std::string caption;
    std::array<BoxSlot, layout::kBoxSlotCount> box{};
    std::array<HeldRow, layout::kHeldRowCount> held{};
    HeldRow top{};
    std::size_t costume = 0;
    std::string saveCountText;
    std::size_t selected = 0;
    std::size_t boxChooser = 0;
    std::string quantityEditorText;

    // Reads the record at startText in the image at path. Fails on an
    // unreadable image, a start that is not a number, whose record does not
    // fit the image or where no record stands any more, a held/top item >=
    // 100, box slot 0's code >= 100, or a costume >= 16.
    [[nodiscard]] Status load(const std::filesystem::path& imagePath, std::string_view startTextIn,
                              std::string_view label);

    // Loads the save the user picked from the list, where it was listed as
    // label: as load, and when the record now at startText no longer gives
    // that label (another program wrote another save there since the scan),
    // fails as RecordChanged and leaves this state as it was. The editor
    // never shows one save under another's name.
    [[nodiscard]] Status loadListed(const std::filesystem::path& imagePath,
                                    std::string_view startTextIn, std::string_view label);

    // The user selected row k of either box list. A slot whose code has no
    // chooser position stops after selecting. k outside 0-63 is ignored.
    void selectSlot(std::size_t k);

    // The user chose code in the box item chooser (0-99; others ignored).
    void chooseBoxItem(std::size_t code);

    // The quantity editor's text changed: the selected slot takes it,
    // corrected to "0"/"255" when it is a number outside 0-255.
    void setQuantityEditorText(std::string_view text);

    // The write-back. Converts every value first; when no byte differs from
    // the load it is done without opening the file. Otherwise it opens the
    // file, holding its exclusive lock (waiting at most kLockWaitBound,
    // calling whileWaiting meanwhile, which may end the wait as Busy), reads
    // the record alone and compares it with the bytes loaded. Only when they
    // are the same does it write the bytes whose value changed, each at its
    // place, and sync; then it checks that the path still names the file it
    // wrote (else Replaced). Writes nothing when a value fails to convert,
    // the file is busy, or the record changed; never reads or writes a byte
    // outside the record. A refused write or sync is put back (WriteFailed),
    // or PartlyWritten when putting back was refused too. Safe to run on
    // another thread than the one that edits a copy of this state.
    [[nodiscard]] Status commit(const WaitHook& whileWaiting = {}) const;

    // The record's bytes as the load read them, from the start on.
    const RecordBytes& recordAsLoaded() const { return loaded_; }

private:
    Status loadRecord(const std::filesystem::path& imagePath, std::string_view startTextIn,
                      std::string_view label);
    Status writeBack(const WaitHook& whileWaiting) const;

    RecordBytes loaded_{};
};

}  // namespace rokan
