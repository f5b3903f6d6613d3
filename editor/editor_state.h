// The state behind one open editor window and its edit rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/save_layout.h"

namespace rokan {

// What the user sees when a record cannot be opened (then the program ends)
// and when a save is refused.
inline constexpr std::string_view kInvalidDataMessage = "不正なデータなので終了します";
inline constexpr std::string_view kInvalidValueMessage = "不正な値があったため処理を中止します";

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

    // The user selected row k of either box list. A slot whose code has no
    // chooser position stops after selecting. k outside 0-63 is ignored.
    void selectSlot(std::size_t k);

    // The user chose code in the box item chooser (0-99; others ignored).
    void chooseBoxItem(std::size_t code);

    // The quantity editor's text changed: the selected slot takes it,
    // corrected to "0"/"255" when it is a number outside 0-255.
    void setQuantityEditorText(std::string_view text);

    // The write-back: re-reads the file, patches only the editable bytes and
    // writes the whole file in place, or writes nothing when any value fails
    // to convert or no record stands at the start any more. Holds an
    // exclusive lock on the file from the read to the end of the write.
    [[nodiscard]] Status commit() const;

private:
    Status loadRecord(const std::filesystem::path& imagePath, std::string_view startTextIn,
                      std::string_view label);
    Status writeBack() const;
};

}  // namespace rokan
