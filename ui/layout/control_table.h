// What stands in each window: one row per control with its name, its kind,
// its place in twips as the windows were designed, its caption and the name
// a screen reader speaks for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rokan::ui {

enum class ControlKind {
    TextBox,   // single-line text box
    InfoLine,  // read-only text box on the menu-bar background
    PushButton,
    ListBox,       // single-selection list
    SaveList,      // the main window's list of saves found
    DropDownList,  // drop-down list that takes no free text
    Label,
    Frame,  // labelled frame; its children are placed relative to it
};

// The names a control shows, whose longest must be seen whole.
enum class NameSet {
    None,
    Items,     // the 100 item names (the drop-down lists)
    BoxSlots,  // what a box slot can show, whatever its code
    Costumes,  // the 16 costume names
};

// Controls of an indexed array carry their index; the rest carry kNoIndex.
inline constexpr int kNoIndex = -1;

struct ControlPlace {
    std::string_view name;  // the control's name, also its Qt object name
    int index = kNoIndex;
    ControlKind kind = ControlKind::TextBox;
    std::string_view parent;                       // a frame's name, or empty for the window
    int left = 0, top = 0, width = 0, height = 0;  // twips
    std::string_view caption;
    NameSet names = NameSet::None;
    // What a screen reader calls it. Empty where the caption says what the
    // control is (labels, frames, buttons other than "...").
    std::string spoken;
};

struct TabStop {
    std::string_view name;
    int index = kNoIndex;
};

struct WindowLayout {
    int clientWidth = 0;  // twips
    int clientHeight = 0;
    std::vector<ControlPlace> controls;  // frames before their children
    std::vector<TabStop> tabOrder;
    // Window x positions (twips) where the window widens when a control
    // that spans one cannot show its longest name: the controls spanning
    // it grow by the missing pixels, and whatever lies right of it moves.
    std::vector<int> widenAt;
    // The buttons that close the window, which stay in view in a row of
    // their own when the rest must scroll on a screen too small for it.
    std::vector<std::string_view> buttonRow;
};

const WindowLayout& mainLayout();
const WindowLayout& editorLayout();

}  // namespace rokan::ui
