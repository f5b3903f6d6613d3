// Placing a window's controls: in twips as the windows were designed, at
// the scale of the window's font, with the name columns as wide as their
// longest name.
#pragma once

#include <QFont>
#include <QWidget>

#include "ui/layout/control_table.h"
#include "ui/layout/window_controls.h"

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

// The Qt property on a window that holds the pixels its name columns grew
// by, at each of the layout's widenAt positions (a list of ints).
inline constexpr char kWidenedProperty[] = "widenedBy";

// The Qt property on a window that says what its controls were placed for.
inline constexpr char kPlacedForProperty[] = "placedFor";

// Places the controls at the scale of the window's font, widens the name
// columns to their longest name, and sizes the window to them
// (fitOnScreen, ui/layout/scrolling_page.h). Placing again after the font,
// the style or the screen changed gives the window a fresh start would
// give; unchanged, it does nothing and returns false. Not to be called
// while Qt hands a change to every widget (it may move controls to or from
// the page that scrolls): later.
bool placeControls(QWidget* window, const WindowLayout& layout, const Controls& controls);

}  // namespace rokan::ui
