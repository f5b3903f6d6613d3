#include "ui/layout/control_table.h"

namespace rokan::ui {
namespace {

using K = ControlKind;

WindowLayout makeMainLayout() {
    WindowLayout w;
    w.clientWidth = 3870;
    w.clientHeight = 2475;
    w.controls = {
        {"pathField", kNoIndex, K::TextBox, "", 0, 0, 3465, 270, "", NameSet::None, "ファイルのパス"},
        // Its caption "..." says nothing.
        {"browseButton", kNoIndex, K::PushButton, "", 3525, 0, 315, 270, "...", NameSet::None,
         "ファイルを開く"},
        {"saveList", kNoIndex, K::SaveList, "", 0, 300, 2940, 1680, "", NameSet::None,
         "セーブデータ一覧"},
        {"rescanButton", kNoIndex, K::PushButton, "", 3000, 375, 840, 315, "再検査", NameSet::None, ""},
        // The two information lines share the strip under the list evenly,
        // each tall enough for a line of the window's font.
        // They start a margin in from the window's edge, as the frames do.
        {"creditLine", kNoIndex, K::InfoLine, "", 75, 1995, 3765, 240, "", NameSet::None, "著作権表示"},
        {"addressLine", kNoIndex, K::InfoLine, "", 75, 2235, 3765, 240, "", NameSet::None,
         "ウェブアドレス"},
    };
    w.tabOrder = {{"pathField"},  {"browseButton"}, {"rescanButton"},
                  {"saveList"},   {"creditLine"},   {"addressLine"}};
    return w;
}

WindowLayout makeEditorLayout() {
    WindowLayout w;
    w.clientWidth = 6900;
    w.clientHeight = 4425;
    // The held rows take their frame's caption and a number, 1 to 10 under
    // the top row (先頭); in each row the item chooser (品名) and the
    // quantity box (個数) tell themselves apart.
    w.controls = {
        // Each label spans the height of the box it names and ends where
        // that box begins, so its line is centred on the box and never cut;
        // the first starts a margin in from the window's edge, as the
        // frames do.
        {"saveCountLabel", kNoIndex, K::Label, "", 75, 0, 975, 315, "セーブ回数", NameSet::None, ""},
        {"saveCountField", kNoIndex, K::TextBox, "", 1050, 0, 690, 315, "", NameSet::None, "セーブ回数"},
        {"costumeLabel", kNoIndex, K::Label, "", 2850, 0, 1125, 300, "コスチューム", NameSet::None, ""},
        {"costumeChooser", kNoIndex, K::DropDownList, "", 3975, 0, 2790, 300, "", NameSet::Costumes,
         "コスチューム"},
        {"heldFrame", kNoIndex, K::Frame, "", 75, 450, 3015, 3915, "所持アイテム", NameSet::None, ""},
        // Each quantity field starts where its item chooser ends, and each
        // row is as tall as the rows' spacing: no control overlaps another.
        {"topItemChooser", kNoIndex, K::DropDownList, "heldFrame", 150, 225, 2040, 300, "",
         NameSet::Items, "所持アイテム 先頭 品名"},
        {"topQuantityField", kNoIndex, K::TextBox, "heldFrame", 2190, 225, 690, 315, "",
         NameSet::None, "所持アイテム 先頭 個数"},
    };
    for (int k = 0; k < 10; ++k) {
        const std::string row = "所持アイテム " + std::to_string(k + 1);
        w.controls.push_back({"heldItemChooser", k, K::DropDownList, "heldFrame", 150,
                              675 + 300 * k, 2040, 300, "", NameSet::Items, row + " 品名"});
        w.controls.push_back({"heldQuantityField", k, K::TextBox, "heldFrame", 2190,
                              675 + 300 * k, 690, 300, "", NameSet::None, row + " 個数"});
    }
    const std::vector<ControlPlace> rest = {
        {"boxFrame", kNoIndex, K::Frame, "", 3225, 450, 3615, 2565, "アイテムボックス", NameSet::None, ""},
        {"boxNameList", kNoIndex, K::ListBox, "boxFrame", 150, 225, 3315, 1860, "",
         NameSet::BoxSlots, "アイテムボックス 品名一覧"},
        // In front of the name list's right-hand part, over its scroll bar.
        {"boxQuantityList", kNoIndex, K::ListBox, "boxFrame", 2700, 225, 765, 1860, "",
         NameSet::None, "アイテムボックス 個数一覧"},
        {"boxItemChooser", kNoIndex, K::DropDownList, "boxFrame", 150, 2100, 2550, 300, "",
         NameSet::Items, "アイテムボックス 選択中の品名"},
        {"boxQuantityField", kNoIndex, K::TextBox, "boxFrame", 2700, 2100, 765, 297, "",
         NameSet::None, "アイテムボックス 選択中の個数"},
        {"saveButton", kNoIndex, K::PushButton, "", 4875, 3450, 615, 315, "保存", NameSet::None, ""},
        {"cancelButton", kNoIndex, K::PushButton, "", 5625, 3450, 1065, 315, "キャンセル", NameSet::None, ""},
    };
    w.controls.insert(w.controls.end(), rest.begin(), rest.end());

    w.tabOrder = {{"saveCountField"}, {"cancelButton"}, {"saveButton"}, {"costumeChooser"}};
    for (int k = 9; k >= 0; --k) {
        w.tabOrder.push_back({"heldItemChooser", k});
    }
    for (std::string_view name :
         {"boxItemChooser", "boxQuantityField", "boxQuantityList", "boxNameList"}) {
        w.tabOrder.push_back({name});
    }
    for (int k = 0; k <= 9; ++k) {
        w.tabOrder.push_back({"heldQuantityField", k});
    }
    w.tabOrder.push_back({"topItemChooser"});
    w.tabOrder.push_back({"topQuantityField"});
    // The item choosers of the held rows widen inside their frame, pushing
    // the quantities, the costume row and the item box right; the costume
    // chooser, the box's name list and its item chooser widen left of the
    // box's quantities and of キャンセル.
    w.widenAt = {2000, 4800};
    w.buttonRow = {"saveButton", "cancelButton"};
    return w;
}

}  // namespace

const WindowLayout& mainLayout() {
    static const WindowLayout layout = makeMainLayout();
    return layout;
}

const WindowLayout& editorLayout() {
    static const WindowLayout layout = makeEditorLayout();
    return layout;
}

}  // namespace rokan::ui
