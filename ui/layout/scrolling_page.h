// A window too large for its screen: its controls stand on a page that
// scrolls, its closing buttons in view below it.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include "ui/layout/control_table.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {

// Sizes window to page, its controls as placed, and fixes it. Where that
// would not fit the screen's available room, the controls stand on a page
// that scrolls inside a window as large as the room allows, and the
// layout's button row stays in view below it; where it fits again, they
// come back onto the window. scale is the layout's, for the row's margins.
void fitOnScreen(QWidget* window, const WindowLayout& layout, const Controls& controls,
                 QSize page, const QRect& available, double scale);

}  // namespace rokan::ui
