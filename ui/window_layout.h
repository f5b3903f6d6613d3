// Where every control of the two windows stands: one table per window, in
// twips as the windows were designed, and the code that builds widgets from it.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class QStyle;
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/texts.h"

namespace rokan::ui {

// 15 twips are one logical pixel at the design's font; a window drawn in a
// larger font multiplies them by its scale. Half a pixel rounds up.
constexpr int pixels(int twips, double scale = 1.0) {
    return static_cast<int>(twips * scale / 15.0 + 0.5);
}

// How much larger than designed a window in font has to be: the ratio of
// the font's line height, Latin letters and full-width characters to those
// of the font the twips were drawn for, never below 1. Like a dialog unit,
// it grows every control and the window together, so a taller Japanese
// face or a larger desktop font keeps each text whole and the proportions
// as designed.
double layoutScale(const QFont& font);

// The Qt property on a window that holds the scale it was built at.
inline constexpr char kLayoutScaleProperty[] = "layoutScale";

enum class ControlKind {
    TextBox,   // single-line text box
    InfoLine,  // read-only text box on the menu-bar background
    PushButton,
    ListBox,       // single-selection list
    DropDownList,  // drop-down list that takes no free text
    Label,
    Frame,  // labelled frame; its children are placed relative to it
};

// The names a control shows, whose longest must be seen whole.
enum class NameSet {
    None,
    Items,      // the 100 item names (the drop-down lists)
    BoxSlots,   // the item names and the text of a code without a name
    Costumes,   // the 16 costume names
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
};

const WindowLayout& mainLayout();
const WindowLayout& editorLayout();

// The Qt property that holds a control's index inside its array.
inline constexpr char kIndexProperty[] = "index";

// The controls a window was built with, found by name (and index).
class Controls {
public:
    QWidget* at(std::string_view name, int index = kNoIndex) const;
    template <typename Widget>
    Widget* get(std::string_view name, int index = kNoIndex) const {
        return qobject_cast<Widget*>(at(name, index));
    }

private:
    friend Controls buildControls(QWidget* window, const WindowLayout& layout);
    friend bool placeControls(QWidget* window, const WindowLayout& layout, const Controls& controls);

// What a style draws with, as a text that changes whenever the style does:
// its name, and through any proxy the names of the styles behind it. A
// platform theme may keep its proxy's name and change the style behind it
// (qt6ct's "qt6ct-style" over Fusion, then over Windows).
QString styleIdentity(const QStyle* style);
    std::vector<std::pair<const ControlPlace*, QWidget*>> built_;
};

// The Qt property on a window that holds the pixels its name columns grew
// by, at each of the layout's widenAt positions (a list of ints).
inline constexpr char kWidenedProperty[] = "widenedBy";

// Creates the controls of layout as children of window, places them
// (placeControls) and sets the tab order.
Controls buildControls(QWidget* window, const WindowLayout& layout);

// Places the controls at the scale of the window's font, widens the name
// columns to their longest name, sizes the window to the client area and
// fixes it. Where the window would not fit its screen's available area, the
// controls stand on a page that scrolls inside a window as large as the
// screen allows. Placing again after the font, the style or the screen
// changed gives the window a fresh start would give; unchanged, it does
// nothing and returns false. Not to be called while Qt hands a change to
// every widget (it may move controls to or from the page): later.
bool placeControls(QWidget* window, const WindowLayout& layout, const Controls& controls);

// What a style draws with, as a text that changes whenever the style does:
// its name, and through any proxy the names of the styles behind it. A
// platform theme may keep its proxy's name and change the style behind it
// (qt6ct's "qt6ct-style" over Fusion, then over Windows).
QString styleIdentity(const QStyle* style);

// The Qt property on a window that says what its controls were placed for.
inline constexpr char kPlacedForProperty[] = "placedFor";

// The control called name (with index for arrays) among window's children,
// searched by object name and index property.
QWidget* control(const QWidget* window, std::string_view name, int index = kNoIndex);

// The width in pixels of the longest of names in font, measured once per
// font and kept for the rest of the run.
int longestName(const QFont& font, NameSet names);

// The ink of all of names in font, from the baseline at the start of the
// line (the union of their glyphs' bounding boxes), measured once per font.
QRect namesInk(const QFont& font, NameSet names);

template <typename Widget>
Widget* control(const QWidget* window, std::string_view name, int index = kNoIndex) {
    return qobject_cast<Widget*>(control(window, name, index));
}

}  // namespace rokan::ui
