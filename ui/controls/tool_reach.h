// What an assistive tool may do to a control. The AT-SPI bridge calls the
// controls' accessible interfaces directly, in any window the program has,
// shown or not: the editor stays built between openings, hidden, and a
// window may stand under a message. The keyboard and the mouse reach
// neither, and neither does a tool: every interface of the program's
// controls asks here before it carries out a press, a text change, a
// selection or an opening of a drop-down list.
#pragma once

class QWidget;

namespace rokan::ui {

// Whether what reaches control now is carried out: it is enabled and shown
// (and so is its window), no save or other hold holds it (a scan, a message,
// the open editor over the main window), no other modal window stands over
// it, and no drop-down list of another control is open.
bool reachableByTools(const QWidget* control);

}  // namespace rokan::ui
