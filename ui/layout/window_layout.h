// Building a window's controls from its table (ui/control_table.h) and
// placing them: in twips as the windows were designed, at the scale of the
// window's font, with the name columns as wide as their longest name, on a
// page that scrolls where the screen is too small.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/layout/control_table.h"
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

    std::vector<std::pair<const ControlPlace*, QWidget*>> built_;
};

// The Qt property on a window that holds the pixels its name columns grew
// by, at each of the layout's widenAt positions (a list of ints).
inline constexpr char kWidenedProperty[] = "widenedBy";

// Creates the controls of layout as children of window, names them for
// assistive tools, places them (placeControls) and sets the tab order.
Controls buildControls(QWidget* window, const WindowLayout& layout);

// Places the controls at the scale of the window's font, widens the name
// columns to their longest name, sizes the window to the client area and
// fixes it. Where the window would not fit its screen's available area, the
// controls stand on a page that scrolls inside a window as large as the
// screen allows, and the layout's button row stays in view below it.
// Placing again after the font, the style or the screen changed gives the
// window a fresh start would give; unchanged, it does nothing and returns
// false. Not to be called while Qt hands a change to every widget (it may
// move controls to or from the page): later.
bool placeControls(QWidget* window, const WindowLayout& layout, const Controls& controls);

// The Qt property on a window that says what its controls were placed for.
inline constexpr char kPlacedForProperty[] = "placedFor";

// The control called name (with index for arrays) among window's children,
// searched by object name and index property.
QWidget* control(const QWidget* window, std::string_view name, int index = kNoIndex);

template <typename Widget>
Widget* control(const QWidget* window, std::string_view name, int index = kNoIndex) {
    return qobject_cast<Widget*>(control(window, name, index));
}

// The width in pixels of the longest of names in font, measured once per
// font and kept for the rest of the run.
int longestName(const QFont& font, NameSet names);

// The ink of all of names in font, from the baseline at the start of the
// line (the union of their glyphs' bounding boxes), measured once per font.
QRect namesInk(const QFont& font, NameSet names);

}  // namespace rokan::ui
